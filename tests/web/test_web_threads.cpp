// The web server's thread against the others: requests that read and
// change points and orv_cfg.xml while a Sedona-like thread writes values
// and configuration and a main-loop-like thread reloads and clears bits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bacnet/bacnet.h"
#include "core/core.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "core/web_components.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

// One request on its own connection; the reply's body.
std::string exchange(int port, const std::string& body) {
    std::string text =
        "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Authorization: Basic b3duZXI6c2VjcmV0\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        char buf[8192];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t end = got.find("\r\n\r\n");
    return end == std::string::npos ? "" : got.substr(end + 4);
}

TEST(WebThreads, RequestsRunBesideTheOtherThreads) {
    qxweb::Controller ctl;
    int port = qxtest::freePort();
    ASSERT_EQ(startWebServer(port), 0);
    exchange(port, "<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>");

    std::atomic<bool> stop{false};
    std::thread sedona([&] {
        for (int n = 0; !stop; ++n) {
            sedonaWrFloat(4, static_cast<float>(n % 40));
            float v = static_cast<float>(n % 10);
            bacWritePV(2, &v, 8);
            clientWriteProperty(0, kPidUnits, n % 2 ? "62" : "5");
            client_webc[0].value = static_cast<float>(n);
        }
    });
    std::thread mainLoop([&] {
        while (!stop) {
            if (config_changed.load() & kChangedChannels) {
                reloadPointTable();
                config_changed.fetch_and(~kChangedChannels);
            }
            platSleepMs(1);
        }
    });
    const char* const requests[] = {
        "<rdom fcn=\"gete\" doc=\"rtd\" path=\"/\" mode=\"R\"/>",
        "<rdom fcn=\"set\" doc=\"rtd\" path=\"obj[0]/hoa_val\">3.5</rdom>",
        "<rdom fcn=\"set\" doc=\"rtd\" path=\"obj[2]/val_scl\">4</rdom>",
        "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" mode=\"R\"/>",
        "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[0]/bac_desc\">renamed</rdom>",
        "<rdom fcn=\"set\" doc=\"sys\" path=\"cfg_changed\">1</rdom>",
        "<rdom fcn=\"set\" doc=\"sys\" path=\"chn_data\">1</rdom>",
        "<rdom fcn=\"rpc\" doc=\"chnData\"><unit>0</unit></rdom>",
        "<rdom fcn=\"rpc\" doc=\"sys\"><req>name</req><val>UI1</val></rdom>",
        "<rdom fcn=\"gete\" doc=\"webv\" path=\"/\" mode=\"R\"/>",
    };
    int answered = 0;
    for (int round = 0; round < 20; ++round)
        for (const char* r : requests)
            if (exchange(port, r).compare(0, 10, "<rdom rsp=") == 0) ++answered;
    stop = true;
    sedona.join();
    mainLoop.join();
    EXPECT_EQ(answered, 20 * static_cast<int>(sizeof requests / sizeof requests[0]));
}

}  // namespace
