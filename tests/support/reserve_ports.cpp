// reserve_ports COUNT PROGRAM [ARGS...]: runs the program with COUNT ports
// that no other test process is handed while it runs, as QX_TEST_PORTS
// (comma-separated), for tests that are not linked with freePort (node).
// Ends with the program's exit code; a signal that ends this wrapper is
// passed on to the program first.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

pid_t child = -1;

void passOn(int sig) {
    if (child > 0) kill(child, sig);
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc >= 3 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: reserve_ports COUNT PROGRAM [ARGS...]\n");
        return 2;
    }
    std::string ports;
    for (int i = 0; i < count; ++i) ports += (i ? "," : "") + std::to_string(qxtest::freePort());
    setenv("QX_TEST_PORTS", ports.c_str(), 1);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, passOn);
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 127;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
