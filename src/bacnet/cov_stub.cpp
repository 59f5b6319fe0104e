// Stand-in until COV subscriptions exist: there are no subscription tables
// to create, and nothing subscribes.
#include "bacnet/object_table.h"

void covCreateTables() {}
