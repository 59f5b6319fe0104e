// Retained memory and hardware hooks. The emulator has no retained memory:
// every hook succeeds and keeps nothing.
#include "core/core.h"

int loadRtcMemory() { return 0; }
int clearRtcMemory() { return 0; }
int saveRtcMemory() { return 0; }

void* RTCstoreThread(void*) { return nullptr; }

int rtcSramRead(int32_t n, glv_t*) { return n >= 0 && n < kRtcCells ? 0 : -1; }
int rtcSramWrite(int32_t n, glv_t*) { return n >= 0 && n < kRtcCells ? 0 : -1; }

void orvella_reset_accumulator(int32_t, int32_t) {}

void rtcFirstStartCheck() {}
