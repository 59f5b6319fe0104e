// Operating-system layer. Everything the controller's own platform offered
// that Linux spells differently lives behind these few functions, so the
// rest of the system never calls the OS for threads, locks, clocks,
// outside programs or files replaced in one step directly. Files below a
// folder, reached race-free, are in platform/safe_path.h.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sockets need no start-up here; kept so start-up reads as on the
// controller. Always 0.
int platSocketStartup();

// Opens /dev/null on each of the descriptors 0 to 2 that is closed, so no
// file the program opens later becomes its standard input or output.
void platOpenStandardDescriptors();

// The system's text for an error number, on one line; safe on any thread.
std::string platErrorText(int err);

using plat_thread_t = pthread_t;
// Starts fn(arg) as a new thread; 0 or the error number.
int platThreadStart(plat_thread_t* id, void* (*fn)(void*), void* arg);
// The same for a thread nobody joins: it runs until it returns or the
// process ends, and leaves nothing behind when it returns.
int platServiceThreadStart(plat_thread_t* id, void* (*fn)(void*), void* arg);
// Test hook: when set, asked before every thread start with the thread's
// function; a non-zero answer is the start's error and no thread is made.
extern int (*platThreadStartFault)(void* (*fn)(void*));
// Waits for a thread started with platThreadStart to end; 0 or the error
// number.
int platThreadJoin(plat_thread_t id);

// A one-shot event: once set it stays set, and every wait, earlier or
// later, returns. Created once and never destroyed.
// A counting semaphore, for requests that wait for a reply.
typedef sem_t plat_sem;
void platSemInit(plat_sem* s);
void platSemPost(plat_sem* s);
// Takes one count without waiting: true when there was one.
bool platSemTryWait(plat_sem* s);

struct plat_event;
plat_event* platEventNew();
void platEventSet(plat_event* e);
void platEventWait(plat_event* e);
// Waits until the event is set or the wall clock reaches the deadline
// (futureTimespec): true when it is set.
bool platEventWaitUntil(plat_event* e, const timespec* deadline);
// Clears the event, for an owner that reuses it for a new waiter.
void platEventReset(plat_event* e);

// An unnamed mutex that its owner may lock again (each lock needs its
// unlock). Created once and never destroyed.
struct plat_mutex;
plat_mutex* platMutexNew();
void platMutexLock(plat_mutex* m);
void platMutexUnlock(plat_mutex* m);

// Holds a mutex for one scope: a plat_mutex, or a pthread mutex created
// statically (one in use before any thread is started).
class PlatLock {
public:
    explicit PlatLock(plat_mutex* m) : m_(m) { platMutexLock(m); }
    explicit PlatLock(pthread_mutex_t* m) : raw_(m) { pthread_mutex_lock(m); }
    ~PlatLock() { m_ ? platMutexUnlock(m_) : void(pthread_mutex_unlock(raw_)); }
    PlatLock(const PlatLock&) = delete;
    PlatLock& operator=(const PlatLock&) = delete;

private:
    plat_mutex* m_ = nullptr;
    pthread_mutex_t* raw_ = nullptr;
};

void platSleepMs(uint32_t ms);
void platSleepUs(uint32_t us);
// Milliseconds since an arbitrary start, wrapping at 32 bits.
uint32_t platTickMs();
// Microseconds since an arbitrary start.
uint64_t platTickUs();
// The wall clock: seconds since 1970-01-01T00:00:00Z.
int64_t platEpochSeconds();
// The wall clock to the nanosecond; false (ts zero) when it cannot be read.
bool platWallClock(timespec* ts);

// Total physical memory in bytes; 0 when unknown.
uint64_t platPhysicalMemory();

// Raises the soft limit of open descriptors to the hard limit; the soft
// limit in force afterwards.
uint64_t platRaiseDescriptorLimit();

// A file that replaces another only once complete (a save, a copy, an
// upload) is first written beside it, under the other's name and this
// suffix with the X's turned into six letters or digits, synced to disk
// and then renamed over it: the other is always either the old file or the
// whole new one. A process killed meanwhile leaves the temporary file
// behind, for start-up to remove (platRemoveTemps).
constexpr char kTempSuffix[] = ".tmp-XXXXXX";
// The permission bits of a replacing file: its owner's alone, those a new
// file gets (0666 less the umask), or else exactly the bits given.
constexpr int kReplaceOwnerOnly = -1;
constexpr int kReplaceDefault = -2;
// Writes the new contents into the open temporary file: 0 or an errno value.
using plat_writer_t = std::function<int(int fd)>;
// Replaces the file leaf of an open folder with what write puts into a
// temporary file beside it; the folder is synced after the rename. 0, or
// -1 with errno set and leaf as it was.
int platReplaceAt(int folder, const std::string& leaf, int mode, const plat_writer_t& write);
// The same for a path (its folder opened as it is named).
int platReplaceFile(const std::string& path, int mode, const plat_writer_t& write);
// Writes all n bytes, going on after interruptions: 0 or an errno value.
int platWriteAll(int fd, const void* data, size_t n);

// Copies a whole file byte for byte, giving the target the source's
// permission bits: 0, kCopyOpenError (source or target cannot be opened),
// kCopyReadError or kCopyWriteError. On failure the target is untouched.
constexpr int kCopyOpenError = -1;
constexpr int kCopyReadError = -2;
constexpr int kCopyWriteError = -3;
int platCopyFile(const std::string& from, const std::string& to);

// Removes the regular files of a folder that are temporary files beside
// one of the targets (bare file names), and nothing else; how many it
// removed. The folder is a path, or an open folder for the At form.
int platRemoveTemps(const std::string& folder, const std::vector<std::string>& targets);
int platRemoveTempsAt(int folder, const std::vector<std::string>& targets);

// Reads a whole file into *out: 0, kReadOpenError (it cannot be opened) or
// kReadError (it cannot be read, e.g. a folder). Never throws.
constexpr int kReadOpenError = -1;
constexpr int kReadError = -2;
int platReadFile(const std::string& path, std::string* out);
// Renames a file, replacing the target; 0 or -1.
int platRenameFile(const std::string& from, const std::string& to);

// Runs an outside program (searched on PATH) with an argument vector, never
// through a shell, and waits for it: its exit code, or -1 when it could not
// be started or did not exit normally.
int platRunProgram(const std::vector<std::string>& argv);
// Starts an outside program without waiting for it (it is reaped in the
// background): 0, or -1 when it could not be started.
int platStartProgram(const std::vector<std::string>& argv);

// Runs an outside program like platRunProgram, with its standard output
// read into *out: at most maxBytes are kept (the rest is read and dropped),
// and a program still running after timeoutMs is killed with its process
// group. The exit code; -1 when it could not be started, did not exit
// normally or was killed.
int platCaptureProgram(const std::vector<std::string>& argv, size_t maxBytes, uint32_t timeoutMs, std::string* out);
