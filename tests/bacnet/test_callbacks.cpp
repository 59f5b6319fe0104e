// The engine's callbacks: the device record, date and time, the object
// list, Who-Has lookups, the database revision and the revision texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <string>

#include "../support/test_support.h"
#include "bacnet/engine.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "platform/platform.h"
#include "time/time_service.h"

namespace {

std::string ipText(uint32_t networkOrder) {
    char buf[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string str(const frCharString& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }

// The string must outlive the record.
frCharString cs(const char* text, size_t length) {
    frCharString s;
    s.text = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    s.length = static_cast<uint32_t>(length);
    return s;
}
frCharString cs(const char* text) { return cs(text, std::strlen(text)); }
frCharString cs(const std::string& text) { return cs(text.data(), text.size()); }

// A main configuration in memory with three points.
class Callbacks : public ::testing::Test {
protected:
    // Builds the document, the point table from its elements and the settings, and reads the
    // device record last so that it sees them all. deviceName and extraKeys go into the text here,
    // so a test that changes them must rebuild the document.
    void SetUp() override {
        // The netmask here differs from the bacnetNetmask set below, which lets the tests tell
        // which of the two was used.
        cfgText = "<orv_cfg instance=\"1000\" name=\"" + deviceName +
                  "\">\n"
                  "\t<netmask>255.255.0.0</netmask>\n" +
                  extraKeys +
                  "\t<unit_cfg type=\"PLATFORM\">\n"
                  "\t\t<chn_cfg name=\"UI1\" instance=\"1\"/>\n"
                  "\t\t<chn_cfg name=\"Plant\" instance=\"2\"/>\n"
                  "\t\t<chn_cfg name=\"" +
                  std::string(120, 'n') +
                  "\" instance=\"3\"/>\n"
                  "\t</unit_cfg>\n</orv_cfg>\n";
        cfg = new Document(DOC_FILE, "orv_cfg.xml");
        ASSERT_NE(cfg->parseData(cfgText.c_str(), static_cast<int>(cfgText.size())), nullptr);
        std::vector<Element*> units, chns;
        cfg->m_root->getChildren(units, "unit_cfg");
        units[0]->getChildren(chns, "chn_cfg");
        // Sized before the loop because obj_data keeps pointers to these elements; a later resize
        // could move them.
        points.resize(3);
        obj_data.clear();
        obj_ele.clear();
        obj_name_map.clear();
        obj_id_map.clear();
        // Analog input, analog value and binary value. The identifier is the type shifted by 22
        // bits plus the instance, so type 5, instance 3 is 0x01400003.
        const uint32_t types[3] = {0, 2, 5};
        for (int i = 0; i < 3; ++i) {
            points[i].bac_type = static_cast<int32_t>(types[i]);
            points[i].instance = i + 1;
            points[i].obj_id = makeObjectId(types[i], static_cast<uint32_t>(i + 1));
            // Position i must mean the same point in obj_data, obj_ele and both maps.
            obj_data.push_back(&points[i]);
            obj_ele.push_back(chns[i]);
            obj_name_map[chns[i]->getAttrText("name")] = i;
            obj_id_map[points[i].obj_id] = i;
        }
        publishPointTable();
        bac_dev_instance = 1000;
        bacnetIP = "192.168.1.10";
        bacnetNetmask = "255.255.255.0";
        bacnetPort = "0xBAC0";
        g_timezone = 0;
        fill();
    }
    // Undoes SetUp in the shared globals. The tables are emptied before cfg is deleted because
    // obj_ele holds pointers into that document.
    void TearDown() override {
        client_obj = nullptr;
        client_obj_qty = 0;
        obj_data.clear();
        obj_ele.clear();
        obj_name_map.clear();
        obj_id_map.clear();
        delete cfg;
        cfg = nullptr;
        g_timezone = 0;
    }
    // Reads the device record again from the current settings; tests call it after changing one.
    // The capture keeps the printed line for comparison.
    void fill() {
        testing::internal::CaptureStdout();
        fraGetDeviceInfo(&di);
        printed = testing::internal::GetCapturedStdout();
    }
    std::string deviceName = "Plant room";
    std::string extraKeys = "\t<bac_bbmd_ip>10.0.0.1</bac_bbmd_ip>\n\t<bac_ttl>60</bac_ttl>\n";
    std::string cfgText;
    std::string printed;
    std::vector<obj_data_t> points;
};

TEST_F(Callbacks, DeviceRecord) {
    EXPECT_EQ(di.instance, 1000u);
    EXPECT_EQ(ipText(di.ipaddress), "192.168.1.10");
    EXPECT_EQ(ipText(di.broadcast), "192.168.1.255");
    EXPECT_EQ(di.udpport, 47808) << "the port text is read in base 0";
    EXPECT_EQ(ipText(di.bbmd), "10.0.0.1");
    EXPECT_EQ(di.bbmdttl, 60u);
    EXPECT_EQ(di.apduretries, 1);
    EXPECT_EQ(di.apdutimeout, 3);
    EXPECT_EQ(apduTimeout, 3000);
    EXPECT_EQ(di.systemstatus, 0);
    EXPECT_EQ(di.password[0], 0) << "no device password";
    // One bit per object type, highest bit first: FC is types 0 to 5, and 80 in the second octet
    // is type 8, Device. The table holds just types 0, 2 and 5, so the bits are not a list of the
    // configured points.
    const uint8_t types[7] = {0xFC, 0x80, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(di.objecttypes, types, 7), 0);
    EXPECT_EQ(str(*di.devicename), "Plant room");
    EXPECT_EQ(str(*di.vendorname), "Brevant, Inc.");
    EXPECT_EQ(str(*di.modelname), "Quarvex");
    EXPECT_EQ(str(*di.description), "BAcnet controller");
    EXPECT_EQ(di.devicename->charset, 0);
    EXPECT_EQ(printed, "BACnet using 192.168.1.10\n");
}

TEST_F(Callbacks, BadAddressesCountAsZero) {
    // A mask of three parts reads as 0, which makes the whole address host bits.
    bacnetNetmask = "255.255.255";
    fill();
    EXPECT_EQ(ipText(di.broadcast), "255.255.255.255");
    // A bad address reads as 0 and leaves just the host bits of the mask.
    bacnetIP = "host";
    bacnetNetmask = "255.0.0.0";
    fill();
    EXPECT_EQ(di.ipaddress, 0u);
    EXPECT_EQ(ipText(di.broadcast), "0.255.255.255");
    // Without -bac_mask the configuration's netmask is used.
    bacnetIP = "10.1.2.3";
    bacnetNetmask.clear();
    fill();
    EXPECT_EQ(ipText(di.broadcast), "10.1.255.255");
}

TEST_F(Callbacks, MissingSettings) {
    delete cfg;
    // Text that is no address gives BBMD 0, and the absent bac_ttl gives a time to live of 0.
    extraKeys = "\t<bac_bbmd_ip>none</bac_bbmd_ip>\n";
    deviceName = std::string(70, 'd');
    cfgText = "<orv_cfg name=\"" + deviceName + "\">" + extraKeys + "</orv_cfg>";
    cfg = new Document(DOC_FILE, "orv_cfg.xml");
    cfg->parseData(cfgText.c_str(), static_cast<int>(cfgText.size()));
    fill();
    EXPECT_EQ(di.bbmd, 0u);
    EXPECT_EQ(di.bbmdttl, 0u);
    EXPECT_EQ(str(*di.devicename), std::string(63, 'd')) << "cut to 63";
    // With no name attribute the device name becomes empty rather than keeping the earlier one.
    cfgText = "<orv_cfg/>";
    cfg->parseData(cfgText.c_str(), static_cast<int>(cfgText.size()));
    fill();
    EXPECT_EQ(di.devicename->length, 0u);
}

// The configured time zone is east-positive; BACnet's UTC offset is the
// minutes west of UTC of standard time, daylight saving not added.
TEST_F(Callbacks, UtcOffsetIsWestPositiveStandardTime) {
    struct Case {
        int32_t timezone;
        int16_t bacnet;
    };
    // Seconds east become minutes west: 19800 / 60 = 330, negated to -330.
    for (auto c : {Case{19800, -330}, Case{-18000, 300}, Case{3600, -60}, Case{0, 0}}) {
        g_timezone = c.timezone;
        fill();
        EXPECT_EQ(di.utcoffset, c.bacnet) << c.timezone;
        frTimeDate td;
        fraGetTimeDate(&td);
        EXPECT_EQ(td.utcoffset, c.bacnet) << "whatever the daylight-saving flag (" << int(td.dst) << ")";
    }
}

// The local time of the configured zone (here UTC-5 without daylight
// saving), not the process's.
TEST_F(Callbacks, TimeDateIsTheConfiguredZonesLocalTime) {
    g_timezone = -5 * 3600;
    // The expected time and the callback's are read one after the other, so a second may pass
    // between them; such a try is repeated, up to ten times.
    for (int tries = 0; tries < 10; ++tries) {
        time_t now = static_cast<time_t>(platEpochSeconds());  // the code's clock, not time()'s coarser one
        time_t local = now - 5 * 3600;
        struct tm t {};
        // gmtime_r on a time already shifted by five hours gives the zone's calendar fields
        // without using the process's time zone.
        gmtime_r(&local, &t);
        frTimeDate td;
        EXPECT_EQ(fraGetTimeDate(&td), 1);
        if (td.second != t.tm_sec) continue;  // a second boundary in between
        EXPECT_EQ(td.year, t.tm_year + 1900);
        EXPECT_EQ(td.month, t.tm_mon + 1);
        EXPECT_EQ(td.day, t.tm_mday);
        EXPECT_EQ(td.weekday, t.tm_wday == 0 ? 7 : t.tm_wday) << "Monday 1 .. Sunday 7";
        EXPECT_EQ(td.hour, t.tm_hour);
        EXPECT_EQ(td.minute, t.tm_min);
        EXPECT_EQ(td.hundredths, 0);
        EXPECT_EQ(td.dst, 0);
        EXPECT_EQ(td.utcoffset, 300);
        return;
    }
    FAIL() << "the clock kept crossing seconds";
}

// Positions count from 1 with the device first, so three points make four objects and the point at
// table index i stands at i + 2. Position 0 and the one past the end give 0.
TEST_F(Callbacks, ObjectList) {
    EXPECT_EQ(fraGetNumberOfObjects(), 4u);
    EXPECT_EQ(fraGetObjectAt(1), makeObjectId(8, 1000));
    EXPECT_EQ(fraGetObjectAt(2), makeObjectId(0, 1));
    EXPECT_EQ(fraGetObjectAt(4), makeObjectId(5, 3));
    EXPECT_EQ(fraGetObjectAt(5), 0u);
    EXPECT_EQ(fraGetObjectAt(0), 0u);
}

TEST_F(Callbacks, WhoHasLookups) {
    struct Case {
        const char* what;
        bool byName;
        uint32_t objid;
        std::string name;
        bool found;
        uint32_t id;
        std::string answered;
    };
    // The third point's name is the 120 letters; the ten digits lie past the part looked up, yet
    // the answer carries all 130 characters as asked.
    const std::string longName = std::string(120, 'n') + "0123456789";
    // The name with a NUL is five characters long, so the lookup must go by length: read as a C
    // string it would match UI1.
    const Case cases[] = {
        {"a point by name", true, 0, "UI1", true, makeObjectId(0, 1), "UI1"},
        {"the device by name", true, 0, "Plant room", true, makeObjectId(8, 1000), "Plant room"},
        {"an unknown name", true, 0, "Nothing", false, 0, ""},
        {"a name with a NUL in it", true, 0, std::string("UI1\0x", 5), false, 0, ""},
        {"130 characters look up their first 120", true, 0, longName, true, makeObjectId(5, 3), longName},
        {"a point by identifier", false, makeObjectId(2, 2), "", true, makeObjectId(2, 2), "Plant"},
        {"the device by identifier", false, makeObjectId(8, 1000), "", true, makeObjectId(8, 1000), "Plant room"},
        {"an unknown identifier", false, makeObjectId(1, 9), "", false, 0, ""},
    };
    for (const auto& c : cases) {
        frCharString name = cs(c.name);
        char storage[121];
        uint32_t id = 0;
        frCharString answered;
        bool found = frWhoHasLookup(c.byName, c.objid, c.byName ? &name : nullptr, &id, &answered, storage);
        EXPECT_EQ(found, c.found) << c.what;
        if (!found) continue;
        EXPECT_EQ(id, c.id) << c.what;
        EXPECT_EQ(str(answered), c.answered) << c.what;
    }
    // A point's name comes first, even when the device has the same name.
    deviceName = "Plant";
    // SetUp writes deviceName into the document, so the fixture is torn down and built again by
    // hand; the framework's own TearDown then clears the second build.
    TearDown();
    SetUp();
    frCharString plant = cs("Plant");
    char buf[121];
    uint32_t found = 0;
    frCharString as;
    ASSERT_TRUE(frWhoHasLookup(true, 0, &plant, &found, &as, buf));
    EXPECT_EQ(found, makeObjectId(2, 2));

    // The text alone would match the first point, so the refusal comes from the character set.
    frCharString other = cs("UI1");
    other.charset = 4;
    char storage[121];
    uint32_t id;
    frCharString answered;
    EXPECT_FALSE(frWhoHasLookup(true, 0, &other, &id, &answered, storage)) << "character set 4";
}

TEST_F(Callbacks, DatabaseRevisionAndCapabilities) {
    // Later values are compared with this one, so the test does not depend on earlier increments.
    // An increment adds one and returns the new revision.
    uint32_t start = fraGetDatabaseRevision();
    fraIncrementDatabaseRevision();
    EXPECT_EQ(fraIncrementDatabaseRevision(), start + 2);
    EXPECT_EQ(fraGetDatabaseRevision(), start + 2);
    EXPECT_EQ(fraCanDoCOV(), 1);
    EXPECT_EQ(fraCanDoRWPM(), 1);
    EXPECT_EQ(fraCanDoAlarms(), 0);
    EXPECT_EQ(fraCanDoFiles(), 0);
    // Starts non-zero to show that a refused read sets the count to 0.
    uint32_t count = 100;
    uint8_t eof = 0, buf[4];
    EXPECT_EQ(fraAtomicReadFile(1, 0, &count, buf, &eof), kErrUnknownObject) << "no File objects";
    EXPECT_EQ(count, 0u);
    int32_t position = 0;
    EXPECT_EQ(fraAtomicWriteFile(1, &position, sizeof buf, buf), kErrUnknownObject);
}

// With no device password, a missing or empty one passes and "abc" is refused. With one set, the
// comparison ignores case (abc matches ABC) but not length (abcd fails), and a missing one is
// refused.
TEST_F(Callbacks, ReinitPasswordRule) {
    frCharString any = cs("abc");
    frCharString empty = cs("");
    EXPECT_EQ(fraReinitDevice(1, nullptr), 0);
    EXPECT_EQ(fraReinitDevice(1, &empty), 0);
    EXPECT_EQ(fraReinitDevice(1, &any), -1);
    std::strcpy(di.password, "ABC");
    EXPECT_EQ(fraReinitDevice(0, &any), 0);
    EXPECT_EQ(fraReinitDevice(0, nullptr), -1);
    frCharString longer = cs("abcd");
    EXPECT_EQ(fraReinitDevice(0, &longer), -1);
    // di is shared by the whole program, so the password must not stay for later tests.
    di.password[0] = 0;
}

// ---------------------------------------------------------------------------
// Revision texts from the build description

struct RevisionCase {
    const char* what;
    const char* file;  // null: no file
    const char* firmware;
    const char* application;
};

TEST(Revisions, FromTheBuildDescription) {
    platformRevision = "3.1.4";
    const std::string line63 = "rev=" + std::string(59, '9');
    // The firmware revision is the text after the first = of the second line, or of a lone first
    // line; without one it is platformRevision. bacnet_revision depends on whether the file
    // exists: even an empty one gives 1.0.2, none gives 1.2.28.
    const RevisionCase cases[] = {
        {"second line", "name=Quarvex\nrev=2.1.7\n", "2.1.7", "1.0.2"},
        {"no final newline keeps the last character", "name=Quarvex\nrev=2.1.7", "2.1.7", "1.0.2"},
        {"carriage return and line feed", "name=Quarvex\r\nrev=2.1.7\r\n", "2.1.7", "1.0.2"},
        {"one line", "rev=4.0\n", "4.0", "1.0.2"},
        {"only the first = splits", "a\nrev=1=2\n", "1=2", "1.0.2"},
        {"no = gives the platform revision", "a\n2.1.7\n", "3.1.4", "1.0.2"},
        {"an empty file", "", "3.1.4", "1.0.2"},
        {"no file", nullptr, "3.1.4", "1.2.28"},
    };
    qxtest::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir / "build.app";
        // The cases share one path; without this the case with no file would read the file of the
        // case before.
        std::remove(path.c_str());
        if (c.file) qxtest::writeFile(path, c.file);
        frSetRevisions(path.c_str());
        EXPECT_STREQ(revision_string, c.firmware) << c.what;
        EXPECT_STREQ(bacnet_revision, c.application) << c.what;
    }
    // The line is kept to 63 characters.
    qxtest::writeFile(dir / "build.app", "x\n" + line63 + "123\n");
    // The second line has 66 characters; cutting it at 63 drops 123 and leaves the 59 nines after
    // rev=.
    frSetRevisions((dir / "build.app").c_str());
    EXPECT_EQ(std::string(revision_string), std::string(59, '9'));
}

}  // namespace
