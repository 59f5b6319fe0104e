// The natives of kit inet: the Sedona application's own non-blocking TCP and
// UDP sockets, bound to the BACnet interface address, and SHA-1.
#pragma once

#include "sedona/natives.h"

// Sockets the application may hold open at once; opening one more fails as
// the system's own limit would.
constexpr int kInetMaxSockets = 64;

// svmInetReset (sedona/natives.h) closes every socket the application left
// open, so that a restarted application can bind its ports again.
