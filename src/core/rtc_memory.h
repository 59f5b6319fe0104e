// Retained memory and hardware hooks (0 is success). The emulator keeps
// the cells in memory for the run, starting erased (kRtcErased, with the
// point table); nothing is kept across runs. A pulse input's cell holds
// its count as an unsigned integer.
#pragma once

#include <cstdint>

#include "xml/xml.h"

constexpr int32_t kRtcCells = 601;
constexpr int32_t kRtcFirstPointCell = 16;  // cells below are never a point's
int loadRtcMemory();
int clearRtcMemory();
int saveRtcMemory();
// Thread entry; the argument points to the int32_t eeprom_timeout.
void* RTCstoreThread(void* eepromTimeout);
// Cell n, 0 <= n < kRtcCells; -1 (nothing copied) otherwise.
int rtcSramRead(int32_t n, glv_t* value);
int rtcSramWrite(int32_t n, glv_t* value);
void orvella_reset_accumulator(int32_t channel, int32_t count);
// Gives the virtual points' cells their empty markers on fresh memory.
void rtcFirstStartCheck();
