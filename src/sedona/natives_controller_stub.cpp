// Stand-in until the controller's native kit exists: no application has
// reported its component count, and every native of the kit ends the run as
// a missing table entry would.
#include "sedona/natives.h"

std::atomic<uint16_t> component_count{0};

SVM_NATIVES_BREVKIT(SVM_UNBUILT)
