// FIFO queues of packets, each under its own lock.
#include "bacnet/packet.h"

#include "core/util.h"

frQueue alq;
frQueue confirmq;

// Must run before the other queue calls, which lock q->mutex. A repeated call keeps the mutex but
// forgets queued packets without freeing them.
void frQueueInit(frQueue* q, uint32_t capacity) {
    if (!q->mutex) mtxInit(&q->mutex);
    q->head = q->tail = nullptr;
    q->count = 0;
    q->capacity = capacity;
}

bool PutQ(frQueue* q, frPacket* p) {
    PlatLock lock(q->mutex);
    // Capacity 0 means no limit. On false the packet was not linked and stays with the caller.
    if (q->capacity != 0 && q->count >= q->capacity) return false;
    p->next = nullptr;
    if (q->tail)
        q->tail->next = p;
    else
        q->head = p;
    q->tail = p;
    ++q->count;
    return true;
}

frPacket* GetQ(frQueue* q) {
    PlatLock lock(q->mutex);
    frPacket* p = q->head;
    if (p) {
        q->head = p->next;
        p->next = nullptr;
        if (--q->count == 0) q->head = q->tail = nullptr;
    }
    return p;
}

uint32_t CountQ(frQueue* q) {
    PlatLock lock(q->mutex);
    return q->count;
}

// Unlinks the first packet that match accepts, or returns null; match runs with the queue locked.
frPacket* TakeQ(frQueue* q, bool (*match)(const frPacket*, const void*), const void* arg) {
    PlatLock lock(q->mutex);
    frPacket* prev = nullptr;
    frPacket* p = q->head;
    while (p && !match(p, arg)) {
        prev = p;
        p = p->next;
    }
    if (p) {
        (prev ? prev->next : q->head) = p->next;
        // Taking the last packet moves tail back, to null if it was alone, so PutQ never appends
        // to a removed packet.
        if (q->tail == p) q->tail = prev;
        p->next = nullptr;
        --q->count;
    }
    return p;
}
