// The VM host thread: options, staged and recovery copies of the image and
// application, image loading, and the platform loop that runs the VM and
// acts on its yield, hibernate, restart and recovery results.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/image_files.h"
#include "platform/platform.h"
#include "logging/logging.h"
#include "sedona/natives.h"
#include "sedona/svm_arena.h"

int64_t yieldNs = 0;
uint8_t recoveryATTEMPT = 0;

namespace {

constexpr uint32_t kStackSegmentBytes = 16384;

// Strings, so that a long build folder name cannot overflow them.
std::string homePath = "./";
std::string pathA;
std::string pathB;

// Straight to standard output, flushed so that it keeps its place among the
// logged lines.
void moving(const std::string& from, const char* to) {
    std::printf("Moving %s to %s\n", from.c_str(), to);
    std::fflush(stdout);
}

bool isRecoveryResult(int32_t r) { return r >= 40 && r <= 99; }

void logVersion() {
    log_sysf(LOG_INFO, "Sedona VM %s", kSvmVersion);
    log_sysf(LOG_INFO, "buildDate: %s %s", __DATE__, __TIME__);
    log_sysf(LOG_INFO, "endian:    %s", "little");
    log_sysf(LOG_INFO, "blockSize: %d", 4);
    log_sysf(LOG_INFO, "refSize:   %d", 4);
}

// Returns whether "--plat" was given; sets the home path.
bool parseOptions(const SvmArgs* a) {
    bool plat = false;
    for (int32_t i = 1; a && a->texts && i < a->count; ++i) {
        const char* t = a->texts[i];
        if (!t) continue;
        if (std::strcmp(t, "--plat") == 0)
            plat = true;
        else if (std::strncmp(t, "--home=", 7) == 0 && t[7])
            svmSetHomePath(t + 7);
    }
    return plat;
}

std::string lastComponent(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int loadFailed(int code, FILE* f, const char* path) {
    if (f) std::fclose(f);
    log_sysf(LOG_FATAL, "Cannot load input file (%d): %s\n", code, path);
    return code;
}

// One platform run with a fresh context, through any number of restarts:
// the final result, or nothing when the image could not be loaded. Whatever
// the application left open is closed at each restart and when the context
// ends, before a rerun with the recovery files.
std::optional<int32_t> runPlatformOnce() {
    SvmContext ctx;
    log_sys(LOG_INFO, "Running SVM in Platform Mode");
    for (;;) {
        homePathA(kImageName);
        homePathB(kAppName);
        checkStaged(pathA.c_str());
        checkStaged(pathB.c_str());
        if (commonVmSetup(&ctx, pathA.c_str()) != 0) return std::nullopt;
        svmArenaSetArgs(&ctx, {lastComponent(pathB)});
        int32_t result = vmRun(&ctx);
        while (result == kSvmYield || result == kSvmHibernate) {
            if (result == kSvmHibernate) {
                log_sys(LOG_INFO, "-- Simulated hibernate --");
            } else {
                svmSleepNs(yieldNs);
                yieldNs = 0;
            }
            result = vmResume(&ctx);
        }
        if (result != kSvmRestart) return result;
        log_sys(LOG_INFO, "Restarting VM");
    }
}

}  // namespace

void* SvmThread(void* args) {
    svmSetHomePath("./");
    bool plat = parseOptions(static_cast<const SvmArgs*>(args));
    logVersion();
    if (plat) runInPlatformMode();
    return nullptr;
}

void runInPlatformMode() {
    for (;;) {
        std::optional<int32_t> result = runPlatformOnce();
        if (!result) return;
        if (*result == kSvmQuit) {
            log_sys(LOG_INFO, "Sedona SVM Quitting");
            return;
        }
        if (!isRecoveryResult(*result)) {
            log_sysf(LOG_ERROR, "Cannot run VM (%d)", *result);
            return;
        }
        if (recoveryATTEMPT) {
            log_sysf(LOG_ERROR, "Cannot run VM with Recovery Files (%d)", *result);
            return;
        }
        log_sys(LOG_INFO, "Replacing with Recovery files...");
        homePathA(kImageName);
        homePathB(kAppName);
        // The application file first, then the image.
        replaceRecovery(pathB.c_str());
        replaceRecovery(pathA.c_str());
        recoveryATTEMPT = 1;
    }
}

int commonVmSetup(SvmContext* vm, const char* path) {
    svmArenaSetImage(vm, nullptr, 0);
    FILE* f = std::fopen(path, "rb");
    if (!f) return loadFailed(kSvmCannotOpen, nullptr, path);
    if (std::fseek(f, 0, SEEK_END) != 0) return loadFailed(kSvmCannotRead, f, path);
    long size = std::ftell(f);
    if (size < 0) return loadFailed(kSvmCannotRead, f, path);
    std::rewind(f);
    std::vector<uint8_t> image;
    if (uint64_t(size) > kArenaMaxBytes) return loadFailed(kSvmNoImageMemory, f, path);
    try {
        image.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return loadFailed(kSvmNoImageMemory, f, path);
    }
    if (std::fread(image.data(), 1, image.size(), f) != image.size()) return loadFailed(kSvmCannotRead, f, path);
    std::fclose(f);
    // Files the previous run left open are closed here, at every start.
    if (!svmArenaSetImage(vm, image.data(), uint32_t(image.size())) || !svmNativesStart(vm))
        return loadFailed(kSvmNoImageMemory, nullptr, path);
    if (!svmAllocStack(vm, kStackSegmentBytes)) {
        log_sys(LOG_FATAL, "Cannot malloc stack segments");
        return kSvmNoStackMemory;
    }
    vm->assertCallback = onAssertFailure;
    vm->nativeTable = nativeTable.data();
    vm->call = vmCall;
    return 0;
}

void checkStaged(const char* path) {
    std::string staged = std::string(path) + ".stage";
    FILE* f = std::fopen(staged.c_str(), "r");
    if (!f) return;
    std::fclose(f);
    moving(staged, path);
    if (std::remove(path) != 0)
        log_sysf(LOG_ERROR, "checkStaged():cannot remove %s:%s", path, platErrorText(errno).c_str());
    if (std::rename(staged.c_str(), path) != 0)
        log_sysf(LOG_ERROR, "checkStaged():cannot rename %s:%s", staged.c_str(), platErrorText(errno).c_str());
}

void replaceRecovery(const char* path) {
    std::string recovery = std::string(path) + ".recovery";
    FILE* in = std::fopen(recovery.c_str(), "rb");
    if (!in) return;
    moving(recovery, path);
    if (std::remove(path) != 0)
        log_sysf(LOG_ERROR, "checkStaged():cannot remove %s:%s", path, platErrorText(errno).c_str());
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        log_sysf(LOG_ERROR, "checkStaged():cannot rename %s:%s", recovery.c_str(), platErrorText(errno).c_str());
        std::fclose(in);
        return;
    }
    char buf[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    // A short copy is reported like a failed creation; the recovery file stays.
    if (std::fclose(out) != 0 || !ok)
        log_sysf(LOG_ERROR, "checkStaged():cannot rename %s:%s", recovery.c_str(), platErrorText(errno).c_str());
}

const char* homePathA(const char* name) {
    pathA = homePath + name;
    return pathA.c_str();
}

const char* homePathB(const char* name) {
    pathB = homePath + name;
    return pathB.c_str();
}

void onAssertFailure(const char* text, int32_t line) {
    std::printf("ASSERT FAILURE: %s [Line %d]\n", text, int(uint16_t(line)));
    std::fflush(stdout);
}

void svmSleepNs(int64_t ns) {
    if (ns <= 999999) return;
    for (int64_t ms = ns / 1000000; ms > 0;) {
        uint32_t now = ms > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
        platSleepMs(now);
        ms -= now;
    }
}

const char* svmHomePath() { return homePath.c_str(); }

void svmSetHomePath(const std::string& path) { homePath = path; }
