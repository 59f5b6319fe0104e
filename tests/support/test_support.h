// Helpers shared by the tests: temporary working folders, whole-file I/O,
// free loopback ports and running the real program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qxtest {

// A fresh folder under the build tree's temporary area, removed with its
// contents when the object goes away (kept when QX_KEEP_TMP is set).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
};

bool fileExists(const std::string& path);
std::string readFile(const std::string& path);                     // empty when missing
void writeFile(const std::string& path, const std::string& data);  // creates parent folders
void makeDirs(const std::string& path);
// Copies a folder tree (files and folders only).
void copyTree(const std::string& from, const std::string& to);

// A port for a program or a server of the test to bind (UDP and TCP, any
// address, address reuse allowed): free when handed out, and never handed
// to another test process while this one runs. A test's own peers bind
// port 0 instead, without address reuse.
int freePort();

// One POST of body to 127.0.0.1:port on a connection of its own, with the
// test configurations' login (owner:secret); the reply's body, empty when
// none came.
std::string postOnce(int port, const std::string& body);

struct RunResult {
    int exitCode = -1;  // -1 when killed after the time limit or not started
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program with an argument vector in a folder, waits up to
// timeoutMs and ends it after that (as Process::kill does).
RunResult run(const std::vector<std::string>& argv, const std::string& cwd, int timeoutMs = 20000,
              const std::vector<std::string>& extraEnv = {});

// A program started in the background in a process group of its own,
// ended with that group when the object goes away.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::string>& extraEnv = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool running();
    // Waits for the end; returns the exit code or -1 after the time limit.
    int wait(int timeoutMs);
    // Asks the program to end (SIGTERM; under faketime its child), waits
    // a few seconds, then kills the whole group.
    void kill();
    std::string out();  // what it wrote to standard output so far
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_status = -1;
    bool m_done = false;
    std::string m_outPath;
};

// A program whose clock starts at a UTC date and time ("2025-01-15
// 11:00:00") and runs on from there: the launcher to put before its
// arguments (what killed launchers left in /dev/shm is removed first), and
// the environment entry that lets the address sanitizer run beside the
// launcher's preloaded library.
std::vector<std::string> fakeClock(const std::string& utc);
std::string sanitizerBesidePreload();

// A running process's resident memory in kB, as its status in /proc says;
// -1 when it cannot be read.
long residentKb(int pid);

// Polls cond every 20 ms until it holds or timeoutMs passes.
bool waitFor(int timeoutMs, const std::function<bool()>& cond);

}  // namespace qxtest
