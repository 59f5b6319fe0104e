// The packet allocator: every packet comes from the heap and goes back to
// it, under one lock.
#include "bacnet/packet.h"

#include <cstdlib>
#include <cstring>

#include "core/util.h"

namespace {
mtx_handle_t npoolmutex = nullptr;
uint32_t inUse = 0;
}  // namespace

void npoolInit() {
    if (!npoolmutex) mtxInit(&npoolmutex);
}

frPacket* npoolGetPacket(uint16_t len) {
    PlatLock lock(npoolmutex);
    frPacket* p = new (std::nothrow) frPacket;
    // Zeroed, so that nothing of an earlier packet shows through the spare
    // octets.
    uint8_t* buffer = p ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(len) + kPacketSpare, 1)) : nullptr;
    if (p && !buffer) {
        delete p;
        p = nullptr;
    }
    if (p) {
        p->npdu = buffer;
        p->bufsize = len;
        p->next = nullptr;
        ++inUse;
    }
    return p;
}

void npoolFreePacket(frPacket* p) {
    if (!p) return;
    PlatLock lock(npoolmutex);
    std::free(p->npdu);
    delete p;
    --inUse;
}

uint32_t npoolInUse() {
    PlatLock lock(npoolmutex);
    return inUse;
}

uint16_t npoolNPDUsize(const frPacket* p) { return p->bufsize; }

void frcpy(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n) std::memmove(to, from, n);
}

void bytecpy(uint8_t* to, const uint8_t* from, uint16_t n) {
    if (n) std::memmove(to, from, n);
}
