// ReadPropertyMultiple and WritePropertyMultiple through the engine: the
// selectors' expansion, errors per property, whole-request refusals and
// writes that stop at the first refused one.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "bacnet/engine.h"
#include "core/object_table.h"
#include "service_fixture.h"

namespace {

using bactest::AI1;
using bactest::AV1;
using bactest::BI1;
using bactest::BO1;
using bactest::kObjectHex;
using Lines = std::vector<std::string>;

// Makes a std::string of the table's entry, so that it can be joined to literals with +.
std::string obj(int index) { return kObjectHex[index]; }

// The results' property identifiers alone, "object" lines kept.
Lines propertiesOf(const Lines& results) {
    Lines out;
    // A result line reads "85 = 44 ..." or "87 ! 2/32", so the text up to the first space is the
    // property, together with its index if it has one ("8[1]"). Object lines contain spaces of
    // their own and are kept whole.
    for (const auto& r : results) out.push_back(r.compare(0, 6, "object") == 0 ? r : r.substr(0, r.find(' ')));
    return out;
}

class Multiple : public bactest::Services {
protected:
    // Invoke id 3, service 0E: replies start with 30 03 0E, a Reject with 60 03.
    std::string rpm(const std::string& access) { return ask("00 05 03 0E " + access); }
    // Invoke id 4, service 10: success is 20 04 10, an Error starts with 50 04 10.
    std::string wpm(const std::string& access) { return ask("00 05 04 10 " + access); }
};

TEST_F(Multiple, PresentValueAndAllOfABinaryOutput) {
    std::string reply = rpm("0C " + obj(AI1) + " 1E 09 55 1F 0C " + obj(BO1) + " 1E 09 08 1F");
    ASSERT_EQ(reply.substr(0, 8), "30 03 0E");
    Lines got = propertiesOf(bactest::rpmResults(reply));
    Lines want = {"object " + obj(AI1),
                  "85",
                  "object " + obj(BO1),
                  "75",
                  "77",
                  "79",
                  "85",
                  "28",
                  "111",
                  "36",
                  "81",
                  "84",
                  "87",
                  "104",
                  "371"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(bactest::rpmResults(reply)[1], "85 = 44 00 00 00 00");
}

TEST_F(Multiple, SelectorsWalkTheirLists) {
    struct Case {
        const char* what;
        int object;
        const char* selector;
        Lines properties;
    };
    // The selectors are property identifiers themselves: 08 is ALL (8), 69 is REQUIRED (105) and
    // 50 is OPTIONAL (80). The order of the expansion is compared as well as its members.
    const Case cases[] = {
        {"ALL of a binary input", BI1, "08", {"75", "77", "79", "85", "28", "111", "36", "81", "84", "371"}},
        {"REQUIRED of an analog input", AI1, "69", {"75", "77", "79", "85", "111", "36", "81", "117", "371"}},
        {"OPTIONAL of an analog value", AV1, "50", {"28", "22"}},
        {"OPTIONAL of a binary output", BO1, "50", {"28"}},
    };
    for (const auto& c : cases) {
        Lines want = {"object " + obj(c.object)};
        want.insert(want.end(), c.properties.begin(), c.properties.end());
        std::string reply = rpm("0C " + obj(c.object) + " 1E 09 " + c.selector + " 1F");
        EXPECT_EQ(propertiesOf(bactest::rpmResults(reply)), want) << c.what;
    }
}

// Each point type reads exactly the properties its ALL list names, every
// other one as unknown; a type outside 0 to 5 reads its REQUIRED list and
// the Description.
TEST_F(Multiple, EachTypeReadsWhatItsListsName) {
    // 110 (State_Text) is in none of the lists, so it has to read as unknown for each object tried
    // here.
    const uint32_t candidates[] = {75, 77, 79, 85, 28, 111, 36, 81, 117, 22, 84, 87, 104, 371, 110};
    std::string refs;
    for (uint32_t id : candidates) {
        bactest::Bytes octets = {uint8_t(id >> 8), uint8_t(id)};
        // Identifiers above 255 need two octets: 371 goes out as 0A 01 73, while 85 is 09 55.
        refs += id > 0xFF ? " 0A " + bactest::toHex(octets) : " 09 " + bactest::toHex(&octets[1], 1);
    }
    for (int object : {AI1, bactest::AO1, BI1, BO1, AV1, bactest::BV1, bactest::MSI1}) {
        bool point = object != bactest::MSI1;
        std::string selector = point ? " 1E 09 08 1F" : " 1E 09 69 1F";
        Lines listed = propertiesOf(bactest::rpmResults(rpm("0C " + obj(object) + selector)));
        // Description is readable on the multi-state input but is not part of REQUIRED, so it is
        // added by hand.
        if (!point) listed.push_back("28");
        Lines results = bactest::rpmResults(rpm("0C " + obj(object) + " 1E" + refs + " 1F"));
        ASSERT_EQ(results.size(), 1 + std::size(candidates)) << obj(object);
        for (size_t i = 1; i < results.size(); ++i) {
            std::string id = results[i].substr(0, results[i].find(' '));
            bool served = std::find(listed.begin(), listed.end(), id) != listed.end();
            // Just 2/32 counts as not served. Another error, such as the 1/36 for the multi-state
            // input's Present_Value, still means that the property is known.
            EXPECT_EQ(results[i].find("! 2/32") == std::string::npos, served) << obj(object) << ": " << results[i];
        }
    }
}

// An object type outside 0 to 5 has no ALL or OPTIONAL properties: its
// entry is still a whole one.
TEST_F(Multiple, AnObjectWithoutPropertiesStaysWellFormed) {
    std::string msi = kObjectHex[bactest::MSI1];
    EXPECT_EQ(rpm("0C " + msi + " 1E 09 08 1F"), "30 03 0E 0C " + msi + " 1E 1F");
    // Two selectors that expand to nothing leave a single empty pair 1E 1F, and the next object's
    // entry must follow it intact.
    EXPECT_EQ(rpm("0C " + msi + " 1E 09 50 09 08 1F 0C " + obj(AI1) + " 1E 09 55 1F"),
              "30 03 0E 0C " + msi + " 1E 1F 0C " + obj(AI1) + " 1E 29 55 4E 44 00 00 00 00 4F 1F");
    Lines required = bactest::rpmResults(rpm("0C " + msi + " 1E 09 69 1F"));
    // The object line and nine REQUIRED properties; entry 4 is the fourth of them, after 75, 77
    // and 79.
    ASSERT_EQ(required.size(), 10u);
    EXPECT_EQ(required[4], "85 ! 1/36") << "Present_Value: unsupported-object-type";
}

TEST_F(Multiple, ErrorsPerProperty) {
    // A selector with an array index is not expanded but answered as one entry with 2/42. For an
    // object that does not exist, ALL likewise gives one entry, under the selector's own number 8.
    Lines got = bactest::rpmResults(rpm("0C " + obj(AI1) +
                                        " 1E 09 08 19 01 09 4D 09 57 09 55 19 02 1F 0C 00 00 00 63 1E 09 55 1F"
                                        " 0C 00 00 00 64 1E 09 08 1F"));
    Lines want = {"object " + obj(AI1), "8[1] ! 2/42", "77 = 74 00 41 49 31", "87 ! 2/32", "85[2] ! 2/42",
                  "object 00 00 00 63", "85 ! 1/31",   "object 00 00 00 64",  "8 ! 1/31"};
    EXPECT_EQ(got, want);
}

TEST_F(Multiple, TheDevice) {
    Lines got = propertiesOf(bactest::rpmResults(rpm("0C 02 00 00 4D 1E 09 50 1F 0C 02 3F FF FF 1E 09 78 1F")));
    Lines want = {"object 02 00 00 4D", "28", "57", "56", "119", "24", "152", "object 02 3F FF FF", "120"};
    EXPECT_EQ(got, want);
    // The object line counts as one of the 28.
    EXPECT_EQ(propertiesOf(bactest::rpmResults(rpm("0C 02 00 00 4D 1E 09 08 1F"))).size(), 28u)
        << "the Device's ALL: 27 properties after its object line";
}

// A reply larger than the port's largest reply is refused whole; the same
// request cut to fit is answered.
TEST_F(Multiple, TooLargeIsRefusedWhole) {
    std::string names;
    for (int i = 0; i < 10; ++i) names += " 09 4D";
    std::string longObject = "0C " + obj(bactest::LONG1) + " 1E" + names + " 1F";
    std::string reply = rpm(longObject);
    ASSERT_EQ(reply.substr(0, 8), "30 03 0E");
    EXPECT_EQ(bactest::rpmResults(reply).size(), 11u);
    // Twice the object would take 2697 octets, far above the limit of 1475. The Reject's reason 01
    // is buffer overflow, and no part of the list is sent.
    EXPECT_EQ(rpm(longObject + " " + longObject), "60 03 01");
    // Ten names of 134 octets and 25 Out_Of_Service of 5 make exactly 1475.
    std::string fill = "0C " + obj(bactest::LONG1) + " 1E" + names;
    // Each one adds 29 51 4E 10 4F. With the 1340 octets of the names, the 125 of these and 10 for
    // the header, the object and its brackets, the sum is 1475.
    for (int i = 0; i < 25; ++i) fill += " 09 51";
    EXPECT_EQ(bactest::hex(rpm(fill + " 1F")).size(), 1475u);
    // One more makes 1480, so the limit itself is still allowed and the next entry is not.
    EXPECT_EQ(rpm(fill + " 09 51 1F"), "60 03 01");
}

TEST_F(Multiple, MalformedRequestsAreRejected) {
    const char* cases[][2] = {
        {"1C 00 00 00 01 1E 09 55 1F", "60 03 04"}, {"0C 00 00 00 01 2E 09 55 1F", "60 03 04"},
        {"0C 00 00 00 01 1E 19 55 1F", "60 03 04"}, {"0C 00 00 00 01 1E 09 55", "60 03 04"},
        {"0C 00 00 00 01 1E 09 55 2F", "60 03 04"},
    };
    for (const auto& c : cases) EXPECT_EQ(rpm(c[0]), c[1]) << c[0];
}

TEST_F(Multiple, WritesStopAtTheFirstRefusal) {
    std::string av = obj(AV1);
    // Present_Value 5.0 at priority 10, Description (refused), Out_Of_Service.
    std::string request = "0C " + av + " 1E 09 55 2E 44 40 A0 00 00 2F 39 0A 09 1C 2E 71 00 2F 09 51 2E 11 2F 1F";
    // The Error names Description (1C), the property that stopped the request, which is how a
    // client learns how far the writes got.
    EXPECT_EQ(wpm(request), "50 04 10 0E 91 02 91 28 0F 1E 0C " + av + " 19 1C 1F");
    EXPECT_EQ(bacnet_object.objects[AV1].prioarray[9].f, 5.0f) << "the write before it stays done";
    EXPECT_EQ(bacnet_object.objects[AV1].outofservice, 0) << "the one after it is not attempted";

    // 39 07 puts the binary output's value in slot index 6. The analog value has no priority and
    // goes to 16, whatever its array index 3 might suggest.
    EXPECT_EQ(wpm("0C " + av + " 1E 09 55 19 03 2E 44 41 AC 00 00 2F 09 51 2E 11 2F 1F 0C " + obj(BO1) +
                  " 1E 09 55 2E 91 01 2F 39 07 1F"),
              "20 04 10");
    EXPECT_EQ(bacnet_object.objects[AV1].prioarray[15].f, 21.5f) << "an array index is not looked at";
    EXPECT_EQ(bacnet_object.objects[AV1].outofservice, 1);
    EXPECT_EQ(bacnet_object.objects[BO1].prioarray[6].u, 1u);

    EXPECT_EQ(wpm("0C " + av + " 1E 09 55 2E 2F 1F"), "60 04 05") << "an empty value";
    // A value that cannot be decoded is refused with a bare Error, without the reference to the
    // failed property that the refusals of decoded values carry.
    EXPECT_EQ(wpm("0C " + av + " 1E 09 55 2E E1 00 2F 1F"), "50 04 10 91 02 91 09") << "application tag 14";
    // APDU_Timeout is 0B. The REAL can be decoded, but the property does not take that type, so
    // this Error does name it.
    EXPECT_EQ(wpm("0C 02 00 00 4D 1E 09 0B 2E 44 00 00 00 00 2F 1F"),
              "50 04 10 0E 91 02 91 09 0F 1E 0C 02 00 00 4D 19 0B 1F")
        << "the Device's APDU_Timeout as REAL";
}

}  // namespace
