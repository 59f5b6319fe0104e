// The engine on loopback with a small point table of every point type:
// requests go in as datagrams, answers come back as APDU hex text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/point_fixture.h"
#include "bacnet_test_util.h"
#include "engine_fixture.h"

namespace bactest {

// Object indices of the fixture's points.
enum fixture_point_t { AI1, AO1, BI1, BO1, AV1, BV1, MSI1, LONG1, kFixturePoints };
// Their object identifiers as 4 octets of hex text.
extern const char* const kObjectHex[kFixturePoints];
constexpr const char* kDeviceHex = "02 00 00 4D";  // Device 77

class Services : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The answer's APDU to a local confirmed or unconfirmed APDU ("" none).
    std::string ask(const std::string& apdu, int timeoutMs = 500);
    // The same from network 5, address 0A, through a router: the whole
    // reply NPDU.
    std::string askRouted(const std::string& apdu, int timeoutMs = 500);
    // A name or description of n characters.
    static std::string longText(char c, size_t n) { return std::string(n, c); }

    std::unique_ptr<qxtest::PointFixture> points;
    Peer peer;
};

// An Original-Unicast-NPDU around an NPDU.
Bytes unicastFrame(const std::string& npdu);

// A ReadPropertyMultiple-ACK (APDU hex) as one line per element:
// "object <4 octets>", "<property>[index] = <value octets>" or
// "<property>[index] ! <class>/<code>"; "malformed at <offset>" ends it
// when the reply does not parse.
std::vector<std::string> rpmResults(const std::string& apduHex);

}  // namespace bactest
