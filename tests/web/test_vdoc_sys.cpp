// The sys document: its live texts, the orders it passes to the main loop,
// saving configuration files, and its rpc requests.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "web/web.h"
#include "web_fixture.h"
#include "web_process.h"

namespace {

using qxweb::rdom;

const char kAck[] = "<rdom rsp=\"ack\"/>";

// The text goes into the request as it stands, so a caller has to escape markup characters itself.
std::string setSys(const std::string& path, const std::string& text) {
    return rdom("<rdom fcn=\"set\" doc=\"sys\" path=\"" + path + "\">" + text + "</rdom>");
}

std::string rpcSys(const std::string& args) { return rdom("<rdom fcn=\"rpc\" doc=\"sys\">" + args + "</rdom>"); }

// The execute bit is needed because the script is started as a program and its first line names
// the shell. The .py names used below therefore hold plain shell code.
void writeScript(const std::string& path, const std::string& body) {
    qxtest::writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

TEST(VdocSys, TheWholeDocument) {
    qxweb::Controller ctl;
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"sys\" path=\"/\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><sys><reboot>0</reboot><create_cfg>0</create_cfg><scode_enabled>1</scode_enabled>"
              "<kits>0</kits><recalibrated>0</recalibrated><chn_data>0</chn_data><sched_changed>0</sched_changed>"
              "<save_xml>0</save_xml><exit>0</exit><emulator_mode>1</emulator_mode><next_gen>0</next_gen>"
              "<cfg_changed>0</cfg_changed></sys></rdom>");
    // The root has a text of its own, 0, when it is read with get instead of gete.
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"/\"/>"), "<rdom rsp=\"ack\">0</rdom>");
    // emulator_mode reads 1 only while emulatorMode is set and recovery_mode is not. Each of the
    // two is turned the wrong way alone, then put back because both are globals.
    recovery_mode = true;
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"emulator_mode\"/>"), "<rdom rsp=\"ack\">0</rdom>");
    recovery_mode = false;
    emulatorMode = false;
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"emulator_mode\"/>"), "<rdom rsp=\"ack\">0</rdom>");
    emulatorMode = true;
}

TEST(VdocSys, RestartExitAndReloadRequests) {
    qxweb::Controller ctl;
    system_reset_flag = 0;
    config_changed = 0;
    // The text is not looked at: the write itself is the request. It only leaves a value in
    // system_reset_flag, so the test process goes on running.
    EXPECT_EQ(setSys("reboot", "anything"), kAck);
    EXPECT_EQ(system_reset_flag.load(), kResetRestart);
    // Sent while the restart is still pending. The flag then equals kResetExit exactly, so the
    // later request replaces the earlier one.
    EXPECT_EQ(setSys("exit", "1"), kAck);
    EXPECT_EQ(system_reset_flag.load(), kResetExit);
    system_reset_flag = 0;

    // Only the low eight bits of the number count: 264 is 256 + 8, so 8 is left. A text that is no
    // number gives 0 and requests nothing, yet it is still acknowledged.
    struct {
        const char* text;
        uint32_t bits;
    } const reloads[] = {{"3", 3}, {"264", 8}, {"8", 8}, {"x", 0}, {"2", 2}};
    for (const auto& r : reloads) {
        config_changed = 0;
        EXPECT_EQ(setSys("cfg_changed", r.text), kAck) << r.text;
        EXPECT_EQ(config_changed.load(), r.bits) << r.text;
    }
    // Bits already set stay set.
    config_changed = 4;
    // New bits are added to the pending ones, 4 | 1 = 5. Overwriting would lose a reload that the
    // main loop has not yet carried out.
    setSys("cfg_changed", "1");
    EXPECT_EQ(config_changed.load(), 5u);
    config_changed = 0;
    // These tags can be read but a write to them has no effect. It is acknowledged all the same,
    // and the two checks after the loop show that no flag moved.
    for (const char* tag : {"create_cfg", "scode_enabled", "kits", "recalibrated", "emulator_mode", "next_gen"})
        EXPECT_EQ(setSys(tag, "1"), kAck) << tag;
    EXPECT_EQ(system_reset_flag.load(), 0u);
    EXPECT_EQ(config_changed.load(), 0u);
}

TEST(VdocSys, ChnDataOutsideThePointTableIsIgnored) {
    qxweb::Controller ctl;
    config_changed = 0;
    // 4096 has a low byte of 0, so cutting the number down to a byte would wrongly pick channel 0.
    // 511 is 0x1FF, the reset bit 0x100 with channel 255, and that channel lies outside the table
    // too.
    for (const char* index : {"4096", "-1", "511"}) {
        EXPECT_EQ(setSys("chn_data", index), kAck) << index;
        EXPECT_EQ(config_changed.load(), 0u) << index;
    }
}

// A reconfigured channel gets its BACnet object rebuilt: the command at
// priority 3 is gone and the relinquish default presents again.
TEST(VdocSys, ChnDataRebuildsThePointsObject) {
    qxweb::Controller ctl;
    // Gives the point a value that differs from its default, so the return to 0.000 after the
    // rebuild can be seen.
    rdom("<rdom fcn=\"set\" doc=\"rtd\" path=\"obj[2]/val_scl\">6</rdom>");
    ASSERT_EQ(rdom("<rdom fcn=\"get\" doc=\"rtd\" path=\"obj[2]/val_scl\"/>"), "<rdom rsp=\"ack\">6.000</rdom>");
    // Cleared after the value write, so whatever the flag holds below comes from the chn_data
    // request alone.
    config_changed = 0;
    EXPECT_EQ(setSys("chn_data", "2"), kAck);
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"rtd\" path=\"obj[2]/val_scl\"/>"), "<rdom rsp=\"ack\">0.000</rdom>");
    EXPECT_EQ(config_changed.load(), kChangedHaystack) << "the index itself requests nothing";
    EXPECT_EQ(client_obj[2]->changed.load(), 0) << "only universal inputs are marked";
    // Bit 0x100 asks for the accumulator reset of the channel in the low byte.
    EXPECT_EQ(setSys("chn_data", "256"), kAck);
    EXPECT_EQ(client_obj[0]->changed.load(), 1);
    EXPECT_EQ(clientChnChanged(0), 1);
    config_changed = 0;
}

TEST(VdocSys, NameAndInstanceAreCheckedAgainstEveryPoint) {
    qxweb::Controller ctl;
    // Two answers are nested here. The outer ack says that the request was served, and the inner
    // rsp gives the verdict: nak for a name or instance in use, ack for a free one.
    const std::string taken = "<rdom rsp=\"ack\"><rpc><rsp>nak</rsp></rpc></rdom>";
    const std::string free = "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp></rpc></rdom>";
    EXPECT_EQ(rpcSys("<req>name</req><val>UI1</val>"), taken);
    // The value is unescaped before it is compared, so this asks for the name Supply <A> & B.
    EXPECT_EQ(rpcSys("<req>name</req><val>Supply &lt;A&gt; &amp; B</val>"), taken);
    // Names are compared with regard to case, so ui1 is free although UI1 exists.
    EXPECT_EQ(rpcSys("<req>name</req><val>ui1</val>"), free);
    EXPECT_EQ(rpcSys("<req>instance</req><val>1</val>"), taken);
    EXPECT_EQ(rpcSys("<req>instance</req><val>11</val>"), taken) << "an analog value's instance";
    EXPECT_EQ(rpcSys("<req>instance</req><val>99</val>"), free);
}

TEST(VdocSys, SaveXmlSavesAListedConfigurationAndRequestsItsReload) {
    qxweb::Controller ctl;
    config_changed = 0;
    rdom("<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>");
    // Changes a field first, so that the file read after the save can be told from the one that
    // was loaded.
    rdom("<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"ip_addr\">10.1.2.3</rdom>");
    std::string file = ctl.cfgPath("orv_cfg.xml");
    testing::internal::CaptureStdout();
    EXPECT_EQ(setSys("save_xml", "orv_cfg.xml"), kAck);
    // The order of the messages matters: the backup is made before the file is written and deleted
    // only afterwards, so a copy of the old contents exists during the write.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Asked to save orv_cfg.xml\nSaving orv_cfg.xml\nMaking backup: " +
                                                          file + ".bak\nSaving file\nDeleting backup file\n");
    EXPECT_NE(qxtest::readFile(file).find("\t<ip_addr>10.1.2.3</ip_addr>\n"), std::string::npos);
    EXPECT_FALSE(qxtest::fileExists(file + ".bak"));
    EXPECT_EQ(config_changed.load(), kChangedChannels);

    config_changed = 0;
    testing::internal::CaptureStdout();
    // The first three are names that can be saved once their documents are loaded, as the next
    // test shows, but here nothing is loaded for them. The last fails on case alone. None of them
    // may request a reload.
    for (const char* name : {"schedule.xml", "orv_cal.xml", "schedule_cfg.xml", "ORV_CFG.XML"})
        setSys("save_xml", name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Asked to save schedule.xml\nschedule.xml not in document list\n"
              "Asked to save orv_cal.xml\norv_cal.xml not in document list\n"
              "Asked to save schedule_cfg.xml\nschedule_cfg.xml not in document list\n"
              "Asked to save ORV_CFG.XML\nORV_CFG.XML not in document list\n");
    EXPECT_EQ(config_changed.load(), 0u);
}

// Every configuration document a page may save, loaded, is saved and asks
// for its reload; the generated Haystack document, loaded too, is not a
// document of the list.
TEST(VdocSys, SaveXmlCoversEveryConfigurationDocument) {
    // flags is the exact value expected in config_changed afterwards, so a document with 0 must be
    // saved without requesting anything.
    struct row_t {
        const char* file;
        bool saved;
        uint32_t flags;
    };
    const row_t rows[] = {
        {"orv_cfg.xml", true, kChangedChannels},
        {"webc.xml", true, 0},
        {"bac_servers.xml", true, 0},
        {"mstp_cfg.xml", true, 0},
        {"schedule_cfg.xml", true, 0},
        {"mod_cfg.xml", true, 0},
        {"wall_cfg.xml", true, 0},
        {"cloud_cfg.xml", true, 0},
        {"weather_cfg.xml", true, 0},
        {"email_cfg.xml", true, 0},
        {"haystack_tags.xml", true, kChangedHaystack},
        {"haystack_cfg.xml", false, 0},
        {"orv_cal.xml", true, 0},
        {"schedule.xml", true, 0},
    };
    // Ties the table to the program's own list: a document added there fails this test until it
    // gets a row here.
    ASSERT_EQ(kConfigDocCount, sizeof rows / sizeof rows[0]);
    qxweb::Controller ctl;
    for (const row_t& r : rows) {
        const doc_entry_t* d = configDoc(r.file);
        ASSERT_NE(d, nullptr) << r.file;
        // Some documents are already loaded by the Controller and are used as they are. For the
        // others a one-element file is written and loaded, because an unloaded document would be
        // reported as not in the list.
        Document* held = *d->doc;
        std::string file = ctl.cfgPath(r.file);
        if (!held) {
            qxtest::writeFile(file, "<x/>\n");
            *d->doc = new Document(file.c_str());
        }
        // Cleared for each row, since the flags add up and one document's request would show in
        // the next row.
        config_changed = 0;
        testing::internal::CaptureStdout();
        setSys("save_xml", r.file);
        std::string said = testing::internal::GetCapturedStdout();
        std::string expected = "Asked to save " + std::string(r.file) + "\n";
        expected += r.saved ? "Saving " + std::string(r.file) + "\nMaking backup: " + file +
                                  ".bak\nSaving file\nDeleting backup file\n"
                            : std::string(r.file) + " not in document list\n";
        EXPECT_EQ(said, expected) << r.file;
        EXPECT_EQ(config_changed.load(), r.flags) << r.file;
        // Only what this loop loaded is deleted. The pointer goes back to null so that the global
        // does not keep the address of a deleted document.
        if (!held) {
            delete *d->doc;
            *d->doc = nullptr;
        }
    }
    config_changed = 0;
}

// A save that could not be made is not acknowledged: the page would tell
// the user the configuration was kept when it will be gone at the next
// start.
TEST(VdocSys, SaveXmlThatFailsIsRefused) {
    qxweb::Controller ctl;
    config_changed = 0;
    std::string before = qxtest::readFile(ctl.cfgPath("orv_cfg.xml"));
    // Points the save at a folder that does not exist, while the real file stays where it is and
    // can be compared with its earlier contents.
    cfg->m_dir = "no-such-folder/";
    testing::internal::CaptureStdout();
    std::string reply = setSys("save_xml", "orv_cfg.xml");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, "<rdom rsp=\"nak\">write error</rdom>");
    // The line about deleting the backup is absent: after a failed write the save stops at the
    // error.
    EXPECT_EQ(out,
              "Asked to save orv_cfg.xml\nSaving orv_cfg.xml\nMaking backup: no-such-folder/orv_cfg.xml.bak\n"
              "Saving file\nUnable to save orv_cfg.xml: No such file or directory\n");
    EXPECT_EQ(qxtest::readFile(ctl.cfgPath("orv_cfg.xml")), before);
    // The flag is raised whether or not the write worked, so a nak reply does not mean that
    // nothing was requested.
    EXPECT_EQ(config_changed.load(), kChangedChannels) << "the reload is still asked for";
    config_changed = 0;
}

// A save the disk refuses is logged with the document and the reason. A
// folder where the file belongs stops the save even for root.
TEST(VdocSys, SaveXmlThatTheDiskRefusesIsLogged) {
    qxweb::WebController web;
    ASSERT_TRUE(web.start());
    std::string file = web.folder().cfgPath("orv_cfg.xml");
    // The name has to be free before a folder can take it. Writing the file inside then turns
    // orv_cfg.xml into a folder, and opening that for writing fails with the system's text "Is a
    // directory".
    ASSERT_EQ(unlink(file.c_str()), 0);
    qxtest::writeFile(file + "/inside", "x");
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"sys\" path=\"save_xml\">orv_cfg.xml</rdom>"),
              "<rdom rsp=\"nak\">write error</rdom>");
    auto log = qxtest::readSystemLog(web / "logs/Quarvex");
    // The whole filtered list is compared, so the failure must be logged once, as an error, with
    // no other save entry beside it.
    EXPECT_EQ(
        qxtest::only(log, {"save"}),
        (std::vector<std::pair<std::string, std::string>>{{"ERROR", "Unable to save orv_cfg.xml: Is a directory"}}));
}

TEST(VdocSys, SaveXmlOfTheHaystackTagsRequestsTheRebuild) {
    qxweb::Controller ctl;
    qxtest::writeFile(ctl.cfgPath("haystack_tags.xml"), "<haystack_tags/>\n");
    // The test owns this document. It is deleted and the global set to null at the end, so later
    // tests do not meet a dangling pointer.
    haystackTags = new Document(ctl.cfgPath("haystack_tags.xml").c_str());
    config_changed = 0;
    testing::internal::CaptureStdout();
    setSys("save_xml", "haystack_tags.xml");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(config_changed.load(), kChangedHaystack);
    delete haystackTags;
    haystackTags = nullptr;
}

TEST(VdocSys, SchedChangedWithoutSchedulesDoesNothing) {
    qxweb::Controller ctl;
    // The first part means something only if no schedule document is loaded, so this is asserted
    // before the request is sent.
    ASSERT_EQ(scheduleCfg, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(setSys("sched_changed", "1"), kAck);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // This document lives on the stack while a global points to it, so scheduleCfg must be null
    // again before the test returns.
    Document schedules(DOC_FILE, "schedule_cfg.xml");
    scheduleCfg = &schedules;
    tm640_mode = true;
    testing::internal::CaptureStderr();
    setSys("sched_changed", "1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the TM640 board has no schedules";
    tm640_mode = false;
    // The same request with the same document now prints its line, which proves that the silence
    // above came from tm640_mode and not from a missing schedule.
    testing::internal::CaptureStderr();
    setSys("sched_changed", "1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Schedule changed\n");
    scheduleCfg = nullptr;
}

TEST(VdocSys, ObjQtyGivesTheModelsCounts) {
    qxweb::Controller ctl;
    EXPECT_EQ(rpcSys("<req>obj_qty</req>"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><uip>1</uip><bip>1</bip><aop>1</aop><bop>1</bop><vrt>2</vrt>"
              "</rpc></rdom>");
    // Request names must match exactly: neither another case nor a trailing space is accepted.
    EXPECT_EQ(rpcSys("<req>IFINFO</req>"), "<rdom rsp=\"nak\">rpc_fcn_not_defined</rdom>");
    EXPECT_EQ(rpcSys("<req>obj_qty </req>"), "<rdom rsp=\"nak\">rpc_fcn_not_defined</rdom>");
}

TEST(VdocSys, IfinfoRelaysTheScriptOutputEscaped) {
    qxweb::Controller ctl;
    // A missing script and one that prints nothing get the same refusal, so a page cannot tell
    // them apart.
    EXPECT_EQ(rpcSys("<req>ifinfo</req>"), "<rdom rsp=\"nak\">could not open document</rdom>") << "no script";
    writeScript("ifinfo.py", "exit 0\n");
    EXPECT_EQ(rpcSys("<req>ifinfo</req>"), "<rdom rsp=\"nak\">could not open document</rdom>") << "no output";
    writeScript("ifinfo.py", "printf 'eth0 <up> & \"ok\"\\n'\n");
    // The reply puts a line break after the opening tag and another after the closing one. The
    // break before the closing tag is the script's own output, and it is missing in the next case,
    // where the script prints none.
    EXPECT_EQ(rpcSys("<req>ifinfo</req>"), "<rdom rsp=\"ack\">\neth0 &lt;up&gt; &amp; &quot;ok&quot;\n</rdom>\n");
    // At most 2048 bytes are relayed.
    writeScript("ifinfo.py", "head -c 5000 /dev/zero | tr '\\0' 'x'\n");
    EXPECT_EQ(rpcSys("<req>ifinfo</req>"), "<rdom rsp=\"ack\">\n" + std::string(2048, 'x') + "</rdom>\n");
}

TEST(VdocSys, IfinfoThatHangsIsKilledAfterFiveSeconds) {
    qxweb::Controller ctl;
    // exec puts sleep in the place of the shell, so there is a single process to kill and no child
    // is left holding the output open. The text printed before the hang must still be relayed.
    writeScript("ifinfo.py", "printf 'partial'\nexec sleep 30\n");
    uint32_t start = platTickMs();
    EXPECT_EQ(rpcSys("<req>ifinfo</req>"), "<rdom rsp=\"ack\">\npartial</rdom>\n");
    // Unsigned subtraction gives the right time even if the tick counter wraps between the two
    // readings.
    uint32_t spent = platTickMs() - start;
    // The lower bound leaves 100 ms for timer rounding. The upper one allows for a slow machine
    // but stays well under the 30 seconds that the script would sleep.
    EXPECT_GE(spent, 4900u);
    EXPECT_LT(spent, 15000u);
}

}  // namespace
