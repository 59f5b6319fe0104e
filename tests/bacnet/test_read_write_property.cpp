// ReadProperty and WriteProperty through the engine: the request decoder,
// the answers octet for octet, and the effects of writes on the points.
#include <gtest/gtest.h>

#include <string>

#include "bacnet/engine.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "service_fixture.h"

namespace {

using bactest::AI1;
using bactest::AO1;
using bactest::AV1;
using bactest::BI1;
using bactest::BO1;
using bactest::BV1;
using bactest::kObjectHex;

// Joins n copies with one space between them and none at either end, because the result is spliced
// into reply strings that are compared whole. repeat("00", 16) gives sixteen octets in 47
// characters, and n of 0 gives an empty string.
std::string repeat(const std::string& octets, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + octets;
    return s;
}

// Gives the characters alone. The caller writes the tag, length and character set octet in front:
// for "Test device" that is 75 0C 00, where 0C (12) counts the character set octet and the 11
// characters.
std::string textHex(const std::string& text) {
    return bactest::toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class Property : public bactest::Services {
protected:
    // ReadProperty with invoke id 1 of an object (4 octets hex) and the rest.
    std::string read(const std::string& object, const std::string& rest) {
        // 00 is a confirmed request, 05 the largest reply accepted, 01 the invoke id and 0C the
        // service. The second 0C is context tag 0 with 4 octets, so the object must be exactly 4
        // octets. The answers therefore start with 30 01 0C, 50 01 0C or 60 01.
        return ask("00 05 01 0C 0C " + object + " " + rest);
    }
    std::string write(const std::string& object, const std::string& rest) {
        // Invoke id 2 and service 0F, so an accepted write answers 20 02 0F and a refused one 50
        // 02 0F followed by error class and code.
        return ask("00 05 02 0F 0C " + object + " " + rest);
    }
    // Priorities count from 1 as on the wire, while prioarray counts from 0: priority 8 is
    // prioarray[7]. The priority must be between 1 and kPrioritySlots. The slot is read as a REAL,
    // so this suits the analog objects.
    float slot(int index, int priority) { return bacnet_object.objects[index].prioarray[priority - 1].f; }
};

TEST_F(Property, ReadPropertyAnswers) {
    struct Case {
        const char* what;
        std::string object;
        std::string rest;
        std::string reply;
    };
    const std::string ack = "30 01 0C 0C ";
    // In the rest, 19 carries the property (55 is 85, Present_Value) and 29 an array index. An
    // Error ends in 91 class 91 code: 2/42 (2A) refuses an index, 2/32 (20) is an unknown
    // property, 1/31 (1F) an unknown object and 1/36 (24) an unsupported object type. The wildcard
    // instance 3F FF FF is answered with the Device's own identifier, not with the wildcard.
    const Case cases[] = {
        {"AV1 presents its relinquish default", kObjectHex[AV1], "19 55",
         ack + kObjectHex[AV1] + " 19 55 3E 44 41 A0 00 00 3F"},
        {"an array index on Present_Value", kObjectHex[AV1], "19 55 29 01", "50 01 0C 91 02 91 2A"},
        {"Priority_Array index 0", kObjectHex[AO1], "19 57 29 00", ack + kObjectHex[AO1] + " 19 57 29 00 3E 21 10 3F"},
        {"Priority_Array index 17", kObjectHex[AO1], "19 57 29 11", "50 01 0C 91 02 91 2A"},
        {"an empty priority array", kObjectHex[AO1], "19 57",
         ack + kObjectHex[AO1] + " 19 57 3E " + repeat("00", 16) + " 3F"},
        {"an empty binary slot", kObjectHex[BO1], "19 57 29 03", ack + kObjectHex[BO1] + " 19 57 29 03 3E 00 3F"},
        {"Units of AI1", kObjectHex[AI1], "19 75", ack + kObjectHex[AI1] + " 19 75 3E 91 3E 3F"},
        {"units the vocabulary does not know read as no-units", kObjectHex[AO1], "19 75",
         ack + kObjectHex[AO1] + " 19 75 3E 91 5F 3F"},
        {"Status_Flags", kObjectHex[AI1], "19 6F", ack + kObjectHex[AI1] + " 19 6F 3E 82 04 00 3F"},
        {"Units of a binary input", kObjectHex[BI1], "19 75", "50 01 0C 91 02 91 20"},
        {"Polarity of an analog input", kObjectHex[AI1], "19 54", "50 01 0C 91 02 91 20"},
        {"Priority_Array of an analog input", kObjectHex[AI1], "19 57", "50 01 0C 91 02 91 20"},
        {"State_Text", kObjectHex[BI1], "19 6E", "50 01 0C 91 02 91 20"},
        {"the selector ALL", kObjectHex[AI1], "19 08", "50 01 0C 91 02 91 20"},
        {"the selector OPTIONAL", kObjectHex[AI1], "19 50", "50 01 0C 91 02 91 20"},
        {"an object that does not exist", "00 00 00 63", "19 55", "50 01 0C 91 01 91 1F"},
        {"Present_Value of a multi-state input", kObjectHex[bactest::MSI1], "19 55", "50 01 0C 91 01 91 24"},
        {"the Device by the wildcard instance", "02 3F FF FF", "19 4D",
         ack + bactest::kDeviceHex + " 19 4D 3E 75 0C 00 " + textHex("Test device") + " 3F"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.object, c.rest), c.reply) << c.what;
    // 371 does not fit one octet, so the identifier goes out as 1A 01 73. The list holds 85, 28,
    // 111, 36, 81 and 84; Object_Identifier, Object_Name, Object_Type and Property_List itself are
    // readable but do not appear in it.
    EXPECT_EQ(read(kObjectHex[BI1], "1A 01 73"),
              ack + kObjectHex[BI1] + " 1A 01 73 3E 91 55 91 1C 91 6F 91 24 91 51 91 54 3F")
        << "Property_List of a binary input";
}

TEST_F(Property, MalformedRequestsAreRejected) {
    // 60 is a Reject with its reason last: 04 for an invalid tag, 05 for a missing parameter. The
    // last two requests are well formed as far as their brackets go, so they get an Error instead:
    // 2/9 for a data type that cannot be taken, 2/32 for a selector that is no writable property.
    const char* cases[][3] = {
        {"object identifier tag", "00 05 01 0C 1C 00 00 00 01 19 55", "60 01 04"},
        {"property identifier tag", "00 05 01 0C 0C 00 00 00 01 29 55", "60 01 04"},
        {"property identifier cut off", "00 05 01 0C 0C 00 00 00 01 1A 00", "60 01 05"},
        {"write without a value", "00 05 01 0F 0C 00 80 00 03 19 55", "60 01 05"},
        {"write with an empty value", "00 05 01 0F 0C 00 80 00 03 19 55 3E 3F", "60 01 05"},
        {"write whose value bracket is missing", "00 05 01 0F 0C 00 80 00 03 19 55 44 41 A0 00 00", "60 01 04"},
        {"an opening tag as the value", "00 05 01 0F 0C 00 80 00 03 19 55 3E 4E 3F", "60 01 04"},
        {"application tag 14", "00 05 01 0F 0C 00 80 00 03 19 55 3E E1 00 3F", "50 01 0F 91 02 91 09"},
        {"a write of the selector REQUIRED", "00 05 01 0F 0C 00 80 00 03 19 69 3E 00 3F", "50 01 0F 91 02 91 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c[1]), c[2]) << c[0];
}

// Names may have 127 characters, and a requester behind a router gets
// the same values as a local one.
TEST_F(Property, RepliesAreSizedByThePortNotByThePacket) {
    // With 127 characters the string's length is 128, since the character set octet counts too.
    // That is 80 hex, which still fits the single extended length octet after 75.
    std::string name(127, 'n');
    std::string value = " 3E 75 80 00 " + textHex(name) + " 3F";
    EXPECT_EQ(read(kObjectHex[bactest::LONG1], "19 4D"),
              "30 01 0C 0C " + std::string(kObjectHex[bactest::LONG1]) + " 19 4D" + value);
    // The routed reply carries seven octets of network header: version 01, control 20, network 00
    // 05, address length 01, address 0A and hop count FF. The value behind them must be as long as
    // in a local reply.
    EXPECT_EQ(askRouted("00 05 01 0C 0C " + std::string(kObjectHex[bactest::LONG1]) + " 19 1C"),
              "01 20 00 05 01 0A FF 30 01 0C 0C " + std::string(kObjectHex[bactest::LONG1]) + " 19 1C 3E 75 80 00 " +
                  textHex(std::string(127, 'd')) + " 3F");

    // Sixteen filled slots make the array's largest form: each takes 5 octets (44 3F 80 00 00), 80
    // in all, against 16 octets when every slot is empty. bacOverridePA is given the slot counted
    // from 0 here, not the priority.
    glv_t one;
    one.f = 1.0f;
    for (int k = 0; k < kPrioritySlots; ++k) bacOverridePA(AO1, &one, k);
    EXPECT_EQ(askRouted("00 05 01 0C 0C " + std::string(kObjectHex[AO1]) + " 19 57"),
              "01 20 00 05 01 0A FF 30 01 0C 0C " + std::string(kObjectHex[AO1]) + " 19 57 3E " +
                  repeat("44 3F 80 00 00", 16) + " 3F");
}

// A value whose type has no encoding gets an Error, not an acknowledgement
// with an empty value.
TEST_F(Property, AValueThatCannotBeEncodedIsAnError) {
    // SendCACK is called directly with a request built by hand, because the value under test has
    // to be chosen by the test. The peer's address must be filled in, as the answer is sent to it.
    frPacket* request = npoolGetPacket(20);
    ASSERT_NE(request, nullptr);
    request->peer.port = kPortBip;
    request->peer.maclen = kBipMacLength;
    bactest::Bytes mac = peer.mac();
    std::copy(mac.begin(), mac.end(), request->peer.mac);
    frValue v;
    // 19 is above the application tags in use, so no encoder can match it.
    v.type = 19;
    // Datagrams still waiting from earlier must go first, or receive() could take one of them for
    // the answer.
    peer.drain();
    SendCACK(request, 9, makeObjectId(2, 5), 85, -1, &v);
    npoolFreePacket(request);
    bactest::Bytes reply;
    ASSERT_TRUE(peer.receive(&reply));
    // The first four octets are the B/IP header, with a length of 000D: 13 octets including the
    // header itself. The APDU is an Error for invoke id 9 and service 0C, class 3 (resources),
    // code 0 (other).
    EXPECT_EQ(bactest::toHex(reply), "81 0A 00 0D 01 00 50 09 0C 91 03 91 00");
}

// Success has one result word: 0 is the Error of class device, code other,
// and the callbacks that report success say kResultOk.
TEST(ResultWords, OneSuccess) {
    EXPECT_TRUE(frSucceeded(kResultOk));
    EXPECT_FALSE(frSucceeded(0));
    EXPECT_FALSE(frSucceeded(kErrUnknownProperty));
    EXPECT_EQ(fraGetCOVSubscriptions(nullptr, 0), kResultOk);
}

TEST_F(Property, WritesCommandThePriorityArray) {
    std::string av = kObjectHex[AV1];
    // 3E and 3F bracket the value, 44 is a REAL of 4 octets (41 AC 00 00 is 21.5) and 49 08 the
    // priority.
    EXPECT_EQ(write(av, "19 55 3E 44 41 AC 00 00 3F 49 08"), "20 02 0F") << "21.5 at priority 8";
    EXPECT_EQ(slot(AV1, 8), 21.5f);
    EXPECT_EQ(write(av, "19 55 3E 44 40 A0 00 00 3F"), "20 02 0F") << "5.0 without a priority";
    EXPECT_EQ(slot(AV1, 16), 5.0f);
    // Both slots are filled now, 21.5 at 8 and 5.0 at 16; the lower number wins, so the later
    // write does not change the present value.
    EXPECT_EQ(read(av, "19 55"), "30 01 0C 0C " + av + " 19 55 3E 44 41 AC 00 00 3F");
    EXPECT_EQ(clientSramRead(getObjPtr(AV1)->rtc_cell).f, 21.5f) << "the winning value is kept";
    // NULL empties slot 8 and so lets the 5.0 at priority 16 win. The kept cell has to follow, or
    // it would go on holding a value that no slot commands.
    EXPECT_EQ(write(av, "19 55 3E 00 3F 49 08"), "20 02 0F") << "relinquished with NULL";
    EXPECT_EQ(read(av, "19 55"), "30 01 0C 0C " + av + " 19 55 3E 44 40 A0 00 00 3F");
    EXPECT_EQ(clientSramRead(getObjPtr(AV1)->rtc_cell).f, 5.0f);
    EXPECT_EQ(read(av, "19 57 29 08"), "30 01 0C 0C " + av + " 19 57 29 08 3E 00 3F");

    // A priority above 16 names no slot, also one whose low octet would.
    EXPECT_EQ(write(av, "19 55 3E 44 41 AC 00 00 3F 49 11"), "50 02 0F 91 02 91 25");
    // 4A 01 01 is 257 in two octets. Cut to its low octet it would be priority 1, so the next
    // check makes sure that slot 1 was not written.
    EXPECT_EQ(write(av, "19 55 3E 44 41 AC 00 00 3F 4A 01 01"), "50 02 0F 91 02 91 25");
    EXPECT_NE(slot(AV1, 1), 21.5f);

    // The last primitive of a value is the one written.
    EXPECT_EQ(write(av, "19 55 3E 44 41 AC 00 00 44 41 48 00 00 3F 49 09"), "20 02 0F");
    EXPECT_EQ(slot(AV1, 9), 12.5f);
}

// The priority of WriteProperty [4] and of WritePropertyMultiple [3]: an
// absent one is 16; a present one must be 1 to 16, so an explicit 0 is
// refused like 17.
TEST_F(Property, PrioritiesOfBothWrites) {
    const std::string av = kObjectHex[AV1];
    const std::string value = " 19 55 3E 44 41 AC 00 00 3F";
    // The same write in the other service's form: 1E opens the object's list, 09 55 names the
    // property and 2E to 2F bracket the value. The priority follows the value as tag 3, and the
    // caller adds the closing 1F after it.
    const std::string multipleValue = " 1E 09 55 2E 44 41 AC 00 00 2F";
    const std::string refused = "50 02 0F 91 02 91 25";
    // Here the Error is bracketed by 0E and 0F and followed by the object and property of the
    // refused write, which WriteProperty has no need to name.
    const std::string multipleRefused = "50 04 10 0E 91 02 91 25 0F 1E 0C " + av + " 19 55 1F";
    struct Case {
        const char* what;
        const char* priority;  // [4] of WriteProperty; [3] of WritePropertyMultiple
        const char* multiplePriority;
        int slot;  // 0: refused
    };
    const Case cases[] = {
        {"absent", "", "", 16},        {"0", " 49 00", " 39 00", 0},
        {"1", " 49 01", " 39 01", 1},  {"16", " 49 10", " 39 10", 16},
        {"17", " 49 11", " 39 11", 0}, {"256, whose low octet is 0", " 4A 01 00", " 3A 01 00", 0},
    };
    // Returns the numbers of the slots that hold f, so one string shows both that the right slot
    // was written and that no other was. It is empty when no slot holds f, as a refused priority
    // requires.
    auto slotsHolding = [&](float f) {
        std::string held;
        for (int k = 1; k <= kPrioritySlots; ++k)
            if (slot(AV1, k) == f) held += std::to_string(k);
        return held;
    };
    // Both services write the same 21.5 to the same slot. Without this reset between them, the
    // value left by the first write would make the check of the second one pass.
    auto relinquishAll = [&] {
        clientSramWrite(getObjPtr(AV1)->rtc_cell, glv_t(kEmptyReal));
        init_single_object(AV1);
    };
    for (const auto& c : cases) {
        std::string held = c.slot ? std::to_string(c.slot) : "";
        relinquishAll();
        EXPECT_EQ(ask("00 05 02 0F 0C " + av + value + c.priority), c.slot ? "20 02 0F" : refused) << c.what;
        EXPECT_EQ(slotsHolding(21.5f), held) << "WriteProperty, priority " << c.what;
        relinquishAll();
        EXPECT_EQ(ask("00 05 04 10 0C " + av + multipleValue + c.multiplePriority + " 1F"),
                  c.slot ? "20 04 10" : multipleRefused)
            << c.what;
        EXPECT_EQ(slotsHolding(21.5f), held) << "WritePropertyMultiple, priority " << c.what;
    }
}

TEST_F(Property, WriteRefusals) {
    struct Case {
        const char* what;
        int object;
        std::string rest;
        std::string reply;
    };
    // The codes tell the reasons apart: 25 is a value out of range, 28 write access denied, 09 a
    // wrong data type and 20 a property the object does not have. The first case writes 15.0 (41
    // 70 00 00), above the channel type's 10.
    const Case cases[] = {
        {"an analog output's range is its channel type's (0 to 10)", AO1, "19 55 3E 44 41 70 00 00 3F",
         "50 02 0F 91 02 91 25"},
        {"an input in service", AI1, "19 55 3E 44 41 48 00 00 3F", "50 02 0F 91 02 91 28"},
        {"a binary output in service takes 0 and 1 only", BO1, "19 55 3E 91 02 3F", "50 02 0F 91 02 91 25"},
        {"an analog value takes no ENUMERATED", AV1, "19 55 3E 91 01 3F", "50 02 0F 91 02 91 09"},
        {"a binary value takes no REAL", BV1, "19 55 3E 44 3F 80 00 00 3F", "50 02 0F 91 02 91 09"},
        {"Relinquish_Default of an analog value", AV1, "19 68 3E 44 3F 80 00 00 3F", "50 02 0F 91 02 91 28"},
        {"Relinquish_Default of a binary input", BI1, "19 68 3E 91 01 3F", "50 02 0F 91 02 91 20"},
        {"Object_Name", AV1, "19 4D 3E 71 00 3F", "50 02 0F 91 02 91 28"},
        {"Units of a binary output", BO1, "19 75 3E 91 3E 3F", "50 02 0F 91 02 91 20"},
        {"COV_Increment as UNSIGNED", AI1, "19 16 3E 21 01 3F", "50 02 0F 91 02 91 09"},
        {"Out_Of_Service as ENUMERATED", AI1, "19 51 3E 91 01 3F", "50 02 0F 91 02 91 09"},
        {"a multi-state input", bactest::MSI1, "19 51 3E 11 3F", "50 02 0F 91 01 91 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(kObjectHex[c.object], c.rest), c.reply) << c.what;
    // Type 0, instance 99. The NULL fits no input either, yet the answer is 1/31: the missing
    // object is what gets reported.
    EXPECT_EQ(write("00 00 00 63", "19 55 3E 00 3F"), "50 02 0F 91 01 91 1F") << "an unknown object";
}

TEST_F(Property, OutOfServiceObjectsTakeAnyValue) {
    std::string ai = kObjectHex[AI1];
    std::string bo = kObjectHex[BO1];
    // 19 51 is Out_Of_Service, and 11 is the BOOLEAN true, whose value sits in the tag octet
    // itself.
    EXPECT_EQ(write(ai, "19 51 3E 11 3F"), "20 02 0F");
    EXPECT_EQ(write(ai, "19 55 3E 00 3F"), "50 02 0F 91 02 91 09") << "NULL to an input";
    // The same 12.5 is refused with 2/40 while the input is in service, so this acceptance depends
    // on the write of Out_Of_Service before it.
    EXPECT_EQ(write(ai, "19 55 3E 44 41 48 00 00 3F"), "20 02 0F");
    EXPECT_EQ(read(ai, "19 55"), "30 01 0C 0C " + ai + " 19 55 3E 44 41 48 00 00 3F");
    // The four flags fill the octet from its highest bit, and out-of-service is the fourth: 10
    // hex. The 04 before it says that the low four bits are unused.
    EXPECT_EQ(read(ai, "19 6F"), "30 01 0C 0C " + ai + " 19 6F 3E 82 04 10 3F") << "out-of-service flag";

    EXPECT_EQ(write(bo, "19 51 3E 11 3F"), "20 02 0F");
    EXPECT_EQ(write(bo, "19 55 3E 91 02 3F"), "20 02 0F") << "stored as it is while out of service";
    EXPECT_EQ(read(bo, "19 55"), "30 01 0C 0C " + bo + " 19 55 3E 91 02 3F");
}

// COV_Increment and a binary object's Relinquish_Default are saved in
// orv_cfg.xml at once.
TEST_F(Property, PersistedWrites) {
    // 3F 00 00 00 is 0.5. It must turn up in three places: in the document in memory, in the saved
    // file and in the value read back. The text has six decimals, so the comparison is with
    // "0.500000".
    EXPECT_EQ(write(kObjectHex[AI1], "19 16 3E 44 3F 00 00 00 3F"), "20 02 0F");
    EXPECT_EQ(points->childText(AI1, "bac_cov_inc"), "0.500000");
    EXPECT_NE(points->savedCfg().find("<bac_cov_inc>0.500000</bac_cov_inc>"), std::string::npos);
    EXPECT_EQ(read(kObjectHex[AI1], "19 16"),
              "30 01 0C 0C " + std::string(kObjectHex[AI1]) + " 19 16 3E 44 3F 00 00 00 3F");

    // No priority is commanded on this object, so its Present_Value shows the new
    // Relinquish_Default at once.
    EXPECT_EQ(write(kObjectHex[BV1], "19 68 3E 91 01 3F"), "20 02 0F");
    EXPECT_EQ(points->childText(BV1, "initial_val"), "1");
    EXPECT_EQ(read(kObjectHex[BV1], "19 55"), "30 01 0C 0C " + std::string(kObjectHex[BV1]) + " 19 55 3E 91 01 3F");

    // A save that cannot be made is no success, and the object keeps its value.
    std::string dir = cfg->m_dir;
    // Points the save at a directory that is not there, which makes it fail. The write of 2.0 (40
    // 00 00 00) must then answer 3/0 and leave covinc at the 0.5 saved above.
    cfg->m_dir = points->cfgPath() + ".missing/";
    EXPECT_EQ(write(kObjectHex[AI1], "19 16 3E 44 40 00 00 00 3F"), "50 02 0F 91 03 91 00");
    // Goes back before anything else can save, so that the failure stays confined to the one
    // write.
    cfg->m_dir = dir;
    EXPECT_EQ(bacnet_object.objects[AI1].covinc, 0.5f);
}

// The REAL values a client may write: a COV_Increment that no change of
// value could reach (no number, infinite) or one below 0, and a
// Present_Value that is no number or infinite, are out of range, in and
// out of service, by WriteProperty and WritePropertyMultiple; nothing is
// stored or saved.
TEST_F(Property, RealsThatStopAPointAreOutOfRange) {
    const std::string refused = "50 02 0F 91 02 91 25";
    const struct {
        const char* what;
        const char* real;
    } bad[] = {{"NaN", "7F C0 00 00"},
               {"a NaN with a payload", "FF 80 00 01"},
               {"+infinity", "7F 80 00 00"},
               {"-infinity", "FF 80 00 00"}};
    // Both the file and the document in memory are remembered, since a refused increment could be
    // left behind in either.
    std::string cfgBefore = points->savedCfg();
    std::string incBefore = points->childText(AI1, "bac_cov_inc");
    for (const auto& b : bad) {
        std::string value = std::string("3E 44 ") + b.real + " 3F";
        EXPECT_EQ(write(kObjectHex[AI1], "19 16 " + value), refused) << "COV_Increment " << b.what;
        EXPECT_EQ(ask("00 05 04 10 0C " + std::string(kObjectHex[AV1]) + " 1E 09 16 2E 44 " + b.real + " 2F 1F"),
                  "50 04 10 0E 91 02 91 25 0F 1E 0C " + std::string(kObjectHex[AV1]) + " 19 16 1F")
            << "WritePropertyMultiple of COV_Increment " << b.what;
        // Both points take commands, so Present_Value is written at priority 8 and slot index 7
        // must still be empty afterwards. The increment above is tried through both services.
        for (int point : {AO1, AV1}) {
            EXPECT_EQ(write(kObjectHex[point], "19 55 " + value + " 49 08"), refused) << "Present_Value " << b.what;
            EXPECT_TRUE(slotEmpty(VALUE_REAL, bacnet_object.objects[point].prioarray[7])) << b.what;
        }
    }
    // BF 80 00 00 is -1.0, an ordinary number that is refused for its sign. Zero, a few lines
    // down, is the lowest increment accepted.
    EXPECT_EQ(write(kObjectHex[AI1], "19 16 3E 44 BF 80 00 00 3F"), refused) << "COV_Increment -1";
    EXPECT_EQ(points->savedCfg(), cfgBefore) << "nothing saved";
    EXPECT_EQ(points->childText(AI1, "bac_cov_inc"), incBefore);
    EXPECT_EQ(write(kObjectHex[AI1], "19 16 3E 44 00 00 00 00 3F"), "20 02 0F") << "an increment of 0: every change";
    EXPECT_EQ(points->childText(AI1, "bac_cov_inc"), "0.000000");

    // Out of service, where no range applies, and an input's own value.
    for (int point : {AI1, AV1}) {
        // The loop depends on this write, hence the ASSERT: an input still in service would refuse
        // the values below for another reason.
        ASSERT_EQ(write(kObjectHex[point], "19 51 3E 11 3F"), "20 02 0F");
        EXPECT_EQ(write(kObjectHex[point], "19 55 3E 44 7F C0 00 00 3F 49 08"), refused) << point;
        EXPECT_EQ(write(kObjectHex[point], "19 55 3E 44 7F 80 00 00 3F 49 08"), refused) << point;
        // The same request with 12.5 is accepted, which shows that the two refusals above came
        // from the value and not from the object's state or the priority.
        EXPECT_EQ(write(kObjectHex[point], "19 55 3E 44 41 48 00 00 3F 49 08"), "20 02 0F") << point;
    }
}

TEST_F(Property, WireSheetPointsRefuseCommands) {
    clientSetWireSheetCtl(AV1, 1);
    // Even priority 1, the highest, is refused while the flag is set: 2/40, write access denied.
    EXPECT_EQ(write(kObjectHex[AV1], "19 55 3E 44 41 AC 00 00 3F 49 01"), "50 02 0F 91 02 91 28");
    clientSetWireSheetCtl(AV1, 0);
}

TEST_F(Property, NothingIsAnsweredWhileCommunicationIsDisabled) {
    commEnabled = kCommDisabled;
    // ask() gives an empty string when no reply came.
    EXPECT_EQ(read(kObjectHex[AV1], "19 55"), "");
    EXPECT_EQ(write(kObjectHex[AV1], "19 55 3E 44 41 AC 00 00 3F 49 08"), "");
    // commEnabled is a global, so it has to be put back before another request or test can expect
    // an answer.
    commEnabled = kCommEnabled;
    // Silence alone would not show that the write was dropped; 21.5 must not have reached the slot
    // either.
    EXPECT_NE(slot(AV1, 8), 21.5f);
}

}  // namespace
