// Stand-in until the controller's native kit exists: no application has
// reported its component count.
#include "sedona/sedona.h"

std::atomic<uint16_t> component_count{0};
