/*
 * Gives tests scratch directories, file helpers, a loopback HTTP request and child programs, run
 * to completion or kept in the background. Both kinds start through spawnIn, in a process group of
 * their own with output sent to files, so a child never blocks on a full pipe. Waiting is polling
 * through waitFor, and a program that must be stopped goes through endGroup, which needs its
 * process id still unreaped. For a faked clock, fakeClock clears stale leftovers and returns the
 * words to put before the program's own arguments.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace qxtest {

namespace {

std::string tmpRoot() {
    std::string root = std::string(QX_BINARY_DIR) + "/test-tmp";
    fs::create_directories(root);
    return root;
}

// The pointers borrow from v, which must outlive the result and stay unchanged; the closing null
// ends the list for posix_spawnp.
std::vector<char*> cArgs(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Entries in extra replace inherited ones of the same name. The "=" is part of the comparison:
// with A=1 and AB=3 inherited, an extra A=2 drops A=1 but keeps AB=3.
std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string key = kv.substr(0, kv.find('='));
        bool overridden = false;
        for (const auto& x : extra)
            if (x.compare(0, key.size() + 1, key + "=") == 0) overridden = true;
        if (!overridden) env.push_back(kv);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts argv in cwd with stdout and stderr sent to the given files.
int spawnIn(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& extraEnv,
            const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order added, so relative output paths are resolved in cwd.
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must stay alive until the spawn, because cenv points into its strings.
    auto env = mergedEnv(extraEnv);
    auto cargv = cArgs(argv);
    auto cenv = cArgs(env);
    // A group of its own, so a kill also reaches what a launcher such as
    // faketime started (its child would otherwise run on, port and all).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own id, which is what lets endGroup address the group as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// A program ended by a signal has no exit code and yields -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

constexpr int kEndMs = 10000;  // for a program asked to end before it is killed
constexpr const char kLauncher[] = "faketime";
constexpr const char kShmDir[] = "/dev/shm/";
constexpr const char kLauncherSem[] = "sem.faketime_sem_";
constexpr const char kLauncherShm[] = "faketime_shm_";

std::string procFile(int pid, const std::string& rel) { return readFile("/proc/" + std::to_string(pid) + "/" + rel); }

// The kernel ends comm with a newline. A process that is gone reads as empty text and so is no
// launcher.
bool isLauncher(int pid) { return procFile(pid, "comm") == std::string(kLauncher) + "\n"; }

std::vector<int> childrenOf(int pid) {
    std::istringstream in(procFile(pid, "task/" + std::to_string(pid) + "/children"));
    std::vector<int> out;
    for (int child; in >> child;) out.push_back(child);
    return out;
}

// The launcher's semaphore and shared memory, named after its process id.
void removeLauncherObjects(int pid) {
    for (const char* prefix : {kLauncherSem, kLauncherShm})
        unlink((std::string(kShmDir) + prefix + std::to_string(pid)).c_str());
}

// True once pid has ended; it stays unreaped, so its id cannot be reused.
bool ended(int pid, bool block) {
    // With WNOHANG, waitid also returns 0 when nothing has ended, leaving si_pid at 0; hence the
    // zeroed struct and the comparison with pid.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0 &&
           info.si_pid == pid;
}

// Ends the group that pid leads and reaps pid.
// SIGTERM first: faketime removes its semaphore and shared memory only when
// its child ends, not when it is signalled itself, so under a launcher the
// child is asked. What is left after the deadline is killed, and what a
// launcher left behind is removed while its id is still taken.
void endGroup(int pid) {
    // The children are listed before any signal is sent, while the launcher is still their parent.
    // A launcher without children is asked through its group like any other program.
    std::vector<int> children = isLauncher(pid) ? childrenOf(pid) : std::vector<int>{};
    if (children.empty()) ::kill(-pid, SIGTERM);
    for (int child : children) ::kill(child, SIGTERM);
    waitFor(kEndMs, [&] { return ended(pid, false); });
    ::kill(-pid, SIGKILL);  // whatever the group still holds
    // Blocks until the leader is dead, so it cannot recreate its objects after they are removed;
    // only the waitpid below releases the id.
    ended(pid, true);
    removeLauncherObjects(pid);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A launcher killed by an earlier run leaves its objects behind, and a
// later launcher given the same process id then fails at once. Objects
// whose id no longer runs the launcher are such leftovers.
void removeStaleLauncherObjects() {
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(kShmDir, ec)) {
        std::string name = entry.path().filename().string();
        for (const std::string prefix : {kLauncherSem, kLauncherShm}) {
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            std::string digits = name.substr(prefix.size());
            // Only a purely numeric ending is a process id: faketime_shm_12 qualifies,
            // faketime_shm_12x is left alone.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            int pid = std::atoi(digits.c_str());
            if (!isLauncher(pid)) unlink(entry.path().c_str());
        }
    }
}

}  // namespace

TempDir::TempDir() {
    std::string tmpl = tmpRoot() + "/t-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    if (getenv("QX_KEEP_TMP")) return;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

bool fileExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as empty, which the /proc helpers rely on when a process has
// gone. Reading to the end also suits /proc, whose files report size 0.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void makeDirs(const std::string& path) { fs::create_directories(path); }

void writeFile(const std::string& path, const std::string& data) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Copies the contents of from into to, not a subfolder; files found only in to remain.
void copyTree(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Returns the response body, or an empty string if the connection, the send or the header end
// fails. "Connection: close" has the server hang up, which ends the receive loop.
std::string postOnce(int port, const std::string& body) {
    std::string text =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Authorization: Basic b3duZXI6c2VjcmV0\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    // MSG_NOSIGNAL turns a connection closed by the peer into a send error instead of a SIGPIPE
    // that would end the test process.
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

long residentKb(int pid) {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    // Skips the 6 characters of "VmRSS:"; atol passes the blanks and stops before the unit. -1
    // means no such line, as for an ended process.
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

bool waitFor(int timeoutMs, const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check counts a condition met during the final sleep, and tests it once even for a
    // zero timeout.
    return cond();
}

RunResult run(const std::vector<std::string>& argv, const std::string& cwd, int timeoutMs,
              const std::vector<std::string>& extraEnv) {
    TempDir io;
    RunResult r;
    int pid = spawnIn(argv, cwd, extraEnv, io / "out", io / "err");
    if (pid < 0) return r;
    int status = 0;
    // Success here also reaps the program, so endGroup may run only on the other branch, where pid
    // is still its own.
    bool done = waitFor(timeoutMs, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!done) {
        endGroup(pid);
        r.timedOut = true;
    } else {
        r.exitCode = decodeStatus(status);
    }
    // Output is read on a timeout too, and before io deletes the files on return.
    r.out = readFile(io / "out");
    r.err = readFile(io / "err");
    return r;
}

Process::Process(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::vector<std::string>& extraEnv) {
    char tmpl[] = "/tmp/qx-proc-XXXXXX";
    int fd = mkstemp(tmpl);
    // Only the unique name is needed; the child reopens the file by path.
    if (fd >= 0) close(fd);
    m_outPath = tmpl;
    m_pid = spawnIn(argv, cwd, extraEnv, m_outPath, "/dev/null");
}

Process::~Process() {
    kill();
    unlink(m_outPath.c_str());
}

bool Process::running() {
    if (m_pid < 0 || m_done) return false;
    int status = 0;
    // This reaps the program, so m_done must stop later calls from asking about an id that may be
    // reused.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_done = true;
        m_status = decodeStatus(status);
        return false;
    }
    return true;
}

// -1 stands for a failed start, a timeout or death by signal; a timeout leaves the program
// running.
int Process::wait(int timeoutMs) {
    if (m_pid < 0) return -1;
    waitFor(timeoutMs, [&] { return !running(); });
    return m_done ? m_status : -1;
}

void Process::kill() {
    // running() goes first so that an already reaped id is never signalled.
    if (m_pid > 0 && running()) {
        endGroup(m_pid);
        m_done = true;
    }
}

std::string Process::out() { return readFile(m_outPath); }

std::vector<std::string> fakeClock(const std::string& utc) {
    removeStaleLauncherObjects();
    return {kLauncher, utc + " UTC"};
}

std::string sanitizerBesidePreload() {
    const char* options = std::getenv("ASAN_OPTIONS");
    // The result replaces the inherited variable in a child's environment, so existing options are
    // carried over: a=1 becomes ASAN_OPTIONS=a=1:verify_asan_link_order=0.
    return std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") + "verify_asan_link_order=0";
}

}  // namespace qxtest
