// Outside programs whose output the caller relays: an argument vector, a
// pipe for standard output, a time limit and an output cap.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// The child in a process group of its own, so that a kill at the time
// limit also reaches whatever it started.
pid_t spawnWithPipe(const std::vector<std::string>& argv, int writeEnd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Reads until end of file (true) or the deadline (false).
bool drain(int fd, size_t maxBytes, uint32_t start, uint32_t timeoutMs, std::string* out) {
    char buf[4096];
    for (;;) {
        uint32_t spent = platTickMs() - start;
        if (spent >= timeoutMs) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(timeoutMs - spent));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return false;
        if (r < 0) return true;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        size_t room = maxBytes > out->size() ? maxBytes - out->size() : 0;
        out->append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
}

// Waits for the exit until the deadline (a program may close its output and
// run on), then kills it. Output still open at the deadline means something
// of the group runs on, even when the program itself has ended.
int reap(pid_t pid, bool outputEnded, uint32_t start, uint32_t timeoutMs) {
    int status = 0;
    while (outputEnded) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (platTickMs() - start >= timeoutMs) break;
        platSleepMs(5);
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace

int platCaptureProgram(const std::vector<std::string>& argv, size_t maxBytes, uint32_t timeoutMs, std::string* out) {
    out->clear();
    if (argv.empty()) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawnWithPipe(argv, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    const uint32_t start = platTickMs();
    bool ended = drain(fds[0], maxBytes, start, timeoutMs, out);
    close(fds[0]);
    return reap(pid, ended, start, timeoutMs);
}
