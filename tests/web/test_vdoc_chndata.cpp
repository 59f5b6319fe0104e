// The channel data of one unit, by rpc.
#include <gtest/gtest.h>

#include "core/config_docs.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

// The tests ask for the channels of one unit through the chnData rpc and compare the whole reply
// as text, so tag order and empty tags count too. A Controller has to exist before the first
// request, since it brings up the configuration the reply is drawn from. The unit text is pasted
// into the request unescaped, which lets a test send something that is not a number.
std::string unitRpc(const std::string& unit) {
    return rdom("<rdom fcn=\"rpc\" doc=\"chnData\"><unit>" + unit + "</unit></rdom>");
}

TEST(VdocChnData, TheChannelsOfOneUnit) {
    qxweb::Controller ctl;
    EXPECT_EQ(unitRpc("2"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><obj><name>VB1</name><chn_type>VIRTUAL</chn_type>"
              "<bac_type>BINARY_VALUE</bac_type><inp_level_lo>0</inp_level_lo><temp_units>FAHRENHEIT</temp_units>"
              "</obj></rpc></rdom>");
    // Columns are name, chn_type, bac_type and inp_level_lo. BI1 alone has a level other than 0,
    // so a reply with a fixed 0 would fail here.
    const char* const platformChannels[][4] = {
        {"UI1", "INPUT_10A", "ANALOG_INPUT", "0"},
        {"BI1", "INPUT_5D", "BINARY_INPUT", "1.5"},
        {"AO1", "OUTPUT_10A", "ANALOG_OUTPUT", "0"},
        {"BO1", "OUTPUT_RLY", "BINARY_OUTPUT", "0"},
    };
    std::string expected = "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp>";
    for (const auto& c : platformChannels)
        expected += std::string("<obj><name>") + c[0] + "</name><chn_type>" + c[1] + "</chn_type><bac_type>" + c[2] +
                    "</bac_type><inp_level_lo>" + c[3] + "</inp_level_lo><temp_units>CELSIUS</temp_units></obj>";
    EXPECT_EQ(unitRpc("0"), expected + "</rpc></rdom>");
}

// Stored names go into the reply escaped, so it stays well formed.
TEST(VdocChnData, NamesAreEscapedAndMissingTextsAreEmpty) {
    qxweb::Controller ctl;
    std::vector<Element*> units;
    cfg->m_root->getChildren(units, "unit_cfg");
    // Element 1 of the unit_cfg list is the unit asked for as "1" below. Without its temp_units
    // the reply still carries the tag, only empty.
    units[1]->getChild("chn_cfg")->getChild("temp_units")->remove();
    EXPECT_EQ(unitRpc("1"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><obj><name>Supply &lt;A&gt; &amp; B</name>"
              "<chn_type>VIRTUAL</chn_type><bac_type>ANALOG_VALUE</bac_type><inp_level_lo>0</inp_level_lo>"
              "<temp_units></temp_units></obj></rpc></rdom>");
}

TEST(VdocChnData, AUnitDigitOutOfRangeIsAnIllegalValue) {
    qxweb::Controller ctl;
    // The units 0 to 2 are answered in the tests above, so "3" is the first one past the end; "x"
    // and "-1" fail on a first character that is no digit.
    for (const char* unit : {"9", "3", "x", "-1"}) {
        int rc = 0;
        EXPECT_EQ(rdom("<rdom fcn=\"rpc\" doc=\"chnData\"><unit>" + std::string(unit) + "</unit></rdom>", &rc),
                  "<rdom rsp=\"nak\">illegal value</rdom>")
            << unit;
        EXPECT_EQ(rc, -1);
    }
    // The first 28 characters end inside the inner ack, enough to tell an answer from a nak: "1x"
    // is taken as unit 1.
    EXPECT_EQ(unitRpc("1x").substr(0, 28), "<rdom rsp=\"ack\"><rpc><rsp>ac") << "only the first character counts";
}

}  // namespace
