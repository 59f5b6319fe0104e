// The MS/TP status document: with no MS/TP link every counter is 0 and the
// state names are the idle ones; the texts of the other states.
#include <gtest/gtest.h>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "web/vdoc_mstp.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

// The tests write the global MS/TP state variables directly and read them back as text through the
// mstp_sts document, which shows that each request reads the current values. The fixture creates
// that document for each test and puts the variables back to 0 afterwards.
std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }
std::string get(const std::string& path) { return rdom("<rdom fcn=\"get\" doc=\"mstp_sts\" path=\"" + path + "\"/>"); }

class VdocMstp : public ::testing::Test {
protected:
    void SetUp() override { vdocMstp = orvMstp_setup(); }
    void TearDown() override {
        delete vdocMstp;
        vdocMstp = nullptr;
        // These variables outlive the fixture. Left as StatesAndFlags sets them, they would break
        // the zeros and idle names that WithoutALink expects if it ran later in the same process.
        SoleMaster = ReceivedValidFrame = ReceivedInvalidFrame = RFSMstate = MNSMstate = 0;
        mstpInPkt = 0;
    }
    qxweb::Controller ctl;
};

TEST_F(VdocMstp, WithoutALink) {
    // The figure depends on the machine, so it is taken from utilAvailableMemory() just before the
    // request. The comparison holds only if the value stays the same between the two.
    std::string memory = std::to_string(utilAvailableMemory());
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"mstp_sts\" path=\"/\" mode=\"R\"/>"),
              ack("<mstp><rx_packets>0</rx_packets><tx_packets>0</tx_packets><silence_timer>0</silence_timer>"
                  "<event_count>0</event_count><flag>Not Set</flag><rfsm_state>00 Idle</rfsm_state>"
                  "<mnsm_state>00\tInitialize</mnsm_state><next_station>0</next_station>"
                  "<poll_station>0</poll_station><memory>" +
                  memory +
                  "</memory><txpfm_count>0</txpfm_count><rxpfm_count>0</rxpfm_count>"
                  "<txtoken_count>0</txtoken_count><rxtoken_count>0</rxtoken_count><long_frames>0</long_frames>"
                  "<clear_silence_timer>0</clear_silence_timer></mstp>"));
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"mstp_sts\" path=\"rx_packets\">5</rdom>"),
              "<rdom rsp=\"nak\">write error</rdom>")
        << "read-only";
}

TEST_F(VdocMstp, StatesAndFlags) {
    const char* receive[] = {"00 Idle", "01 Preamble", "02 Header", "03 Data", "04 DataNotForUs", "Bad RFSM state"};
    // The last round, k = 5, is the first value without a name and gives the text for a bad state.
    for (uint8_t k = 0; k < 6; ++k) {
        RFSMstate = k;
        EXPECT_EQ(get("rfsm_state"), ack(receive[k])) << int(k);
    }
    // Number and name are separated by a tab in 00 to 07 but by a space in 08, and the comparison
    // is exact. Index 9 is the first value without a name.
    const char* master[] = {"00\tInitialize",       "01\tIdle",      "02\tUseToken", "03\tWaitForReply",
                            "04\tDoneWithToken",    "05\tPassToken", "06\tNoToken",  "07\tPollForMaster",
                            "08 AnswerDataRequest", "Bad MNSM state"};
    for (uint8_t k = 0; k < 10; ++k) {
        MNSMstate = k;
        EXPECT_EQ(get("mnsm_state"), ack(master[k])) << int(k);
    }
    // The far end of a byte gets the same text as 9, the first value past the names.
    MNSMstate = 255;
    EXPECT_EQ(get("mnsm_state"), ack("Bad MNSM state"));
    // The flags are set one after another and none is cleared, so the order is a check of
    // precedence: a valid frame hides SoleMaster, and an invalid frame hides both.
    SoleMaster = 1;
    EXPECT_EQ(get("flag"), ack("SoleMaster"));
    ReceivedValidFrame = 1;
    EXPECT_EQ(get("flag"), ack("Valid Frame"));
    ReceivedInvalidFrame = 1;
    EXPECT_EQ(get("flag"), ack("Invalid Frame"));
    // The packet counter is shown as a signed number.
    mstpInPkt = -7;
    EXPECT_EQ(get("rx_packets"), ack("-7"));
}

}  // namespace
