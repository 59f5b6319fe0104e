// BACnet stack and object server: the BACnet thread, the BACnet data lock
// and the peer-to-peer client.
#pragma once

#include <pthread.h>

#include "xml/xml.h"

// Guards the engine, the object table and the COV tables.
extern pthread_mutex_t bac_data_mtx;

// With a null argument: the BACnet thread (sets bacnet_initialized once
// the stack runs). With a non-null one, called directly: builds the object
// table only and returns.
void* BacnetThread(void* arg);

// The peer documents "bacctl" and "bacobj", created and listed.
Document* bacCtlSetup();
Document* bacObjSetup();

// Reads the peer-to-peer timing and server list and starts polling; 0.
int init_p2p();
