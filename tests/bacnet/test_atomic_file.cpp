// AtomicReadFile and AtomicWriteFile through the engine: the answers octet
// for octet, the refusals, and every cut-off request.
#include <gtest/gtest.h>

#include <string>

#include "service_fixture.h"

namespace {

constexpr const char* kTenOctets = "65 0A 00 01 02 03 04 05 06 07 08 09";

// The four header octets are the PDU type, the accepted size, invoke ID 1 and the service choice;
// replies repeat the 01 and the 06 or 07.
std::string readFile(const std::string& request) { return "00 05 01 06 " + request; }
std::string writeFile(const std::string& request) { return "00 05 01 07 " + request; }

// The octets 00, 01, ... of an octet string of n octets, header included.
std::string octetString(size_t n) {
    // The header has three forms by length: 4 octets start with 64, 10 with 65 0A, 300 with 65 FE
    // 01 2C.
    bactest::Bytes b;
    if (n <= 4) {
        b.push_back(static_cast<uint8_t>(0x60 + n));
    } else if (n <= 253) {
        b = {0x65, static_cast<uint8_t>(n)};
    } else {
        b = {0x65, 0xFE, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    }
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    return bactest::toHex(b);
}

struct Case {
    const char* what;
    std::string apdu;
    std::string reply;
};

// C4 tags a four-octet object identifier; 02 80 00 01 is type 10, instance 1. kWellFormed is built
// from this string at start-up, so it must stay defined above that table.
const std::string f1 = "C4 02 80 00 01";  // File 1

// The device has no File objects: a well-formed request for any file is
// refused as an unknown object, never acknowledged.
const char* const kNoSuchFileRead = "50 01 06 91 01 91 1F";
// An Error-PDU for invoke ID 1: class 1 (object), code 1F, which is 31, unknown-object.
const char* const kNoSuchFileWrite = "50 01 07 91 01 91 1F";

// Well-formed requests; each of their shorter prefixes must be refused.
const Case kWellFormed[] = {
    {"read 100 octets at 0", readFile(f1 + " 0E 31 00 21 64 0F"), kNoSuchFileRead},
    {"read at -1", readFile(f1 + " 0E 31 FF 21 64 0F"), kNoSuchFileRead},
    {"a start of three octets", readFile(f1 + " 0E 33 01 23 45 21 10 0F"), kNoSuchFileRead},
    {"the largest read on B/IP, 1460", readFile(f1 + " 0E 31 00 22 05 B4 0F"), kNoSuchFileRead},
    {"read of the largest instance", readFile("C4 02 BF FF FF 0E 31 00 21 64 0F"), kNoSuchFileRead},
    {"write 10 octets at 512", writeFile(f1 + " 0E 32 02 00 " + kTenOctets + " 0F"), kNoSuchFileWrite},
    {"write at -1", writeFile(f1 + " 0E 31 FF 62 AA BB 0F"), kNoSuchFileWrite},
    {"write at -129", writeFile(f1 + " 0E 32 FF 7F 60 0F"), kNoSuchFileWrite},
    {"write of an empty octet string", writeFile(f1 + " 0E 31 00 60 0F"), kNoSuchFileWrite},
    {"write of 300 octets (two-octet length)", writeFile(f1 + " 0E 31 05 " + octetString(300) + " 0F"),
     kNoSuchFileWrite},
};

class AtomicFile : public bactest::Services {};

TEST_F(AtomicFile, AnyFileIsAnUnknownObject) {
    for (const auto& c : kWellFormed) EXPECT_EQ(ask(c.apdu), c.reply) << c.what;
    // Instance 0 with a two-octet length; the whole APDU comes to 1417 octets, still within the
    // 1476 that the datalink takes.
    EXPECT_EQ(ask(writeFile("C4 02 80 00 00 0E 31 00 " + octetString(1400) + " 0F")), kNoSuchFileWrite)
        << "1400 octets to File 0";
}

// 60 is a Reject with a reason: 04 invalid tag, 05 missing parameter, 06 out of range. 50 is an
// Error, here of class 5 (services): code 07 for an object that is not a File, 0A for record
// access. The count limit is 05 B4 (1460), which kWellFormed covers; 05 B5 is one above it.
TEST_F(AtomicFile, Refusals) {
    const Case cases[] = {
        {"read of a count above 1460", readFile(f1 + " 0E 31 00 22 05 B5 0F"), "60 01 06"},
        {"read of the largest count", readFile(f1 + " 0E 31 00 24 FF FF FF FF 0F"), "60 01 06"},
        {"read of an analog input", readFile("C4 00 00 00 01 0E 31 00 21 64 0F"), "50 01 06 91 05 91 07"},
        {"read with record access", readFile(f1 + " 1E 31 00 21 01 1F"), "50 01 06 91 05 91 0A"},
        {"read whose identifier is context-tagged", readFile("0C 02 80 00 01 0E 31 00 21 64 0F"), "60 01 04"},
        {"read whose stream access is not closed", readFile(f1 + " 0E 31 00 21 64 1F"), "60 01 04"},
        {"write whose first octet is 0x0C", writeFile("0C 02 80 00 01 0E 31 00 60 0F"), "60 01 04"},
        {"write to a binary value", writeFile("C4 01 40 00 06 0E 31 00 60 0F"), "50 01 07 91 05 91 07"},
        {"write with record access", writeFile(f1 + " 1E 31 00 21 01 60 1F"), "50 01 07 91 05 91 0A"},
        {"write whose data runs past the request", writeFile(f1 + " 0E 31 00 65 0A 00 01 0F"), "60 01 05"},
        {"write whose two-octet length runs past the request", writeFile(f1 + " 0E 31 00 65 FE 01 2C 00 0F"),
         "60 01 05"},
        {"write whose stream access is not closed", writeFile(f1 + " 0E 31 00 60 1F"), "60 01 04"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.apdu), c.reply) << c.what;
}

// A request cut anywhere after the service choice is missing a parameter.
TEST_F(AtomicFile, EveryShorterPrefixIsRefused) {
    // With fewer octets the service choice itself would be missing, so the cuts start at the bare
    // header.
    constexpr size_t kHeaderOctets = 4;
    for (const auto& c : kWellFormed) {
        bactest::Bytes full = bactest::hex(c.apdu);
        // The full length is left out because that request is well formed. The last cut lacks just
        // the closing tag and still counts as a missing parameter, whereas a wrong closing tag
        // gives reason 04.
        for (size_t n = kHeaderOctets; n < full.size(); ++n) {
            std::string cut = bactest::toHex(full.data(), n);
            EXPECT_EQ(ask(cut), "60 01 05") << c.what << ": first " << n << " octets";
        }
    }
}

// The request's own octets after the stream access are not looked at.
TEST_F(AtomicFile, OctetsAfterTheRequestAreIgnored) {
    EXPECT_EQ(ask(readFile(f1 + " 0E 31 00 21 64 0F 00 00")), kNoSuchFileRead);
    EXPECT_EQ(ask(writeFile(f1 + " 0E 31 07 60 0F 99")), kNoSuchFileWrite);
}

TEST_F(AtomicFile, RoutedRequestIsAnsweredThroughTheRouter) {
    // Control 20 marks a destination: network 5, one-octet address 0A and hop count FF, the
    // network and address being the request's source. The APDU after it is the same as for a local
    // request.
    EXPECT_EQ(askRouted(readFile(f1 + " 0E 31 00 21 64 0F")), "01 20 00 05 01 0A FF 50 01 06 91 01 91 1F");
}

}  // namespace
