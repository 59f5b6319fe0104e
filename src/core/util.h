// Small services of the core that every subsystem may use: the millisecond
// clock, deadlines, mutex handles, the machine's memory size, whole-file
// copies and the number conversions of configuration texts.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/platform.h"

typedef plat_mutex* mtx_handle_t;

int64_t msTime();
timespec* futureTimespec(timespec* ts, uint32_t ms);
mtx_handle_t mtxInit(mtx_handle_t* h);
void mtxLock(mtx_handle_t* h);
void mtxUnlock(mtx_handle_t* h);
uint64_t utilAvailableMemory();
int fcopy(const char* from, const char* to);

// A float or double to a 32-bit integer, toward zero. NaN and values out
// of range give INT32_MIN, as the controller's processor does.
int32_t truncToInt32(double x);
// The decimal integer at the start of text, kept modulo 2^32; 0 for null
// or a text without a number.
int32_t decimalInt(const char* text);
// The decimal number at the start of text; 0 for null or no number.
double decimalReal(const char* text);
