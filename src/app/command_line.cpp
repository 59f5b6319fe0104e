// The command line: option table, parsing with echo, and the usage text.
#include "app/app.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/globals.h"

namespace {

// getopt_long_only returns these values, so they start at 1 and must stay clear of its own
// results: -1 at the end of the options and '?' (63) for an error.
enum opt_id_t : int {
    OPT_BUILD = 1,
    OPT_BAC_IP,
    OPT_BAC_MASK,
    OPT_WEB_PORT,
    OPT_PROXY_IP,
    OPT_POLL_DELAY,
    OPT_NO_BROWSER,
    OPT_PLATFORM,
    OPT_RECOVERY,
    OPT_TM640,
};

// The null flag pointer in each row makes getopt return the id in the last column instead of
// storing it. The all-zero row marks the end of the table and must stay last.
const option opt_long[] = {
    {"build", required_argument, nullptr, OPT_BUILD},
    {"bac_ip", required_argument, nullptr, OPT_BAC_IP},
    {"bac_mask", required_argument, nullptr, OPT_BAC_MASK},
    {"web_port", required_argument, nullptr, OPT_WEB_PORT},
    {"proxy_ip", required_argument, nullptr, OPT_PROXY_IP},
    {"poll_delay", required_argument, nullptr, OPT_POLL_DELAY},
    {"no_browser", no_argument, nullptr, OPT_NO_BROWSER},
    {"platform", no_argument, nullptr, OPT_PLATFORM},
    {"recovery", no_argument, nullptr, OPT_RECOVERY},
    {"tm640", no_argument, nullptr, OPT_TM640},
    {nullptr, 0, nullptr, 0},
};

// Each entry is printed as one line, and an empty string gives a blank one. The parentheses show
// that the first two literals are joined into a single entry.
const char* const usage_lines[] = {
    ("Usage: Quarvex -build=subfolder -bac_ip=ip -bac_mask=mask [-web_port=port] [-proxy_ip=ip] "
     "[-poll_delay=mS] [-no_browser] [-platform] [-recovery]"),
    "",
    "    -build         = Subfolder within /platforms used for emulation.",
    "                     Can be any name, the platform is determined by",
    "                     the platformManifest.xml file in the folder.",
    "",
    "    -bac_ip        = IP Address for BACnet",
    "",
    "    -bac_mask      = Netmask for BACnet",
    "",
    "    -web_port      = Web server port (default=80)",
    "",
    "    -proxy_ip      = IP address of proxy Quarvex to use for I/O",
    "                     Proxy device must match the emulation build",
    "",
    "    -poll_delay    = I/O Poll delay (ms)",
    "",
    "    -no_browser    = Do not start browser",
    "",
    "    -platform      = Platform mode (not emulator mode)",
    "                     Only for systems with on-board hardware and I/O servers",
    "",
    "    -recovery      = Run in recovery mode",
    "",
};

// The controller's strtol works in 32 bits: a port text outside that range
// is a range error even where long is wider.
bool portInRange(const char* text) {
    // strtoll sets errno only on failure, so a stale ERANGE from an earlier call would otherwise
    // reject a good port.
    errno = 0;
    // Base 0 also takes hexadecimal and octal: 0xBAC0 reads as 47808. The limits are those of a
    // 32-bit integer, so 3000000000 is refused.
    long long v = std::strtoll(text, nullptr, 0);
    if (errno == ERANGE) return false;
    return v >= INT32_MIN && v <= INT32_MAX;
}

// "-bac_ip": an address with ":port" sets both; false for a port out of
// range (nothing is echoed then).
bool takeBacIp(const char* value) {
    std::string v = value;
    size_t colon = v.find(':');
    if (colon == std::string::npos) {
        bacnetIP = v;
        return true;
    }
    std::string port = v.substr(colon + 1);
    // The port is checked before either global is assigned, so a refused option changes neither.
    if (!portInRange(port.c_str())) return false;
    bacnetPort = port;
    bacnetIP = v.substr(0, colon);
    return true;
}

// Reads base 10 only and stops at the first other character: "8080x" gives 8080, and text without
// leading digits gives 0.
int32_t decimal(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// Carries out one recognised option and echoes it; false to stop parsing.
bool takeOption(int id, const char* value) {
    // For the no_argument options value is null, so their cases must not read it.
    switch (id) {
        case OPT_BUILD:
            buildParam = value;
            std::printf("-build=%s\n", value);
            break;
        case OPT_BAC_IP:
            if (!takeBacIp(value)) return false;
            std::printf("-bac_ip=%s\n", value);
            break;
        case OPT_BAC_MASK:
            bacnetNetmask = value;
            std::printf("-bac_mask=%s\n", value);
            break;
        case OPT_WEB_PORT:
            webPort = decimal(value);
            std::printf("-web_port=%s\n", value);
            break;
        case OPT_PROXY_IP:
            proxyIP = value;
            std::printf("-proxy_ip=%s\n", value);
            break;
        case OPT_POLL_DELAY:
            pollDelay = decimal(value);
            std::printf("-poll_delay=%s\n", value);
            break;
        case OPT_NO_BROWSER:
            openBrowser = false;
            std::printf("-no_browser\n");
            break;
        case OPT_PLATFORM:
            emulatorMode = false;
            std::printf("-platform\n");
            break;
        case OPT_RECOVERY:
            recovery_mode = true;
            std::printf("-recovery\n");
            break;
        case OPT_TM640:
            tm640_mode = true;
            std::printf("-tm640\n");
            break;
        // Reached for getopt's '?', returned for an unknown option or a missing argument.
        default:
            return false;
    }
    return true;
}

}  // namespace

int parseArgs(int argc, char** argv) {
    // Stops getopt from printing its own messages; the caller reports the failure and shows the
    // usage text.
    opterr = 0;
    optind = 0;  // full re-initialisation, so the parser can run more than once
    for (;;) {
        // The long_only form accepts one dash as well as two, so -build=x and --build=x are the
        // same. The empty string means there are no short options.
        int id = getopt_long_only(argc, argv, "", opt_long, nullptr);
        if (id == -1) return 0;
        // Parsing stops at the first bad option, but those before it have already taken effect.
        if (!takeOption(id, optarg)) return -1;
    }
}

void showUsage() {
    for (const char* line : usage_lines) std::printf("%s\n", line);
}
