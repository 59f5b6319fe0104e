// The status document: model, revisions and flags, and the weather script.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/plat_def.h"
#include "core/util.h"
#include "sedona/sedona.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

// Reads the bare text of one field, whereas a gete request, used below, returns the elements with
// their tags.
std::string getSts(const std::string& path) { return rdom("<rdom fcn=\"get\" doc=\"sts\" path=\"" + path + "\"/>"); }

std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }

// The expected reply is one literal, so the order of the elements is checked along with their
// values. The platform fields are set after the Controller exists, which shows that they are read
// when the request comes.
TEST(VdocSts, TheWholeDocument) {
    qxweb::Controller ctl;
    platform->cloud = 1;
    platform->rtc = 1;
    platform->schedule = 2;
    client_platform = true;
    // The document has to report this same figure a moment later, since the number goes into the
    // expected text.
    std::string memory = std::to_string(utilAvailableMemory());
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"sts\" path=\"/\" mode=\"R\"/>"),
              ack("<status><model>Small test model</model><name>KA-X</name><rev>3.1.0</rev><release>3.1.0</release>"
                  "<mac>BA:D0:BA:D0:BA:D0,BA:D0:BA:D0:BA:D0</mac><memory>" +
                  memory +
                  "</memory><log></log><recovery>0</recovery><reset_log>0</reset_log><bac_client>0</bac_client>"
                  "<component_count>0</component_count><client_platform>1</client_platform>"
                  "<mstp_platform>0</mstp_platform><modbus_platform>0</modbus_platform>"
                  "<wallset_platform>0</wallset_platform><schedule_enabled>2</schedule_enabled>"
                  "<wifi_platform>0</wifi_platform><cloud_platform>1</cloud_platform>"
                  "<weather_platform>0</weather_platform><email_platform>0</email_platform>"
                  "<haystack_platform>0</haystack_platform><rtc_platform>1</rtc_platform></status>"));
    // client_platform is a global, so it is put back by hand or later tests in this process would
    // see it as set.
    client_platform = false;
}

TEST(VdocSts, SingleBoardModelsShowTheEmulatorRevision) {
    qxweb::Controller ctl;
    EXPECT_EQ(getSts("rev"), ack("3.1.0"));
    // Only the type changes between the two reads of rev, so the revision is chosen at each
    // request. release does not depend on the type and stays 3.1.0.
    platform->type = PLAT_KL;
    EXPECT_EQ(getSts("rev"), ack("1.0.34.1"));
    EXPECT_EQ(getSts("release"), ack("3.1.0"));
    recovery_mode = true;
    component_count = 345;
    EXPECT_EQ(getSts("recovery"), ack("1"));
    EXPECT_EQ(getSts("component_count"), ack("345"));
    recovery_mode = false;
    component_count = 0;
}

// A model definition with an empty schedule element gives the number
// '\0' - '0': its digit would be a NUL byte, which no XML reply may hold.
TEST(VdocSts, ScheduleDigitOfAnEmptyScheduleElementIsEmpty) {
    qxweb::Controller ctl;
    // The value is 0 - 48 = -48, which fits an int8_t. Adding '0' to make a digit gives -48 + 48 =
    // 0, the NUL byte that has to become an empty text.
    platform->schedule = static_cast<int8_t>('\0' - '0');
    EXPECT_EQ(getSts("schedule_enabled"), ack(""));
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"sts\" path=\"schedule_enabled\" mode=\"R\"/>"),
              ack("<schedule_enabled></schedule_enabled>"));
    // A true zero gives 0 + 48 = '0' and must still be shown, so the empty text is for the NUL
    // case and not for every model without schedules.
    platform->schedule = 0;
    EXPECT_EQ(getSts("schedule_enabled"), ack("0"));
}

// The build name reaches the script as one argument, never through a shell.
TEST(VdocSts, WeatherPlatformRunsTheWeatherScriptWithTheBuildName) {
    qxweb::Controller ctl;
    // printf repeats its format for each argument, so the file gets the argument count and then
    // each argument, all ended by a bar. A name split at its spaces would give 4 and four pieces
    // instead of 1 and the whole name.
    qxtest::writeFile("weather_cfg.py", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > args.txt\n");
    chmod("weather_cfg.py", 0755);
    buildParam = "3.1.0-KA-X;touch pwned $(touch pwned2)";
    testing::internal::CaptureStdout();
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"sts\" path=\"weather_platform\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Executing: ./weather_cfg.py 3.1.0-KA-X;touch pwned $(touch pwned2)\n");
    // The file is read straight after the reply, so the request must not answer before the script
    // has ended.
    EXPECT_EQ(qxtest::readFile("args.txt"), "1|3.1.0-KA-X;touch pwned $(touch pwned2)|");
    EXPECT_FALSE(qxtest::fileExists("pwned"));
    EXPECT_FALSE(qxtest::fileExists("pwned2"));
    // Other tags accept and do nothing; a missing script is not an error.
    qxtest::writeFile("args.txt", "");
    // args.txt was emptied first, so a script started by this write would leave its arguments
    // there.
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"sts\" path=\"model\">x</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(qxtest::readFile("args.txt"), "");
    std::remove("weather_cfg.py");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"sts\" path=\"weather_platform\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    testing::internal::GetCapturedStdout();
    buildParam = qxweb::kBuild;
}

}  // namespace
