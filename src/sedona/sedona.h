// Sedona VM: the host thread that loads and runs the application.
#pragma once

#include <atomic>
#include <cstdint>

// The VM thread's command line: count, then that many texts (entry 0 is the
// program name). Owned by the starter; valid for the life of the thread.
struct SvmArgs {
    int32_t count;
    const char* const* texts;
};

// Thread entry of the VM host; the argument is a SvmArgs*. Returns null.
void* SvmThread(void* args);

// The number of components of the running application, as the application
// reports it; read by the status page.
extern std::atomic<uint16_t> component_count;
