// A working folder for the real program in a temporary folder: logs,
// html, and one build folder with manifest, plat_def.bin (written by the
// platdef tool from tests/core/fixtures/plat_def.xml) and configuration.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace qxtest {

// The optional documents of the model "FULL", in the order start-up opens
// them.
extern const char* const kFullModelDocs[];
extern const size_t kFullModelDocCount;

class WorkFolder {
public:
    // build: the build folder's name, e.g. "3.1.0-KA-X" or "1.0-FULL".
    explicit WorkFolder(const std::string& build = "3.1.0-KA-X");
    const std::string& path() const { return m_dir.path(); }
    std::string operator/(const std::string& rel) const { return m_dir / rel; }
    // A file of the build folder.
    std::string cfgPath(const std::string& name) const;
    void writeCfg(const std::string& name, const std::string& data) const;
    void removeCfg(const std::string& name) const;

private:
    TempDir m_dir;
    std::string m_build;
};

// The sample working folder (samples/ and the files the build makes for
// it: plat_def.bin, kits.scode, app.sab) copied into dir.
extern const char kSampleBuild[];
void copySample(const TempDir& dir);

// The keys of a current main configuration (enable_p2p and friends
// included), one element per line.
std::string defaultKeys();
// A main configuration: the keys, then one PLATFORM unit with one channel
// and one other unit with one point.
std::string orvCfg(const std::string& keys = defaultKeys());

struct StartResult {
    int exitCode = -1;
    bool reachedMainLoop = false;
    std::string out;                                       // standard output
    std::vector<std::pair<std::string, std::string>> log;  // logs/Quarvex: level, message
};

// Runs quarvex in the folder with the arguments (-no_browser and free ports
// are added unless withDefaults is false). A run that reaches the main loop
// is ended with the kill marker.
StartResult startProgram(const WorkFolder& wf, std::vector<std::string> args, bool withDefaults = true,
                         const std::vector<std::string>& env = {});

// The system log's records as (level, message); lines that are not records
// are appended to the previous message.
std::vector<std::pair<std::string, std::string>> readSystemLog(const std::string& path);

// The messages of the records, filtered to those in `wanted`, in order.
std::vector<std::pair<std::string, std::string>> only(const std::vector<std::pair<std::string, std::string>>& log,
                                                      const std::vector<std::string>& wanted);

}  // namespace qxtest
