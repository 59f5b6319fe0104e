// The real-time data document: live values of every point, raw and
// present-value writes, and the hand/auto override kept in orv_cfg.xml.
#include <gtest/gtest.h>

#include "core/config_docs.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

// Requests to the rtd document are checked on three sides: the reply, the live point in
// client_obj, and the copy of orv_cfg.xml on disk. The helpers getRtd and setRtd do the requests,
// and savedText reads the file. Points 0 to 3 are the physical ones and 4 and 5 the virtual ones,
// with analog values at even and binary values at odd indexes. Each test starts its own
// Controller, so one test's overrides do not carry over to the next by way of the file.
const char kAck[] = "<rdom rsp=\"ack\"/>";
const char kWriteError[] = "<rdom rsp=\"nak\">write error</rdom>";

std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }

std::string getRtd(const std::string& path) { return rdom("<rdom fcn=\"get\" doc=\"rtd\" path=\"" + path + "\"/>"); }

// The text goes into the request unescaped, so it must not contain markup characters.
std::string setRtd(const std::string& path, const std::string& text) {
    return rdom("<rdom fcn=\"set\" doc=\"rtd\" path=\"" + path + "\">" + text + "</rdom>");
}

// The saved text of a child of the index-th chn_cfg of a unit.
std::string savedText(const qxweb::Controller& ctl, int unit, int chn, const char* child) {
    // The file is parsed anew on each call, so the result is what was really saved, not what the
    // tree in memory holds. A missing element and one without text both give an empty string.
    Document saved(ctl.cfgPath("orv_cfg.xml").c_str());
    std::string path = "unit_cfg[" + std::to_string(unit) + "]/chn_cfg[" + std::to_string(chn) + "]/" + child;
    Element* e = saved.getElement(path.data());
    return e && e->m_text ? e->m_text : "";
}

TEST(VdocRtd, OneGroupPerPointWithItsLiveValues) {
    qxweb::Controller ctl;
    // Values set straight on the point show up in the next read; fault is what the document calls
    // sts.
    client_obj[1]->val_raw = -7;
    client_obj[1]->fault = 1;
    client_obj[3]->mod_control = 1;
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"rtd\" path=\"obj[1]\" mode=\"R\"/>"),
              ack("<obj><idx>1</idx><sts>1</sts><val_raw>-7</val_raw><val_scl>0</val_scl><hoa_flg>0</hoa_flg>"
                  "<hoa_val>NULL</hoa_val><ws_control>0</ws_control><ws_placed>0</ws_placed>"
                  "<mod_control>0</mod_control></obj>"));
    EXPECT_EQ(getRtd("obj[2]/idx"), ack("2"));
    EXPECT_EQ(getRtd("obj[2]/hoa_val"), ack("NULL"));
    EXPECT_EQ(getRtd("obj[4]/val_scl"), ack("21.500")) << "the relinquish default of the analog value";
    EXPECT_EQ(getRtd("obj[3]/mod_control"), ack("1"));
    // A group has no text of its own, so reading a point or the root as a value is acknowledged
    // with nothing in it.
    EXPECT_EQ(getRtd("obj[0]"), ack(""));
    EXPECT_EQ(getRtd("/"), ack(""));
    // Both ends of the range count: "0,5" returns six points.
    EXPECT_EQ(rdom("<rdom fcn=\"getr\" doc=\"rtd\" path=\"/\" name=\"obj\" mode=\"N\" range=\"0,5\"/>"),
              ack("<list><obj><obj><obj><obj><obj><obj></list>"));
}

TEST(VdocRtd, HandOverrideOfAnAnalogPoint) {
    qxweb::Controller ctl;
    // One write does several things: it stores the value, puts the point at HAND and saves both to
    // the file. The document shows three decimals, the file six.
    EXPECT_EQ(setRtd("obj[0]/hoa_val", "12.5"), kAck);
    EXPECT_EQ(getRtd("obj[0]/hoa_flg"), ack("1"));
    EXPECT_EQ(getRtd("obj[0]/hoa_val"), ack("12.500"));
    EXPECT_EQ(getRtd("obj[0]/val_scl"), ack("12.500")) << "a point at HAND presents its override";
    EXPECT_EQ(savedText(ctl, 0, 0, "override_val"), "12.500000");
    EXPECT_EQ(savedText(ctl, 0, 0, "hoa_switch"), "HAND");
    // The word NULL releases the override: the flag drops to 0, and the file goes back to AUTO
    // with a value of 0.
    EXPECT_EQ(setRtd("obj[0]/hoa_val", "NULL"), kAck);
    EXPECT_EQ(getRtd("obj[0]/hoa_flg"), ack("0"));
    EXPECT_EQ(getRtd("obj[0]/hoa_val"), ack("NULL"));
    EXPECT_EQ(savedText(ctl, 0, 0, "override_val"), "0.000000");
    EXPECT_EQ(savedText(ctl, 0, 0, "hoa_switch"), "AUTO");
}

TEST(VdocRtd, HandOverrideOfABinaryPointIsAnInteger) {
    qxweb::Controller ctl;
    EXPECT_EQ(setRtd("obj[1]/hoa_val", "1"), kAck);
    EXPECT_EQ(savedText(ctl, 0, 1, "override_val"), "1");
    EXPECT_EQ(getRtd("obj[1]/hoa_val"), ack("1"));
    // The override of a binary point is saved as an unsigned 32-bit number, so -1 becomes
    // 4294967295 in the file, while the document still reads it back as -1.
    EXPECT_EQ(setRtd("obj[1]/hoa_val", "-1"), kAck);
    EXPECT_EQ(savedText(ctl, 0, 1, "override_val"), "4294967295");
    EXPECT_EQ(getRtd("obj[1]/hoa_val"), ack("-1"));
    EXPECT_EQ(setRtd("obj[1]/hoa_val", "NULL"), kAck);
    EXPECT_EQ(savedText(ctl, 0, 1, "override_val"), "0");
}

// Both virtual points have unit 1 and channel 0; the override belongs to
// the point's own element, not to the first non-PLATFORM unit.
TEST(VdocRtd, HandOverrideLandsInThePointsOwnConfiguration) {
    qxweb::Controller ctl;
    // These two checks secure the premise: if the points differed in unit or channel, finding the
    // right element would prove nothing.
    ASSERT_EQ(client_obj[5]->unit, client_obj[4]->unit);
    ASSERT_EQ(client_obj[5]->chn, client_obj[4]->chn);
    EXPECT_EQ(setRtd("obj[5]/hoa_val", "1"), kAck);
    // Point 5 is kept in unit_cfg[2] and point 4 in unit_cfg[1], so the second must still hold its
    // defaults.
    EXPECT_EQ(savedText(ctl, 2, 0, "hoa_switch"), "HAND");
    EXPECT_EQ(savedText(ctl, 2, 0, "override_val"), "1");
    EXPECT_EQ(savedText(ctl, 1, 0, "hoa_switch"), "AUTO");
    EXPECT_EQ(savedText(ctl, 1, 0, "override_val"), "0");
}

TEST(VdocRtd, HandOverrideThatCannotBeKeptIsRefused) {
    qxweb::Controller ctl;
    {
        // The braces release the lock on the tree before the request below is made.
        DocTreeLock tree(cfg);
        // Without its hoa_switch element, point 3 has nowhere to record HAND. The write is
        // refused, yet the live point has already taken the override.
        obj_ele[3]->getChild("hoa_switch")->remove();
    }
    EXPECT_EQ(setRtd("obj[3]/hoa_val", "1"), kWriteError);
    EXPECT_EQ(getRtd("obj[3]/hoa_flg"), ack("1")) << "the point keeps the new values";
    std::string before = qxtest::readFile(ctl.cfgPath("orv_cfg.xml"));
    // The folder does not exist, so the save cannot write its file. The existing orv_cfg.xml must
    // come through unchanged, which is why its content is read beforehand.
    cfg->m_dir = "no-such-folder/";
    EXPECT_EQ(setRtd("obj[0]/hoa_val", "3"), kWriteError) << "the save failed";
    EXPECT_EQ(qxtest::readFile(ctl.cfgPath("orv_cfg.xml")), before);
}

TEST(VdocRtd, RawAndPresentValueWrites) {
    qxweb::Controller ctl;
    EXPECT_EQ(setRtd("obj[0]/val_raw", "42"), kAck);
    EXPECT_EQ(getRtd("obj[0]/val_raw"), ack("42"));
    // A raw write also marks the point dirty.
    EXPECT_EQ(client_obj[0]->dirty.load(), 1);
    EXPECT_EQ(setRtd("obj[2]/val_scl", "7.25"), kAck);
    EXPECT_EQ(getRtd("obj[2]/val_scl"), ack("7.250"));
    // A value out of range is refused as a whole, not clamped to 10: the point keeps 7.250.
    EXPECT_EQ(setRtd("obj[2]/val_scl", "12"), kWriteError) << "outside the 0 to 10 of an OUTPUT_10A";
    EXPECT_EQ(getRtd("obj[2]/val_scl"), ack("7.250"));
    EXPECT_EQ(setRtd("obj[0]/val_scl", "3"), kWriteError) << "an input in service";
    // A binary point drops the fraction: 1.9 becomes 1, not 2.
    EXPECT_EQ(setRtd("obj[3]/val_scl", "1.9"), kAck);
    EXPECT_EQ(getRtd("obj[3]/val_scl"), ack("1"));
    // A write to these tags is acknowledged without taking effect, as ws_control shows by still
    // reading 0. The tags idx and sts, and the group itself, refuse the write instead.
    for (const char* tag : {"hoa_flg", "ws_control", "ws_placed", "mod_control"})
        EXPECT_EQ(setRtd(std::string("obj[1]/") + tag, "1"), kAck) << tag;
    EXPECT_EQ(getRtd("obj[1]/ws_control"), ack("0"));
    for (const char* tag : {"idx", "sts"}) EXPECT_EQ(setRtd(std::string("obj[1]/") + tag, "1"), kWriteError) << tag;
    EXPECT_EQ(setRtd("obj[1]", "1"), kWriteError);
}

TEST(VdocRtd, RpcListsThePhysicalOrTheVirtualPoints) {
    qxweb::Controller ctl;
    // Builds the group of an untouched point; only the index and the scaled value vary. Analog
    // points show three decimals, binary ones a plain integer.
    auto point = [](int i, const char* scl) {
        return "<obj><idx>" + std::to_string(i) + "</idx><sts>0</sts><val_raw>0</val_raw><val_scl>" + scl +
               "</val_scl><hoa_flg>0</hoa_flg><hoa_val>NULL</hoa_val><ws_control>0</ws_control>"
               "<ws_placed>0</ws_placed><mod_control>0</mod_control></obj>";
    };
    // Unit 0 selects the physical points, 0 to 3. Unit 1 selects the virtual ones, whose indexes
    // carry on from there at 4.
    EXPECT_EQ(rdom("<rdom fcn=\"rpc\" doc=\"rtd\"><unit>0</unit></rdom>"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><type>platform</type>" + point(0, "0.000") + point(1, "0") +
                  point(2, "0.000") + point(3, "0") + "</rpc></rdom>");
    EXPECT_EQ(rdom("<rdom fcn=\"rpc\" doc=\"rtd\"><unit>1</unit></rdom>"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><type>virtual</type>" + point(4, "21.500") + point(5, "0") +
                  "</rpc></rdom>");
    EXPECT_EQ(rdom("<rdom fcn=\"rpc\" doc=\"rtd\"/>"), "<rdom rsp=\"nak\">tag not found</rdom>");
}

// A model whose counts go beyond the configured points lists only those.
TEST(VdocRtd, RpcLeavesOutIndexesBeyondThePointTable) {
    qxweb::Controller ctl;
    // Nine virtual points starting at index 4 would run to 12, but the table ends at 5, and the
    // listing has to stop there too. The unit "V" selects the virtual points just as "1" does.
    platform->vrt = 9;
    std::string reply = rdom("<rdom fcn=\"rpc\" doc=\"rtd\"><unit>V</unit></rdom>");
    EXPECT_NE(reply.find("<idx>5</idx>"), std::string::npos);
    EXPECT_EQ(reply.find("<idx>6</idx>"), std::string::npos);
}

}  // namespace
