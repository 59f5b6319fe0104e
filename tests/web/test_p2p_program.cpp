// The running program on a model with the peer-to-peer client, in platform
// mode: the servers it reads at start-up, as its log tells, and the peer
// documents through curl.
#include <gtest/gtest.h>

#include <string>

#include "web_fixture.h"
#include "web_process.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Builds one server record in which only the name, the routing and the remote address vary. The
// tag named by missing is left out; the empty default matches no tag, so all seven are written.
std::string server(const std::string& name, const std::string& routed, const std::string& remote,
                   const std::string& missing = "") {
    const std::pair<std::string, std::string> elements[] = {
        {"name", name}, {"deviceInstance", "9"}, {"localIP", "127.0.0.2"}, {"routed", routed},
        {"mstp", "0"},  {"network", "5"},        {"remoteAddr", remote},
    };
    std::string xml = "\t<server>";
    for (const auto& [tag, text] : elements)
        if (tag != missing) xml += "<" + tag + ">" + text + "</" + tag + ">";
    return xml + "</server>\n";
}

TEST(P2PProgram, ReadsTheServersAtStartUpAndServesThePeerDocuments) {
    std::string keys = qxtest::defaultKeys();
    // The searched text is 13 characters long and so is its replacement, so only the digit
    // changes. If the key were absent, replace would throw and end the test.
    keys.replace(keys.find("<enable_p2p>0"), 13, "<enable_p2p>1");
    qxweb::WebController ctl({"-platform"}, {}, qxtest::orvCfg(keys), "1.0-FULL");
    // Written before the start, since the servers are read at start-up. The order of the records
    // sets the order of the log lines expected below; the unrouted server leaves none.
    ctl.folder().writeCfg("bac_servers.xml",
                          "<bac_servers>\n" + server("local", "0", "0") + server("four", "1", "192.168.1.10") +
                              server("three", "1", "192.168.1") + server("nine", "1", "1.2.3.4.5.6.7.8.9") +
                              server("no network", "1", "1.2.3.4", "network") + "</bac_servers>\n");
    ASSERT_TRUE(ctl.start()) << ctl.process().out();
    Records log = qxtest::only(qxtest::readSystemLog(ctl / "logs/Quarvex"), {"p2p", "P2P", "bac_servers"});
    // An address of four numbers gets 186 and 192 appended, the two bytes of the standard
    // BACnet/IP port: 186 * 256 + 192 = 47808. Three numbers are too few and nine too many, and
    // each bad record is logged without stopping the ones after it.
    EXPECT_EQ(log, (Records{{"INFO", "P2P Remote address: 192.168.1.10.186.192"},
                            {"ERROR", "Error processing p2p remote address"},
                            {"ERROR",
                             "Error processing p2p remote address 1.2.3.4.5.6.7.8.9: more than 8 numbers, "
                             "server nine skipped"},
                            {"ERROR", "Missing element in bac_servers.xml"}}));

    EXPECT_EQ(ctl.rdom("<rdom fcn=\"gete\" doc=\"bacctl\" path=\"/\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><bacctl><server_update/></bacctl></rdom>");
    EXPECT_EQ(ctl.rdom("<rdom fcn=\"set\" doc=\"bacctl\" path=\"server_update\">1</rdom>"),
              "<rdom rsp=\"nak\">write error</rdom>");
    EXPECT_EQ(ctl.rdom("<rdom fcn=\"mode\" doc=\"bacctl\" mode=\"W\"/>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(ctl.rdom("<rdom fcn=\"set\" doc=\"bacctl\" path=\"server_update\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(ctl.rdom("<rdom fcn=\"rpc\" doc=\"bacctl\"/>"), "<rdom rsp=\"nak\">illegal operation</rdom>");
    // Servers were read, yet the document stays empty: it lists components, not servers.
    EXPECT_EQ(ctl.rdom("<rdom fcn=\"gete\" doc=\"bacobj\" path=\"/\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><bacobj/></rdom>")
        << "no operation adds components";
    EXPECT_TRUE(ctl.process().running());
}

}  // namespace
