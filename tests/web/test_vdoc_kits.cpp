// The kit document: read-only, one group per kit of the image.
#include <gtest/gtest.h>

#include "core/kit_list.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

// The kits document is read through rdom and compared with the kit_data table, whose entries
// appear as kit groups counted from 0, so kit[1] is inet. The checksums have no fixed width: one
// shows seven digits, the other three. The tests also cover writes and a table that shrinks.
TEST(VdocKits, NameChecksumAndVersionOfEachKit) {
    qxweb::Controller ctl;
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"kits\" path=\"/\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><kits><kit><name>sys</name><checksum>badf00d</checksum><version>1.0.45</version></kit>"
              "<kit><name>inet</name><checksum>a1c</checksum><version>1.0.45.2</version></kit></kits></rdom>");
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"kits\" path=\"kit[1]/checksum\"/>"), "<rdom rsp=\"ack\">a1c</rdom>");
}

TEST(VdocKits, ReadOnlyAndWithoutRpc) {
    qxweb::Controller ctl;
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"kits\" path=\"kit[0]/name\">x</rdom>"),
              "<rdom rsp=\"nak\">write error</rdom>");
    // Mode W lifts the write error, but the set that follows is only acknowledged: the name in
    // kit_data stays "sys".
    EXPECT_EQ(rdom("<rdom fcn=\"mode\" doc=\"kits\" mode=\"W\"/>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"kits\" path=\"kit[0]/name\">x</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(kit_data[0].name, "sys");
    EXPECT_EQ(rdom("<rdom fcn=\"rpc\" doc=\"kits\"><req>x</req></rdom>"),
              "<rdom rsp=\"nak\">rpc_fcn_not_defined</rdom>");
}

TEST(VdocKits, AKitThatIsGoneReadsEmpty) {
    qxweb::Controller ctl;
    // The entry goes after the Controller is up, so the path kit[1] still resolves and its texts
    // come back empty instead of the request failing.
    kit_data.pop_back();
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"kits\" path=\"kit[1]\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><kit><name></name><checksum></checksum><version></version></kit></rdom>");
}

}  // namespace
