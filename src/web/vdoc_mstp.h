// The status record an MS/TP data link would keep; nothing in this system
// has one, so it stays at zero.
#pragma once

#include <cstdint>

extern int32_t mstpInPkt, mstpOutPkt, SilenceTimer, eventcount;
extern int32_t txPFMcnt, rxPFMcnt, txTokenCnt, rxTokenCnt, longFrameCnt, clearTimerCnt;
extern uint8_t SoleMaster, ReceivedValidFrame, ReceivedInvalidFrame;
extern uint8_t RFSMstate, MNSMstate;  // receive and master node state
extern uint8_t nextStation, pollStation;
