// Placeholder host until the VM is built: the thread ends at once.
#include "sedona/sedona.h"

void* SvmThread(void*) { return nullptr; }
