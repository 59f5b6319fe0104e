// Placeholder host until the VM is built: the thread ends at once.
#include "sedona/sedona.h"

std::atomic<uint16_t> component_count{0};

void* SvmThread(void*) { return nullptr; }
