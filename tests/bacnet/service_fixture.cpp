/*
 * Supports the service tests: it runs the engine over a small point table, sends hex requests to
 * it as datagrams and turns the answers back into text. Services::SetUp builds the points from
 * config(), then the COV tables, then starts the engine; ask and askRouted frame an APDU with
 * unicastFrame, pass it to exchange and strip headers from the reply. rpmResults walks an answer
 * with one cursor that result and skipElement advance by reference. The channel order in config(),
 * fixture_point_t and kObjectHex must agree.
 */
#include "service_fixture.h"

#include "bacnet/cov.h"
#include "bacnet/engine.h"
#include "core/globals.h"
#include "core/object_table.h"

namespace bactest {

// Indexed by fixture_point_t. An identifier is the type shifted left by 22 bits plus the instance:
// 03 40 00 07 is type 13, instance 7.
const char* const kObjectHex[kFixturePoints] = {
    "00 00 00 01", "00 40 00 02", "00 C0 00 04", "01 00 00 05",
    "00 80 00 03", "01 40 00 06", "03 40 00 07", "00 80 00 08",
};

namespace {

using qxtest::chn;
using qxtest::unit;

std::string config() {
    std::string longName(127, 'n');
    std::string longDesc(127, 'd');
    return qxtest::orvCfgWith({
        unit("PLATFORM", {chn("AI1", 1, "ANALOG_INPUT", "INPUT_10A", "<bac_units>DEGREES_CELSIUS</bac_units>"),
                          chn("AO1", 2, "ANALOG_OUTPUT", "OUTPUT_10A", "<bac_units>junk</bac_units>"),
                          chn("BI1", 4, "BINARY_INPUT", "INPUT_5D"), chn("BO1", 5, "BINARY_OUTPUT", "OUTPUT_RLY")}),
        unit("VIRTUAL", {chn("AV1", 3, "ANALOG_VALUE", "VIRTUAL", "<initial_val>20</initial_val>"),
                         chn("BV1", 6, "BINARY_VALUE", "VIRTUAL"), chn("MSI1", 7, "MULTI_STATE_INPUT", "VIRTUAL"),
                         chn(longName, 8, "ANALOG_VALUE", "VIRTUAL", "<bac_desc>" + longDesc + "</bac_desc>")}),
    });
}

}  // namespace

Bytes unicastFrame(const std::string& npdu) {
    Bytes f = hex("81 0A 00 00 " + npdu);
    // The length counts the whole frame, its four header octets included, so it is filled in last:
    // a six-octet NPDU gives 00 0A.
    f[2] = static_cast<uint8_t>(f.size() >> 8);
    f[3] = static_cast<uint8_t>(f.size());
    return f;
}

namespace {

uint32_t number(const Bytes& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t k = 0; k < n && at + k < b.size(); ++k) v = v << 8 | b[at + k];
    return v;
}

// Skips one application-tagged element or a whole constructed one; false
// when it runs past the end.
bool skipElement(const Bytes& b, size_t& i) {
    int depth = 0;
    // In a do-while, continue goes to the depth test: an opening tag keeps the loop going and its
    // matching closing tag ends it, as in 0E 21 05 0F.
    do {
        if (i >= b.size()) return false;
        uint8_t t = b[i++];
        uint32_t l = t & 7;
        if (l == 6) {
            ++depth;
            continue;
        }
        if (l == 7) {
            --depth;
            continue;
        }
        // Its value sits in the length bits, with no octets to follow.
        if ((t >> 4) == 1 && !(t & 8)) l = 0;  // application BOOLEAN
        if (l == 5) {
            if (i >= b.size()) return false;
            l = b[i++];
            if (l == 254) {
                l = number(b, i, 2);
                i += 2;
            }
        }
        i += l;
    } while (depth > 0);
    return i <= b.size();
}

// Reads a property identifier, an optional index, and a value or error, leaving i behind them; an
// empty string means malformed. 29 55 4E 44 42 C8 00 00 4F becomes "85 = 44 42 C8 00 00".
std::string result(const Bytes& b, size_t& i) {
    std::string line = std::to_string(number(b, i + 1, b[i] & 7));
    i += 1 + (b[i] & 7);
    if (i < b.size() && (b[i] & 0xF8) == 0x38) {
        line += "[" + std::to_string(number(b, i + 1, b[i] & 7)) + "]";
        i += 1 + (b[i] & 7);
    }
    if (i < b.size() && b[i] == 0x4E) {
        size_t from = ++i;
        // Stepping by element keeps a data octet 4F from being taken for the closing tag.
        while (i < b.size() && b[i] != 0x4F)
            if (!skipElement(b, i)) return "";
        if (i >= b.size()) return "";
        line += " = " + toHex(b.data() + from, i - from);
        ++i;
        return line;
    }
    if (i + 5 < b.size() && b[i] == 0x5E && b[i + 1] == 0x91 && b[i + 3] == 0x91 && b[i + 5] == 0x5F) {
        line += " ! " + std::to_string(b[i + 2]) + "/" + std::to_string(b[i + 4]);
        i += 6;
        return line;
    }
    return "";
}

}  // namespace

std::vector<std::string> rpmResults(const std::string& apduHex) {
    Bytes b = hex(apduHex);
    std::vector<std::string> out;
    // Skips the PDU type, invoke ID and service choice.
    size_t i = 3;
    auto fail = [&] { out.push_back("malformed at " + std::to_string(i)); };
    while (i < b.size()) {
        if (b[i] != 0x0C || i + 5 >= b.size() || b[i + 5] != 0x1E) return fail(), out;
        out.push_back("object " + toHex(b.data() + i + 1, 4));
        i += 6;
        while (i < b.size() && b[i] != 0x1F) {
            if ((b[i] & 0xF8) != 0x28) return fail(), out;
            std::string line = result(b, i);
            if (line.empty()) return fail(), out;
            out.push_back(line);
        }
        if (i >= b.size()) return fail(), out;
        ++i;
    }
    return out;
}

void Services::SetUp() {
    // Two retained cells for the first two virtual points (AV1, BV1).
    points = std::make_unique<qxtest::PointFixture>(config(), qxtest::pointModel(1, 1, 1, 1, 4, 0, 2));
    {
        BacDataLock lock;
        covCreateTables();
    }
    bac_dev_instance = 77;
    startEngine();
    // startEngine acts once per program, so the record is set here too, in case another test left
    // a different instance.
    di.instance = 77;
    commEnabled = kCommEnabled;
}

void Services::TearDown() {
    commEnabled = kCommEnabled;
    points.reset();
}

std::string Services::ask(const std::string& apdu, int timeoutMs) {
    // Control octet 04 asks for a reply; the six octets dropped below are the BVLL header and a
    // two-octet NPDU header.
    Bytes reply = exchange(peer, unicastFrame("01 04 " + apdu), timeoutMs);
    if (reply.empty()) return "";
    if (reply.size() < 6) return "short: " + toHex(reply);
    return toHex(reply.data() + 6, reply.size() - 6);
}

std::string Services::askRouted(const std::string& apdu, int timeoutMs) {
    // Control 0C adds a source, network 5 and one-octet address 0A. The reply keeps its NPDU
    // header so that its destination can be checked.
    Bytes reply = exchange(peer, unicastFrame("01 0C 00 05 01 0A " + apdu), timeoutMs);
    return reply.size() < 4 ? toHex(reply) : toHex(reply.data() + 4, reply.size() - 4);
}

}  // namespace bactest
