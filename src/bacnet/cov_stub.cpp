// Stand-in until COV subscriptions exist: there are no subscription tables
// to create, and nothing subscribes.
#include "bacnet/engine.h"
#include "bacnet/object_table.h"

void covCreateTables() {}

// Nobody can subscribe yet, so no subscription is active.
uint32_t fraGetNumberOfCOVSubscriptions() { return 0; }
uint16_t fraGetCOVSubscriptions(frCOVSubscription*, uint32_t) { return kResultOk; }
