// The Device object: every property of its lists, its writes and their
// checks, the selectors' walk, and the Object_List of a larger table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../core/point_fixture.h"
#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "platform/platform.h"
#include "time/time_service.h"
#include "service_fixture.h"

namespace {

// Object type 8 goes in the top ten bits and the instance in the low 22, so this is 0x0200004D,
// encoded below as "C4 02 00 00 4D".
const uint32_t kDevice = makeObjectId(kObjectTypeDevice, 77);

// EncodePropertyValue moves pos past what it wrote, so pos - buf is the encoded length. An empty
// list gives an empty string, which stays distinct from the text returned when encoding fails.
std::string encoded(frValue* v) {
    uint8_t buf[1500];
    uint8_t* pos = buf;
    if (EncodePropertyValue(pos, v, sizeof buf) != 0) return "does not fit";
    return bactest::toHex(buf, static_cast<size_t>(pos - buf));
}

// Each test may write device settings, so the fixture keeps copies of di and apduTimeout and puts
// them back before the base class tears down.
class Device : public bactest::Services {
protected:
    void SetUp() override {
        Services::SetUp();
        saved = di;
        savedTimeout = apduTimeout;
        // The port a request came in on changes the answers: Max_Master is unknown here but exists
        // over MS/TP. B/IP is the default, and a test may switch it before calling read or write.
        request.peer.port = kPortBip;
    }
    void TearDown() override {
        di = saved;
        apduTimeout = savedTimeout;
        Services::TearDown();
    }
    // The fifth argument of ReadWriteOneProperty is 0 for a read and 1 for a write. The result
    // stays in v for the test to look at; index -1 asks for the whole property.
    uint16_t read(uint32_t property, int32_t index = -1, uint32_t objid = kDevice) {
        v = frValue{};
        uint16_t r = ReadWriteOneProperty(&request, objid, property, index, 0, &v, nullptr);
        return r;
    }
    // Gives one string for both outcomes, so a table can expect octets or "error N". The value is
    // released only after its text has been made.
    std::string value(uint32_t property, int32_t index = -1) {
        uint16_t r = read(property, index);
        std::string text = r == kResultOk ? encoded(&v) : "error " + std::to_string(r);
        frReleaseValue(&v);
        return text;
    }
    // The word is the raw 32 bits of the value, so a signed number is passed as its two's
    // complement.
    uint16_t write(uint32_t property, uint8_t type, uint32_t word, uint32_t objid = kDevice) {
        v = frValue{};
        v.type = type;
        v.value = word;
        return ReadWriteOneProperty(&request, objid, property, -1, 1, &v, nullptr);
    }
    // Follows a selector such as kPidAll. The call moves the cursor to the property it has just
    // read, and that is what gets recorded; kErrUnknownProperty marks the end, while other errors
    // do not stop the walk.
    std::vector<int32_t> walk(uint32_t selector, int32_t start) {
        std::vector<int32_t> seen;
        int32_t cursor = start;
        // The longest list has 27 entries, so a walk that never ends stops at 40 and fails the
        // comparison instead of hanging.
        for (int n = 0; n < 40; ++n) {
            v = frValue{};
            uint16_t r = ReadWriteOneProperty(&request, kDevice, selector, -1, 0, &v, &cursor);
            frReleaseValue(&v);
            if (r == kErrUnknownProperty) break;
            seen.push_back(cursor);
        }
        return seen;
    }

    frPacket request;
    frValue v;
    frDeviceInfo saved;
    uint32_t savedTimeout = 0;
};

TEST_F(Device, EveryListedPropertyReads) {
    const std::vector<int32_t> all = {75, 77, 79,  112, 121, 120, 70, 44, 12, 28, 98,  139, 97, 96,
                                      76, 62, 107, 57,  56,  119, 24, 11, 73, 30, 155, 152, 371};
    EXPECT_EQ(walk(kPidAll, kPidAll), all);
    // The 21 required and the 6 optional properties together make up the 27 of kPidAll, so a
    // property added to the device must go into two of these lists.
    EXPECT_EQ(walk(kPidRequired, kPidRequired), (std::vector<int32_t>{75, 77, 79, 112, 121, 120, 70, 44, 12,  98, 139,
                                                                      97, 96, 76, 62,  107, 11,  73, 30, 155, 371}));
    EXPECT_EQ(walk(kPidOptional, kPidOptional), (std::vector<int32_t>{28, 57, 56, 119, 24, 152}));
    EXPECT_TRUE(walk(kPidAll, kPidPropertyList).empty()) << "the cursor at the end";
    for (int32_t p : all) EXPECT_EQ(read(static_cast<uint32_t>(p)), kResultOk) << p;
}

TEST_F(Device, Values) {
    struct Case {
        uint32_t property;
        int32_t index;
        std::string value;
    };
    // Property_List counts 23 (0x17): the 27 properties less Object_Identifier, Object_Name,
    // Object_Type and itself. Index 0 gives the count, 1 the first entry (0x70 = 112), 23 the last
    // (0x98 = 152), and 24 is past the end.
    const Case cases[] = {
        {kPidObjectIdentifier, -1, "C4 02 00 00 4D"},
        {kPidObjectType, -1, "91 08"},
        {kPidObjectName, 3, "75 0C 00 54 65 73 74 20 64 65 76 69 63 65"},  // the index is ignored
        {kPidVendorName, -1, "75 0E 00 42 72 65 76 61 6E 74 2C 20 49 6E 63 2E"},
        {kPidModelName, -1, "75 08 00 51 75 61 72 76 65 78"},
        {kPidProtocolServicesSupported, -1, "85 07 07 04 0B C8 20 E0 00"},
        {kPidProtocolObjectTypesSupported, -1, "85 08 01 FC 80 00 00 00 00 00"},
        {kPidProtocolVersion, -1, "21 01"},
        {kPidProtocolRevision, -1, "21 0E"},
        {kPidSegmentationSupported, -1, "91 03"},
        {kPidMaxApduLengthAccepted, -1, "22 05 C4"},
        {kPidApduTimeout, -1, "22 0B B8"},
        {kPidNumberOfApduRetries, -1, "21 01"},
        {kPidDeviceAddressBinding, -1, ""},
        {kPidActiveCovSubscriptions, -1, ""},
        {kPidSystemStatus, -1, "91 00"},
        {kPidPropertyList, 0, "21 17"},
        {kPidPropertyList, 1, "91 70"},
        {kPidPropertyList, 23, "91 98"},
        {kPidPropertyList, 24, "error 554"},
        {kPidObjectList, 0, "21 09"},
        {kPidObjectList, 1, "C4 02 00 00 4D"},
        {kPidObjectList, 2, "C4 00 00 00 01"},
        {kPidObjectList, 10, "error 554"},
        {kPidMaxMaster, -1, "error 544"},
        {kPidMaxInfoFrames, -1, "error 544"},
        {kPidStateText, -1, "error 544"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.property, c.index), c.value) << c.property << "[" << c.index << "]";
    std::string list = value(kPidPropertyList);
    EXPECT_EQ(list.substr(0, 5), "91 70");
    // Two octets each holds because every listed number is below 256; 371 would need three, but
    // Property_List leaves itself out.
    EXPECT_EQ(bactest::hex(list).size(), 46u) << "23 ENUMERATED of two octets";
    // An identifier takes five octets, or 15 characters with the spaces; the last one has no space
    // after it, hence 134.
    EXPECT_EQ(value(kPidObjectList).size(), 9u * 15 - 1) << "nine identifiers";
}

TEST_F(Device, TheWildcardNamesTheDeviceInAReadOnly) {
    uint32_t wildcard = makeObjectId(kObjectTypeDevice, kWildcardInstance);
    EXPECT_EQ(read(kPidObjectName, -1, wildcard), kResultOk);
    // 5000 is a valid timeout, so only the wildcard can be the reason for the refusal.
    EXPECT_EQ(write(kPidApduTimeout, kTagUnsigned, 5000, wildcard), kErrUnknownObject);
    EXPECT_EQ(read(kPidObjectName, -1, makeObjectId(kObjectTypeDevice, 78)), kErrUnknownObject);
}

// UTC_Offset and Local_Date/Local_Time describe one zone, the configured
// one, even when it changes after the engine started and whatever the
// process's own zone; a written offset stays until the process ends.
TEST_F(Device, TheClockPropertiesFollowTheConfiguredZone) {
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    ASSERT_EQ(setenv("TZ", "JST-9", 1), 0);
    tzset();
    g_timezone = -5 * 3600;
    EXPECT_EQ(value(kPidUtcOffset), "32 01 2C") << "300 minutes west";
    g_timezone = 3600;
    EXPECT_EQ(value(kPidUtcOffset), "31 C4") << "-60";
    for (int tries = 0; tries < 10; ++tries) {
        time_t now = static_cast<time_t>(platEpochSeconds());  // the code's clock, not time()'s coarser one
        time_t local = now + 3600;
        struct tm t {};
        gmtime_r(&local, &t);
        std::string time = value(kPidLocalTime);
        std::string date = value(kPidLocalDate);
        if (platEpochSeconds() != now) continue;
        char expected[64];
        std::snprintf(expected, sizeof expected, "B4 %02X %02X %02X 00", t.tm_hour, t.tm_min, t.tm_sec);
        EXPECT_EQ(time, expected);
        std::snprintf(expected, sizeof expected, "A4 %02X %02X %02X %02X", t.tm_year, t.tm_mon + 1, t.tm_mday,
                      t.tm_wday == 0 ? 7 : t.tm_wday);
        EXPECT_EQ(date, expected);
        break;
    }
    EXPECT_EQ(write(kPidUtcOffset, kTagSigned, 120), kResultOk);
    g_timezone = 0;
    EXPECT_EQ(value(kPidUtcOffset), "31 78") << "the written offset";
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(Device, Writes) {
    // One write sets two variables: apduTimeout in milliseconds and di.apdutimeout in seconds,
    // 255000 / 1000 = 255. One millisecond more is refused.
    EXPECT_EQ(write(kPidApduTimeout, kTagUnsigned, 255000), kResultOk);
    EXPECT_EQ(apduTimeout, 255000u);
    EXPECT_EQ(di.apdutimeout, 255);
    EXPECT_EQ(write(kPidApduTimeout, kTagUnsigned, 255001), kErrValueOutOfRange);
    EXPECT_EQ(write(kPidApduTimeout, kTagReal, 0), kErrInvalidDataType);
    EXPECT_EQ(write(kPidNumberOfApduRetries, kTagUnsigned, 10), kResultOk);
    EXPECT_EQ(write(kPidNumberOfApduRetries, kTagUnsigned, 11), kErrValueOutOfRange);
    EXPECT_EQ(write(kPidUtcOffset, kTagSigned, static_cast<uint32_t>(-1440)), kResultOk);
    EXPECT_EQ(value(kPidUtcOffset), "32 FA 60");
    EXPECT_EQ(write(kPidUtcOffset, kTagSigned, 1441), kErrValueOutOfRange);
    // 60 would be in range as a signed number, so this checks the type alone.
    EXPECT_EQ(write(kPidUtcOffset, kTagUnsigned, 60), kErrInvalidDataType);
    EXPECT_EQ(write(kPidObjectName, kTagCharString, 0), kErrWriteAccessDenied);
    EXPECT_EQ(write(kPidAll, kTagUnsigned, 0), kErrWriteAccessDenied);
    EXPECT_EQ(write(kPidMaxMaster, kTagUnsigned, 5), kErrUnknownProperty) << "over B/IP";
    EXPECT_EQ(write(kPidStateText, kTagUnsigned, 5), kErrUnknownProperty);
}

// After a change of its instance the device is that instance everywhere,
// its Object_List included.
TEST_F(Device, ObjectIdentifierWrite) {
    // Taken before the two refused writes, so before + 1 also shows that a refused write leaves
    // the revision unchanged.
    uint32_t before = fraGetDatabaseRevision();
    EXPECT_EQ(write(kPidObjectIdentifier, kTagObjectId, makeObjectId(kObjectTypeDevice, kWildcardInstance)),
              kErrValueOutOfRange);
    // The instance is acceptable here; the object type is what gets refused.
    EXPECT_EQ(write(kPidObjectIdentifier, kTagObjectId, makeObjectId(2, 1234)), kErrValueOutOfRange);
    EXPECT_EQ(write(kPidObjectIdentifier, kTagObjectId, makeObjectId(kObjectTypeDevice, 1234)), kResultOk);
    EXPECT_EQ(fraGetDatabaseRevision(), before + 1);
    uint32_t moved = makeObjectId(kObjectTypeDevice, 1234);
    EXPECT_EQ(read(kPidObjectIdentifier, -1, moved), kResultOk);
    EXPECT_EQ(v.value, moved);
    EXPECT_EQ(read(kPidObjectList, 1, moved), kResultOk);
    EXPECT_EQ(v.value, moved);
    EXPECT_EQ(read(kPidObjectName, -1, kDevice), kErrUnknownObject);
}

TEST_F(Device, MstpSettingsOnlyOverMstp) {
    request.peer.port = kPortMstp;
    EXPECT_EQ(write(kPidMaxMaster, kTagUnsigned, 127), kResultOk);
    EXPECT_EQ(write(kPidMaxMaster, kTagUnsigned, 128), kErrValueOutOfRange);
    EXPECT_EQ(write(kPidMaxInfoFrames, kTagUnsigned, 255), kResultOk);
    EXPECT_EQ(value(kPidMaxMaster), "21 7F");
    EXPECT_EQ(value(kPidMaxInfoFrames), "21 FF");
    // 0x01E0 is 480 octets, against 1476 (0x05C4) over B/IP.
    EXPECT_EQ(value(kPidMaxApduLengthAccepted), "22 01 E0");
}

// 93 points and the Device: the whole Object_List needs segmentation, its
// entries do not.
TEST(DeviceObjectList, NinetyFourEntries) {
    // The number of channels and the last argument of pointModel must both be 93.
    std::vector<std::string> channels;
    for (int i = 1; i <= 93; ++i)
        channels.push_back(qxtest::chn("P" + std::to_string(i), i, "ANALOG_VALUE", "VIRTUAL"));
    qxtest::PointFixture points(qxtest::orvCfgWith({qxtest::unit("VIRTUAL", channels)}),
                                qxtest::pointModel(0, 0, 0, 0, 93));
    bac_dev_instance = 77;
    bactest::startEngine();
    di.instance = 77;
    frPacket request;
    request.peer.port = kPortBip;
    frValue v;
    // Only the form of the request differs in these three reads: the whole array aborts, while the
    // count and a single entry succeed.
    EXPECT_EQ(ReadWriteOneProperty(&request, kDevice, kPidObjectList, -1, 0, &v, nullptr),
              kAbortSegmentationNotSupported);
    EXPECT_EQ(ReadWriteOneProperty(&request, kDevice, kPidObjectList, 0, 0, &v, nullptr), kResultOk);
    EXPECT_EQ(v.value, 94u);
    EXPECT_EQ(ReadWriteOneProperty(&request, kDevice, kPidObjectList, 94, 0, &v, nullptr), kResultOk);
    // The Device takes entry 1, so entry 94 is analog value 93.
    EXPECT_EQ(v.value, makeObjectId(2, 93));

    // Through ReadPropertyMultiple the whole request ends in an Abort.
    bactest::Peer peer;
    bactest::Bytes reply =
        bactest::exchange(peer, bactest::unicastFrame("01 04 00 05 07 0E 0C 02 00 00 4D 1E 09 4C 1F"));
    // After the link and network headers, 71 is an Abort sent by the server, 07 repeats the invoke
    // ID of the request, and 04 is the reason, segmentation not supported.
    EXPECT_EQ(bactest::toHex(reply), "81 0A 00 09 01 00 71 07 04");
    reply = bactest::exchange(peer, bactest::unicastFrame("01 04 00 05 08 0C 0C 02 00 00 4D 19 4C"));
    EXPECT_EQ(bactest::toHex(reply), "81 0A 00 09 01 00 71 08 04") << "ReadProperty too";
}

}  // namespace
