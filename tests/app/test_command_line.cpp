// Option parsing and echo, prefixes, unknown options and the -bac_ip split.
#include "app/app.h"
#include "core/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs parseArgs in-process on made-up command lines and checks its result code, the text it
// echoes to standard output and the option globals it leaves behind. Those globals are shared by
// the whole process, so parse() resets them before each run and a case never sees values from an
// earlier one. The last test compares the complete text of showUsage.
struct Parsed {
    int rc;
    std::string out;
};

// Gives each option global a value that its option would change: openBrowser and emulatorMode
// start true because -no_browser and -platform clear them, while the recovery and tm640 flags
// start false. A global missing here would carry its value over into the next parse.
void resetOptions() {
    buildParam.clear();
    bacnetIP.clear();
    bacnetPort.clear();
    bacnetNetmask.clear();
    proxyIP.clear();
    pollDelay = 0;
    webPort = 80;
    openBrowser = true;
    emulatorMode = true;
    recovery_mode = false;
    tm640_mode = false;
}

// Takes the arguments by value because argv points into these strings as writable text; they live
// until the function returns.
Parsed parse(std::vector<std::string> args) {
    resetOptions();
    // The program name fills slot 0, as in main. It must go in before the pointers are collected,
    // since inserting moves the strings.
    args.insert(args.begin(), "quarvex");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The closing null follows the convention for main's argv and is not counted in the argc
    // passed below.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int rc = parseArgs(static_cast<int>(args.size()), argv.data());
    // Pushes buffered output out while the capture is still in place.
    std::fflush(stdout);
    return {rc, testing::internal::GetCapturedStdout()};
}

TEST(CommandLine, EveryOptionIsCarriedOutAndEchoed) {
    Parsed p = parse({"-build=1.2-KA", "-bac_ip=10.0.0.5", "-bac_mask=255.0.0.0", "-web_port=8081",
                      "-proxy_ip=10.0.0.9", "-poll_delay=250", "-no_browser", "-platform", "-recovery", "-tm640"});
    // The echo has one line per option, in the order given.
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.out,
              "-build=1.2-KA\n-bac_ip=10.0.0.5\n-bac_mask=255.0.0.0\n-web_port=8081\n"
              "-proxy_ip=10.0.0.9\n-poll_delay=250\n-no_browser\n-platform\n-recovery\n-tm640\n");
    EXPECT_EQ(buildParam, "1.2-KA");
    EXPECT_EQ(bacnetIP, "10.0.0.5");
    // Without a colon in the -bac_ip value the port stays empty.
    EXPECT_EQ(bacnetPort, "");
    EXPECT_EQ(bacnetNetmask, "255.0.0.0");
    EXPECT_EQ(webPort, 8081);
    EXPECT_EQ(proxyIP, "10.0.0.9");
    EXPECT_EQ(pollDelay, 250);
    EXPECT_FALSE(openBrowser);
    EXPECT_FALSE(emulatorMode);
    EXPECT_TRUE(recovery_mode);
    EXPECT_TRUE(tm640_mode);
}

TEST(CommandLine, ValuesAfterEqualsOrAsNextArgumentWithOneOrTwoDashes) {
    Parsed p = parse({"--build", "3.1.0-KA-X", "-web_port", "99", "--no_browser"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(buildParam, "3.1.0-KA-X");
    EXPECT_EQ(webPort, 99);
    EXPECT_FALSE(openBrowser);
    // The echo is normalised: "--build" with its value as the next argument comes out as
    // "-build=3.1.0-KA-X".
    EXPECT_EQ(p.out, "-build=3.1.0-KA-X\n-web_port=99\n-no_browser\n");
}

TEST(CommandLine, UnambiguousPrefixesAreAccepted) {
    // A prefix must fit one option only: "-bac_" would fit both address and mask, so one more
    // letter is needed.
    Parsed p = parse({"-bu=1-KA", "-bac_i=1.2.3.4", "-bac_m=255.255.0.0", "-w=81", "-no", "-pl", "-rec", "-tm"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(buildParam, "1-KA");
    EXPECT_EQ(bacnetIP, "1.2.3.4");
    EXPECT_EQ(bacnetNetmask, "255.255.0.0");
    EXPECT_EQ(webPort, 81);
    EXPECT_FALSE(emulatorMode);
    EXPECT_TRUE(recovery_mode);
    EXPECT_TRUE(tm640_mode);
}

TEST(CommandLine, ArgumentsWithoutADashAreIgnored) {
    Parsed p = parse({"stray", "-build=1-KA", "other"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(buildParam, "1-KA");
    // Stray words are neither echoed nor stop the options after them.
    EXPECT_EQ(p.out, "-build=1-KA\n");
}

// Each row opens with a good -build, whose value and echo must survive the error. In the first
// three rows -no_browser follows the bad option, so openBrowser still being true shows that
// parsing stopped there; in the fourth the refused flag itself must have no effect.
TEST(CommandLine, BadOptionsStopAtOnceKeepingWhatWasSeen) {
    struct Row {
        std::vector<std::string> args;
        const char* what;
    } rows[] = {
        {{"-build=1-KA", "-nonsense", "-no_browser"}, "unknown option"},
        {{"-build=1-KA", "-b=x", "-no_browser"}, "ambiguous prefix"},
        {{"-build=1-KA", "-p", "-no_browser"}, "ambiguous single letter"},
        {{"-build=1-KA", "-no_browser=1"}, "value given to a flag"},
        {{"-build=1-KA", "-web_port"}, "missing value"},
    };
    for (const auto& row : rows) {
        Parsed p = parse(row.args);
        EXPECT_EQ(p.rc, -1) << row.what;
        EXPECT_EQ(buildParam, "1-KA") << row.what;
        EXPECT_TRUE(openBrowser) << row.what;
        EXPECT_EQ(p.out, "-build=1-KA\n") << row.what;
    }
}

// The port is kept as text, so "0xBAC0" stays unconverted and an empty port after the colon is
// accepted. The accepted limit is that of a signed 32-bit integer: 2147483647 passes, 2147483648
// fails. A refused value leaves address, port and echo all empty.
TEST(CommandLine, BacIpWithPortIsSplitAndEchoedWhole) {
    struct Row {
        const char* value;
        int rc;
        const char* ip;
        const char* port;
        const char* echo;
    } rows[] = {
        {"127.0.0.1:47809", 0, "127.0.0.1", "47809", "-bac_ip=127.0.0.1:47809\n"},
        {"127.0.0.1:0xBAC0", 0, "127.0.0.1", "0xBAC0", "-bac_ip=127.0.0.1:0xBAC0\n"},
        {"127.0.0.1:", 0, "127.0.0.1", "", "-bac_ip=127.0.0.1:\n"},
        {"10.1.1.1:2147483647", 0, "10.1.1.1", "2147483647", "-bac_ip=10.1.1.1:2147483647\n"},
        {"10.1.1.1:2147483648", -1, "", "", ""},
        {"10.1.1.1:-2147483649", -1, "", "", ""},
        {"10.1.1.1:99999999999999999999999", -1, "", "", ""},
    };
    for (const auto& row : rows) {
        Parsed p = parse({std::string("-bac_ip=") + row.value});
        EXPECT_EQ(p.rc, row.rc) << row.value;
        EXPECT_EQ(bacnetIP, row.ip) << row.value;
        EXPECT_EQ(bacnetPort, row.port) << row.value;
        EXPECT_EQ(p.out, row.echo) << row.value;
    }
}

TEST(CommandLine, UsageTextIsExact) {
    testing::internal::CaptureStdout();
    showUsage();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The match is exact, so any change of wording or spacing in showUsage has to be repeated
    // here.
    EXPECT_EQ(out,
              "Usage: Quarvex -build=subfolder -bac_ip=ip -bac_mask=mask [-web_port=port] [-proxy_ip=ip] "
              "[-poll_delay=mS] [-no_browser] [-platform] [-recovery]\n"
              "\n"
              "    -build         = Subfolder within /platforms used for emulation.\n"
              "                     Can be any name, the platform is determined by\n"
              "                     the platformManifest.xml file in the folder.\n"
              "\n"
              "    -bac_ip        = IP Address for BACnet\n"
              "\n"
              "    -bac_mask      = Netmask for BACnet\n"
              "\n"
              "    -web_port      = Web server port (default=80)\n"
              "\n"
              "    -proxy_ip      = IP address of proxy Quarvex to use for I/O\n"
              "                     Proxy device must match the emulation build\n"
              "\n"
              "    -poll_delay    = I/O Poll delay (ms)\n"
              "\n"
              "    -no_browser    = Do not start browser\n"
              "\n"
              "    -platform      = Platform mode (not emulator mode)\n"
              "                     Only for systems with on-board hardware and I/O servers\n"
              "\n"
              "    -recovery      = Run in recovery mode\n"
              "\n");
}

}  // namespace
