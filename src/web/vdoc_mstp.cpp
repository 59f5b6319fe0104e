// The "mstp_sts" document: the status of an MS/TP data link. This system
// has none, so its record stays at zero.
#include <cstdio>
#include <string>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "web/vdoc.h"
#include "web/vdoc_mstp.h"
#include "web/web.h"

// Holds the counters and state bytes of the data link and shows them as one read-only document.
// The globals are only read here: a read of an element reaches mstpGetText, which picks the text
// by tag number at that moment, so no copy is kept in the tree. One macro list yields the tag
// numbers, the tag names and the texts, which keeps the three in step. With every value at zero
// the flag reads "Not Set" and rfsm_state reads "00 Idle".
int32_t mstpInPkt = 0;
int32_t mstpOutPkt = 0;
int32_t SilenceTimer = 0;
int32_t eventcount = 0;
int32_t txPFMcnt = 0;
int32_t rxPFMcnt = 0;
int32_t txTokenCnt = 0;
int32_t rxTokenCnt = 0;
int32_t longFrameCnt = 0;
int32_t clearTimerCnt = 0;
uint8_t SoleMaster = 0;
uint8_t ReceivedValidFrame = 0;
uint8_t ReceivedInvalidFrame = 0;
uint8_t RFSMstate = 0;
uint8_t MNSMstate = 0;
uint8_t nextStation = 0;
uint8_t pollStation = 0;

namespace {

// The state byte is the index here, so the order of the entries is what gives a state its text;
// the number inside a text is not looked at.
const char* const rfsm_strings[] = {"00 Idle", "01 Preamble", "02 Header", "03 Data", "04 DataNotForUs"};
const char* const mnsm_strings[] = {
    "00\tInitialize", "01\tIdle",    "02\tUseToken",      "03\tWaitForReply",     "04\tDoneWithToken",
    "05\tPassToken",  "06\tNoToken", "07\tPollForMaster", "08 AnswerDataRequest",
};

// N comes from the array itself, so the bound follows when a text is added. With the five texts of
// rfsm_strings, state 4 gives "04 DataNotForUs" and state 5 gives the bad text.
template <size_t N>
std::string stateText(const char* const (&names)[N], uint8_t state, const char* bad) {
    return state < N ? names[state] : bad;
}

// The cast makes the argument match %ld whatever type int32_t is; 24 bytes hold the sign, the ten
// digits and the ending NUL.
std::string counter(int32_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
    return text;
}

// The order of the tests is the priority: an invalid frame hides a valid one, and SoleMaster shows
// only while both frame flags are zero.
std::string frameFlag() {
    if (ReceivedInvalidFrame) return "Invalid Frame";
    if (ReceivedValidFrame) return "Valid Frame";
    if (SoleMaster) return "SoleMaster";
    return "Not Set";
}

std::string memory() { return std::to_string(static_cast<unsigned long long>(utilAvailableMemory())); }

// The tags of "mstp_sts" in position order, the root first, each with the
// text it reads.
#define QX_MSTP_TAGS(X)                                                 \
    X(mstp, std::string())                                              \
    X(rx_packets, counter(mstpInPkt))                                   \
    X(tx_packets, counter(mstpOutPkt))                                  \
    X(silence_timer, counter(SilenceTimer))                             \
    X(event_count, counter(eventcount))                                 \
    X(flag, frameFlag())                                                \
    X(rfsm_state, stateText(rfsm_strings, RFSMstate, "Bad RFSM state")) \
    X(mnsm_state, stateText(mnsm_strings, MNSMstate, "Bad MNSM state")) \
    X(next_station, std::to_string(nextStation))                        \
    X(poll_station, std::to_string(pollStation))                        \
    X(memory, memory())                                                 \
    X(txpfm_count, counter(txPFMcnt))                                   \
    X(rxpfm_count, counter(rxPFMcnt))                                   \
    X(txtoken_count, counter(txTokenCnt))                               \
    X(rxtoken_count, counter(rxTokenCnt))                               \
    X(long_frames, counter(longFrameCnt))                               \
    X(clear_silence_timer, counter(clearTimerCnt))

// Numbers follow the list order from the root: MSTP_mstp is 0 and MSTP_rx_packets is 1, the same
// positions as in mstpTags.
enum mstp_tag_t : uint32_t {
#define QX_MSTP_TAG_ID(name, text) MSTP_##name,
    QX_MSTP_TAGS(QX_MSTP_TAG_ID)
#undef QX_MSTP_TAG_ID
};

const char* const mstpTags[] = {
#define QX_MSTP_TAG_NAME(name, text) #name,
    QX_MSTP_TAGS(QX_MSTP_TAG_NAME)
#undef QX_MSTP_TAG_NAME
        nullptr,
};

void mstpGetText(Element* e, std::string& out) {
    if (vdocPlain(e)) return;
    switch (vdocTag(e)) {
#define QX_MSTP_TAG_CASE(name, text) \
    case MSTP_##name:                \
        out += text;                 \
        break;
        // The text expression is pasted into its case, so it runs only when that tag is read;
        // memory(), for one, is not called for a read of a counter.
        QX_MSTP_TAGS(QX_MSTP_TAG_CASE)
#undef QX_MSTP_TAG_CASE
        default:
            break;
    }
}

}  // namespace

Document* orvMstp_setup() {
    Document* doc = makeVirtualDoc("mstp_sts", mstpTags[MSTP_mstp], mstpGetText, nullptr, nullptr, false);
    // Skipping one entry leaves out the root, which already exists, and the last argument numbers
    // the first child 1 to match MSTP_rx_packets. The instance is 0, as there is a single record.
    doc->m_root->addVirtChildren(mstpTags + 1, 0, 1);
    return doc;
}
