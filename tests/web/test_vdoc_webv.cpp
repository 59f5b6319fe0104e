// The web component document.
#include <gtest/gtest.h>

#include "core/web_components.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }

std::string setWebv(const std::string& path, const std::string& text) {
    return rdom("<rdom fcn=\"set\" doc=\"webv\" path=\"" + path + "\">" + text + "</rdom>");
}

TEST(VdocWebv, OneGroupPerComponent) {
    qxweb::Controller ctl;
    // ctl is not the stored number: an output_cfg of 7 is shown as 1, and the untouched component
    // shows 0.
    client_webc[1].output_cfg = 7;
    client_webc[1].placed = 1;
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"webv\" path=\"/\" mode=\"R\"/>"),
              ack("<webv><c><ctl>0</ctl><val>1.000</val><min>0.000</min><max>100.000</max><placed>0</placed></c>"
                  "<c><ctl>1</ctl><val>2.500</val><min>0.000</min><max>100.000</max><placed>1</placed></c></webv>"));
    // A group has no text of its own, so a plain get on it is acknowledged with an empty answer.
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"webv\" path=\"c[1]\"/>"), ack(""));
}

TEST(VdocWebv, ValueAndPlacedAreWritable) {
    qxweb::Controller ctl;
    const char kAck[] = "<rdom rsp=\"ack\"/>";
    EXPECT_EQ(setWebv("c[0]/val", "-12.25"), kAck);
    // -12.25 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(client_webc[0].value.load(), -12.25f);
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"webv\" path=\"c[0]/val\"/>"), ack("-12.250"));
    // The results follow the first character: a text that starts with 0 gives 0, and the others
    // give 1. So 0.5 counts as not placed, while x counts as placed.
    struct {
        const char* text;
        uint8_t placed;
    } const placed[] = {{"1", 1}, {"0", 0}, {"x", 1}, {"0.5", 0}, {"10", 1}};
    for (const auto& p : placed) {
        EXPECT_EQ(setWebv("c[1]/placed", p.text), kAck) << p.text;
        EXPECT_EQ(client_webc[1].placed.load(), p.placed) << p.text;
    }
    // ctl, min and max are shown, not written.
    EXPECT_EQ(setWebv("c[0]/max", "5"), kAck);
    EXPECT_EQ(client_webc[0].max_value.load(), 100.0f);
    // Unlike a read-only field, which acknowledges and ignores the write, the group itself refuses
    // it.
    EXPECT_EQ(setWebv("c[0]", "5"), "<rdom rsp=\"nak\">write error</rdom>");
}

}  // namespace
