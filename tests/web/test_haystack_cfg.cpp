// haystack_cfg.xml made from the sample's tag document and channels, read
// back through rdom: the exact document, the wire-sheet types, a count
// mismatch that keeps the old document, unknown types, and the ERROR
// lines of failed rebuilds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "web/web.h"
#include "web_fixture.h"
#include "web_process.h"

namespace {

using qxweb::rdom;

// The folder path ends in a slash, since sample() appends the file name directly.
const char kSample[] = QX_SOURCE_DIR "/samples/platforms/2.4.1-OV-1000/";
const char kReadAll[] = "<rdom fcn=\"gete\" doc=\"haystack_cfg.xml\" path=\"/\" mode=\"R\"/>";
const char kNotOpen[] = "<rdom rsp=\"nak\">document not open</rdom>";

std::string sample(const char* name) { return qxtest::readFile(std::string(kSample) + name); }

std::string ack(const std::string& body) { return "<rdom rsp=\"ack\">" + body + "</rdom>"; }

// The controller on the sample's orv_cfg.xml (or a changed copy) and its
// tag document; haystackCfg is built by the test.
class Haystack : public testing::Test {
protected:
    void SetUp() override { start(sample("orv_cfg.xml")); }
    void TearDown() override {
        forgetHaystack();
        m_ctl.reset();
    }
    // Both documents go before the controller they were made under. The controller is then reset
    // explicitly, because assigning the result of make_unique alone would construct the new one
    // while the old one still existed. Tests may call this again after SetUp to begin afresh with
    // another configuration.
    void start(const std::string& orvCfg) {
        forgetHaystack();
        m_ctl.reset();
        m_ctl = std::make_unique<qxweb::Controller>(orvCfg);
        useTags(sample("haystack_tags.xml"));
    }
    // Replaces the tag document. It is written to the controller's folder and loaded from there by
    // path, then put on the document list so that rdom requests can address it by name.
    // haystackCfg is left alone, so a test sees the new tags only after calling
    // createHaystackCfg().
    void useTags(const std::string& tags) {
        delete haystackTags;
        qxtest::writeFile(m_ctl->cfgPath("haystack_tags.xml"), tags);
        haystackTags = new Document(m_ctl->cfgPath("haystack_tags.xml").c_str());
        ASSERT_TRUE(haystackTags->m_valid);
        haystackTags->addToList();
    }
    // Setting the pointers to null makes a second call harmless, as happens when start() runs
    // again or TearDown follows it. Deleting null does nothing.
    static void forgetHaystack() {
        delete haystackCfg;
        haystackCfg = nullptr;
        delete haystackTags;
        haystackTags = nullptr;
    }
    // The point of the built document at a channel index, compact.
    std::string point(int i) {
        // Points stand in channel order and count from 0, so in the sample index 0 is RoomTemp and
        // index 15 is NightSetback.
        return rdom("<rdom fcn=\"gete\" doc=\"haystack_cfg.xml\" path=\"point[" + std::to_string(i) +
                    "]\" mode=\"R\"/>");
    }
    std::unique_ptr<qxweb::Controller> m_ctl;
};

// Generated from the sample's inputs by an independent script.
const char kSampleDocument[] =
    "<haystack_cfg><modified>1</modified><equip><site_name>Demo Building</site_name><equip_name>AHU-1</equip_name>"
    "<dis>Air handling unit 1</dis><tag><ahu/><equip/></tag></equip>"
    "<point><name>RoomTemp</name><dis>Room temperature</dis><kind>Number</kind><unit>DEGREES_CELSIUS</unit>"
    "<type>sensor</type><tag><zone/><air/><temp/><sensor/></tag></point>"
    "<point><name>SupplyAirTemp</name><dis>Supply air temperature</dis><kind>Number</kind>"
    "<unit>DEGREES_CELSIUS</unit><type>sensor</type><tag><discharge/><air/><temp/><sensor/></tag></point>"
    "<point><name>DuctPressure</name><dis>Supply duct static pressure</dis><kind>Number</kind><unit>PASCALS</unit>"
    "<type>sensor</type><tag><discharge/><air/><pressure/><sensor/></tag></point>"
    "<point><name>EnergyMeter</name><dis>Heating energy meter</dis><kind>Number</kind><unit>KILOWATT_HOURS</unit>"
    "<type>sensor</type><tag><elec/><energy/><sensor/></tag></point>"
    "<point><name>FanStatus</name><dis>Supply fan running</dis><kind>Bool</kind><unit>NO_UNITS</unit>"
    "<type>sensor</type><tag><fan/><run/><sensor/></tag></point>"
    "<point><name>FilterAlarm</name><dis>Filter dirty alarm</dis><kind>Bool</kind><unit>NO_UNITS</unit>"
    "<type>sensor</type><tag><filter/><alarm/></tag></point>"
    "<point><name>HeatingValve</name><dis>Heating valve command</dis><kind>Number</kind><unit>PERCENT</unit>"
    "<type>cmd</type><tag><heating/><valve/><cmd/></tag></point>"
    "<point><name>DamperPosition</name><dis>Outside air damper command</dis><kind>Number</kind><unit>PERCENT</unit>"
    "<type>cmd</type><tag><outside/><damper/><cmd/></tag></point>"
    "<point><name>SupplyFan</name><dis>Supply fan start</dis><kind>Bool</kind><unit>NO_UNITS</unit>"
    "<type>cmd</type><tag><discharge/><fan/><cmd/></tag></point>"
    "<point><name>ExhaustFan</name><dis>Exhaust fan start</dis><kind>Bool</kind><unit>NO_UNITS</unit>"
    "<type>cmd</type><tag><exhaust/><fan/><cmd/></tag></point>"
    "<point><name>RoomSetpoint</name><dis>Room temperature setpoint</dis><kind>Number</kind>"
    "<unit>DEGREES_CELSIUS</unit><type>sp</type><tag><zone/><air/><temp/><sp/></tag></point>"
    "<point><name>OccupiedMode</name><dis>Occupied mode</dis><kind>Bool</kind><unit>NO_UNITS</unit>"
    "<type>sp</type><tag><occupied/></tag></point>"
    "<point><name>CO2Level</name><dis>Room CO2 level</dis><kind>Number</kind><unit>PARTS_PER_MILLION</unit>"
    "<type>sp</type><tag><zone/><co2/></tag></point>"
    "<point><name>OutsideAirTemp</name><dis>Outside air temperature</dis><kind>Number</kind>"
    "<unit>DEGREES_CELSIUS</unit><type>sp</type><tag><outside/><air/><temp/></tag></point>"
    "<point><name>HeatingDemand</name><dis>Heating demand</dis><kind>Number</kind><unit>PERCENT</unit>"
    "<type>sp</type><tag><heating/></tag></point>"
    "<point><name>NightSetback</name><dis>Night setback active</dis><kind>Bool</kind><unit>NO_UNITS</unit>"
    "<type>sp</type><tag><unocc/></tag></point></haystack_cfg>";

TEST_F(Haystack, TheSampleGivesItsExactDocument) {
    Document* doc = createHaystackCfg();
    ASSERT_NE(doc, nullptr);
    // The returned pointer is the global itself, so the caller gets no document of its own to
    // free.
    EXPECT_EQ(doc, haystackCfg);
    EXPECT_EQ(doc->m_name, "haystack_cfg.xml");
    EXPECT_EQ(doc->m_type, DOC_FILE);
    EXPECT_EQ(doc->m_dir, platformPath);
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));

    // A rebuild replaces the document as a whole and lists it once.
    ASSERT_NE(createHaystackCfg(), nullptr);
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));
    int listed = 0;
    // Each comparison adds 1 or 0. A rebuild that left the previous document on the list would
    // make the count 2.
    for (Document* d : Document::m_doc_list) listed += d->m_name == "haystack_cfg.xml";
    EXPECT_EQ(listed, 1);
}

TEST_F(Haystack, WithoutATagDocumentNothingChanges) {
    Document* before = createHaystackCfg();
    ASSERT_NE(before, nullptr);
    // The tag document is put aside, not deleted. It is still listed and valid, and goes back into
    // the global afterwards so that TearDown can free it.
    Document* tags = haystackTags;
    haystackTags = nullptr;
    EXPECT_EQ(createHaystackCfg(), nullptr);
    haystackTags = tags;
    EXPECT_EQ(haystackCfg, before);
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));
}

// Outputs and virtual points read "sensor" while the wire sheet drives
// them and their own word again once it lets go; inputs always "sensor".
TEST_F(Haystack, TheWireSheetTurnsCommandsAndSetpointsIntoSensors) {
    const char* const kTypeOf[] = {"RoomTemp", "HeatingValve", "RoomSetpoint"};
    const int kIndex[] = {0, 6, 10};
    const char* const kFree[] = {"sensor", "cmd", "sp"};
    platform->haystack = 1;
    g_haystack_rebuild = createHaystackCfg;  // as start-up installs it
    ASSERT_NE(createHaystackCfg(), nullptr);
    for (int control : {1, 0}) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(clientSetWireSheetCtl(kIndex[k], control), 0);
        for (int k = 0; k < 3; ++k) {
            std::string type = control ? "sensor" : kFree[k];
            EXPECT_NE(point(kIndex[k]).find("<type>" + type + "</type>"), std::string::npos)
                << kTypeOf[k] << " under control " << control << ": " << point(kIndex[k]);
        }
    }
    g_haystack_rebuild = nullptr;
    platform->haystack = 0;
}

// One point too few or too many: no rebuild, and the previous document
// stays listed and readable.
TEST_F(Haystack, ACountMismatchKeepsTheOldDocument) {
    const char kAck[] = "<rdom rsp=\"ack\"/>";
    const char kAddPoint[] = "<rdom fcn=\"addc\" doc=\"haystack_tags.xml\" path=\"/\" name=\"point\"/>";
    Document* before = createHaystackCfg();
    ASSERT_NE(before, nullptr);
    // Index 15 is the last of the sixteen points, NightSetback. The built document must still show
    // it below, which it can only do if it does not depend on the tag document after the build.
    ASSERT_EQ(rdom("<rdom fcn=\"dele\" doc=\"haystack_tags.xml\" path=\"point[15]\"/>"), kAck);
    EXPECT_EQ(createHaystackCfg(), nullptr) << "15 points for 16 channels";
    EXPECT_EQ(haystackCfg, before);
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));
    // Two additions take the count from 15 to 17, passing over the matching 16, so the second
    // refusal is for one point too many.
    ASSERT_EQ(rdom(kAddPoint), kAck);
    ASSERT_EQ(rdom(kAddPoint), kAck);
    EXPECT_EQ(createHaystackCfg(), nullptr) << "17 points for 16 channels";
    EXPECT_EQ(haystackCfg, before);
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));
}

// The sample's orv_cfg.xml with the bac_type or chn_type line of the
// DuctPressure channel replaced.
std::string withDuctPressure(const std::string& line, const std::string& replacement) {
    std::string text = sample("orv_cfg.xml");
    size_t at = text.find(line, text.find("name=\"DuctPressure\""));
    return text.replace(at, line.size(), replacement);
}

// A channel whose bac_type or chn_type begins with no known letter (or has
// none) leaves no document on the list until a rebuild succeeds.
TEST_F(Haystack, UnknownTypesLeaveNoListedDocument) {
    const std::string kBac = "<bac_type>ANALOG_INPUT</bac_type>", kChn = "<chn_type>INPUT_10A</chn_type>";
    const char kBacMessage[] = "createHaystackCfg(): Unknown 'bac_type'\n";
    const char kChnMessage[] = "createHaystackCfg(): Unknown 'chn_type'\n";
    struct Row {
        std::string line, replacement;
        const char* message;
    } rows[] = {
        {kBac, "<bac_type>MULTI_STATE_INPUT</bac_type>", kBacMessage},
        {kBac, "<bac_type>analog_input</bac_type>", kBacMessage},
        {kBac, "<bac_type></bac_type>", kBacMessage},
        {kBac, "", kBacMessage},
        {kChn, "<chn_type>XINPUT</chn_type>", kChnMessage},
        {kChn, "<chn_type/>", kChnMessage},
        {kChn, "", kChnMessage},
        {kBac + "\n\t\t\t" + kChn, "<bac_type>X</bac_type><chn_type>X</chn_type>", kBacMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.replacement);
        start(withDuctPressure(row.line, row.replacement));
        testing::internal::CaptureStderr();
        EXPECT_EQ(createHaystackCfg(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        EXPECT_EQ(rdom(kReadAll), kNotOpen);
        EXPECT_EQ(Document::getOpen("haystack_cfg.xml"), nullptr);
        EXPECT_EQ(haystackCfg, nullptr) << "no partly built document is kept";
    }
    // Once the channel is fixed through rdom, the next rebuild lists the
    // document again.
    const char kAck[] = "<rdom rsp=\"ack\"/>";
    ASSERT_EQ(rdom("<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>"), kAck);
    ASSERT_EQ(
        rdom("<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[2]/bac_type\">ANALOG_INPUT</rdom>"),
        kAck);
    ASSERT_EQ(rdom("<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[2]/chn_type\">INPUT_10A</rdom>"),
              kAck);
    ASSERT_NE(createHaystackCfg(), nullptr);
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));
}

// A failed rebuild says why in one ERROR line; the same reason again (the
// scan may ask for a rebuild every time) writes nothing until a rebuild
// succeeds or the reason changes.
TEST_F(Haystack, AFailedRebuildSaysWhyOnce) {
    const char kAck[] = "<rdom rsp=\"ack\"/>";
    const std::string kLine = "Unable to create haystack_cfg.xml virtual file: ";
    const std::string kBacType =
        kLine + "point 2 \"DuctPressure\": bac_type \"MULTI_STATE_VALUE\" has no Haystack kind\n";
    const std::string kCount = kLine + "haystack_tags.xml has 15 points for 16 channels\n";
    const std::string kSetType = "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[2]/bac_type\">";
    ASSERT_NE(createHaystackCfg(), nullptr);
    ASSERT_EQ(rdom("<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>"), kAck);
    ASSERT_EQ(rdom(kSetType + "MULTI_STATE_VALUE</rdom>"), kAck);
    // Each step: how many rebuilds, and what they log together.
    auto rebuilds = [](int n) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < n; ++i) createHaystackCfg();
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(rebuilds(3), kBacType) << "a good document, then a channel it cannot show";
    EXPECT_EQ(haystackCfg, nullptr);
    EXPECT_EQ(rdom(kReadAll), kNotOpen);
    ASSERT_EQ(rdom("<rdom fcn=\"dele\" doc=\"haystack_tags.xml\" path=\"point[15]\"/>"), kAck);
    EXPECT_EQ(rebuilds(2), kCount) << "another reason";
    useTags(sample("haystack_tags.xml"));
    EXPECT_EQ(rebuilds(1), kBacType) << "the first reason again";
    ASSERT_EQ(rdom(kSetType + "ANALOG_INPUT</rdom>"), kAck);
    EXPECT_EQ(rebuilds(1), "") << "mended";
    EXPECT_EQ(rdom(kReadAll), ack(kSampleDocument));
    ASSERT_EQ(rdom(kSetType + "MULTI_STATE_VALUE</rdom>"), kAck);
    EXPECT_EQ(rebuilds(2), kBacType) << "after a success the same reason is news";
}

// Copied tags keep the names, texts and order of their children; missing
// texts and a missing equip give elements without text.
TEST_F(Haystack, TagsAreCopiedInOrderAndMissingTextsStayEmpty) {
    // The root has an arbitrary name, and the children stand in an order that sorting would change
    // (z before a). The first point has two tag elements and the second has nothing in it.
    std::string tags =
        "<any_root><point><name>First</name><tag><siteRef>@s1</siteRef><curVal/><b>2</b></tag>"
        "<tag><z>last</z><a>first</a></tag></point><point/>";
    // The loop adds points 2 to 15, making sixteen with the two above. With another count the
    // build would be refused before any copying could be checked.
    for (int i = 2; i < 16; ++i) tags += "<point><name>P" + std::to_string(i) + "</name></point>";
    useTags(tags + "</any_root>");
    ASSERT_NE(createHaystackCfg(), nullptr);
    // Without an equip in the tags, its three text elements are still there but empty, and no tag
    // element is made up.
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"haystack_cfg.xml\" path=\"equip\" mode=\"R\"/>"),
              ack("<equip><site_name/><equip_name/><dis/></equip>"));
    // The tags given here hold no dis, kind, unit or type, so those texts come from the channel.
    // The name comes from the tag document, which is why it reads First and not RoomTemp. Both tag
    // elements are kept apart, not merged.
    EXPECT_EQ(point(0), ack("<point><name>First</name><dis>Room temperature</dis><kind>Number</kind>"
                            "<unit>DEGREES_CELSIUS</unit><type>sensor</type><tag><siteRef>@s1</siteRef><curVal/>"
                            "<b>2</b></tag><tag><z>last</z><a>first</a></tag></point>"));
    // The empty point gets an empty name, not the channel's own name, and no tag element.
    EXPECT_EQ(point(1), ack("<point><name/><dis>Supply air temperature</dis><kind>Number</kind>"
                            "<unit>DEGREES_CELSIUS</unit><type>sensor</type></point>"));
}

// The program on the sample folder serves the document over HTTP and
// rebuilds it when the pages ask for it (sys cfg_changed 8); a tag
// document that no longer fits keeps the last one.
TEST(HaystackProgram, ThePagesReadTheDocumentAndAskForRebuilds) {
    // The program runs in a copy of the sample, so the changed configuration and the stop file
    // stay out of the source folder.
    qxtest::TempDir dir;
    qxtest::copySample(dir);
    std::string build = dir / (std::string("platforms/") + qxtest::kSampleBuild + "/");
    std::string cfg = qxtest::readFile(build + "orv_cfg.xml");
    // The searched text is 16 characters long and its replacement has the same length, so just the
    // digit changes from 1 to 0.
    qxtest::writeFile(build + "orv_cfg.xml", cfg.replace(cfg.find("<enable_sedona>1"), 16, "<enable_sedona>0"));
    int webPort = qxtest::freePort();
    qxtest::Process program(
        {QX_QUARVEX_BIN, std::string("-build=") + qxtest::kSampleBuild, "-no_browser",
         "-web_port=" + std::to_string(webPort), "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())},
        dir.path());
    // The web server is not asked anything until the main loop is reported, with up to 20 seconds
    // allowed for the start.
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return program.out().find("Entering main loop\n") != std::string::npos; }))
        << program.out();
    // Sends one request as the body of an HTTP post and returns the body of the answer.
    // --data-binary keeps the body as it is, where plain data would lose line breaks if read from
    // a file.
    auto post = [&](const std::string& body) {
        return qxweb::curl(
                   {"-u", "admin:quarvex", "--data-binary", body, "http://127.0.0.1:" + std::to_string(webPort) + "/"})
            .body;
    };
    const std::string kAck = "<rdom rsp=\"ack\"/>";
    const std::string kRebuild = "<rdom fcn=\"set\" doc=\"sys\" path=\"cfg_changed\">8</rdom>";
    EXPECT_EQ(post(kReadAll), ack(kSampleDocument));

    ASSERT_EQ(post("<rdom fcn=\"mode\" doc=\"haystack_tags.xml\" mode=\"W\"/>"), kAck);
    ASSERT_EQ(post("<rdom fcn=\"set\" doc=\"haystack_tags.xml\" path=\"point[0]/name\">ZoneTemp</rdom>"), kAck);
    // The acknowledgement confirms the request, not a finished rebuild, so the new name is polled
    // for up to 5 seconds.
    ASSERT_EQ(post(kRebuild), kAck);
    EXPECT_TRUE(
        qxtest::waitFor(5000, [&] { return post(kReadAll).find("<name>ZoneTemp</name>") != std::string::npos; }));

    // Removing a point leaves 15 for 16 channels, so the rebuild asked for next must fail. The new
    // name Other is a marker: it would replace ZoneTemp in the served document if a rebuild went
    // through all the same.
    ASSERT_EQ(post("<rdom fcn=\"dele\" doc=\"haystack_tags.xml\" path=\"point[15]\"/>"), kAck);
    ASSERT_EQ(post("<rdom fcn=\"set\" doc=\"haystack_tags.xml\" path=\"point[0]/name\">Other</rdom>"), kAck);
    ASSERT_EQ(post(kRebuild), kAck);
    // Here nothing is expected to change, so there is no condition to poll for. The fixed second
    // gives the program time to act on the request before the document is read.
    platSleepMs(1000);
    std::string kept = post(kReadAll);
    // ZoneTemp shows that the last good rebuild is still served, not the sample's first document,
    // and NightSetback shows that the deleted point is still in it.
    EXPECT_NE(kept.find("<name>ZoneTemp</name>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<name>NightSetback</name>"), std::string::npos) << kept;

    // The program ends by itself once this file appears in its folder; exit code 0 within 20
    // seconds shows an orderly stop.
    qxtest::writeFile(dir / "emu-kill", "");
    EXPECT_EQ(program.wait(20000), 0);
}

}  // namespace
