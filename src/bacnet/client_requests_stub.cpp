// Stand-in until the device's own client requests exist: nothing is ever
// queued on confirmq, so the one-second timeout pass has nothing to do.
#include "bacnet/engine.h"

void frcSecondTimer() {}
