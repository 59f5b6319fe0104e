// Opening the main configuration through the real program: the repair
// chain with its log lines in order, and the key migration.
#include "../support/work_folder.h"
#include "core/config_docs.h"
#include "core/util.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

namespace {

using qxtest::StartResult;
using qxtest::WorkFolder;
using Records = std::vector<std::pair<std::string, std::string>>;

const char kRepairNeedle[] = "orv_cfg.xml";

// Starts the program on the build most tests here use; a test of another build, such as 1.0-FULL,
// calls startProgram itself.
StartResult start(const WorkFolder& wf) { return qxtest::startProgram(wf, {"-build=3.1.0-KA-X"}); }

// A usable main configuration told apart from the default by its instance.
std::string variant(const char* instance) {
    // 13 is the length of instance="77" with its quotes. If the default text lost that attribute,
    // find would return npos and replace would throw instead of handing back an unchanged text.
    std::string text = qxtest::orvCfg();
    text.replace(text.find("instance=\"77\""), 13, std::string("instance=\"") + instance + "\"");
    return text;
}

// One repair case: the files of the build folder before the start (a null
// content means absent), the log lines about orv_cfg.xml in order, the exit
// code and the files afterwards. A folder made at folderAt makes a write
// fail, even for root.
struct RepairRow {
    // The contents are bare pointers, so they must lead to literals or to strings that live as
    // long as the table. A file not named in before stays as WorkFolder made it, and one not named
    // in after is not checked.
    const char* what;
    std::vector<std::pair<std::string, const char*>> before;
    Records log;
    int exitCode;
    std::vector<std::pair<std::string, const char*>> after;
    const char* folderAt = nullptr;
};

// Neither element is closed, so the text starts like a configuration but cannot be used as one.
const char kDamaged[] = "<orv_cfg instance=\"9\"><unit_cfg>";
// These strings must stay above kRepairs, which stores their c_str() pointers: objects in one
// source file are initialised from top to bottom. The instances 5, 6 and 77 show which copy a
// repaired file came from.
const std::string kBackup = variant("5");
const std::string kRecovery = variant("6");
const std::string kDefault = qxtest::orvCfg();

const char kUnableMain[] = "Unable to open orv_cfg.xml...attempting to open backup and/or recovery file";
const char kReplacing[] = "Replacing missing or damaged: orv_cfg.xml";

// The copies are tried in the order backup, then recovery. A used backup is gone after a
// successful repair, while a recovery copy stays. An empty string in before is an existing empty
// file, unlike nullptr, which removes the file; that is how the third row gets a backup that
// exists but cannot be parsed. In the last two rows the program still starts with exit code 0,
// although nothing on disk could be repaired.
const RepairRow kRepairs[] = {
    {"usable file with a stale backup: the backup goes, the file stays",
     {{"orv_cfg.xml.bak", kBackup.c_str()}},
     {{"WARN", "Deleting backup file created while saving orv_cfg.xml"},
      {"WARN", "Changes to orv_cfg.xml were not saved"}},
     0,
     {{"orv_cfg.xml", kDefault.c_str()}, {"orv_cfg.xml.bak", nullptr}}},
    {"missing file, usable backup: rewritten from the backup",
     {{"orv_cfg.xml", nullptr}, {"orv_cfg.xml.bak", kBackup.c_str()}},
     {{"ERROR", kUnableMain}, {"WARN", "Using backup file orv_cfg.xml.bak"}, {"INFO", kReplacing}},
     0,
     {{"orv_cfg.xml", kBackup.c_str()}, {"orv_cfg.xml.bak", nullptr}, {"orv_cfg.xml.damaged", nullptr}}},
    {"damaged file and backup: rewritten from the recovery copy, which stays; the damaged file is set aside",
     {{"orv_cfg.xml", kDamaged}, {"orv_cfg.xml.bak", ""}, {"orv_cfg.xml.recovery", kRecovery.c_str()}},
     {{"ERROR", kUnableMain},
      {"ERROR", "Backup file exists, but unable to open/parse orv_cfg.xml.bak"},
      {"WARN", "Using recovery file orv_cfg.xml.recovery"},
      {"INFO", kReplacing}},
     0,
     {{"orv_cfg.xml", kRecovery.c_str()},
      {"orv_cfg.xml.bak", nullptr},
      {"orv_cfg.xml.recovery", kRecovery.c_str()},
      {"orv_cfg.xml.damaged", kDamaged}}},
    {"nothing usable: start-up stops, the damaged file is kept aside",
     {{"orv_cfg.xml", "not xml"}, {"orv_cfg.xml.recovery", "<orv_cfg"}},
     {{"ERROR", kUnableMain},
      {"FATAL", "Unable to open orv_cfg.xml.recovery"},
      {"FATAL", "Unable to open orv_cfg.xml or orv_cfg.xml.recovery"}},
     1,
     {{"orv_cfg.xml", nullptr}, {"orv_cfg.xml.damaged", "not xml"}, {"orv_cfg.xml.recovery", "<orv_cfg"}}},
    {"a replacement that cannot be written is reported with its reason, and the copy stays",
     {{"orv_cfg.xml", nullptr}, {"orv_cfg.xml.recovery", kRecovery.c_str()}},
     {{"ERROR", kUnableMain},
      {"WARN", "Using recovery file orv_cfg.xml.recovery"},
      {"ERROR", "Unable to replace missing or damaged orv_cfg.xml: Is a directory"}},
     0,
     {{"orv_cfg.xml.recovery", kRecovery.c_str()}},
     "orv_cfg.xml"},
    {"a damaged file that cannot be set aside is not overwritten, and the backup stays",
     {{"orv_cfg.xml", kDamaged}, {"orv_cfg.xml.bak", kBackup.c_str()}},
     {{"ERROR", kUnableMain},
      {"ERROR", "Unable to set aside damaged orv_cfg.xml, so it is not replaced: Is a directory"},
      {"WARN", "Using backup file orv_cfg.xml.bak"}},
     0,
     {{"orv_cfg.xml", kDamaged}, {"orv_cfg.xml.bak", kBackup.c_str()}},
     "orv_cfg.xml.damaged"},
};

// Each row gets a fresh WorkFolder, so files left by one repair cannot influence the next.
TEST(CheckDoc, RepairChainOfTheMainConfiguration) {
    for (const auto& row : kRepairs) {
        WorkFolder wf;
        for (const auto& f : row.before) {
            if (f.second)
                wf.writeCfg(f.first, f.second);
            else
                wf.removeCfg(f.first);
        }
        // The file inside keeps the folder from being empty, so it can be neither replaced by a
        // rename nor removed by a plain delete. The program then meets "Is a directory", which
        // does not depend on permissions.
        if (row.folderAt) qxtest::writeFile(wf.cfgPath(std::string(row.folderAt) + "/inside"), "x");
        StartResult r = start(wf);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.what;
        // Compares whole lists, so an extra, missing or reordered line fails the row as well as a
        // wrong text.
        EXPECT_EQ(qxtest::only(r.log, {kRepairNeedle}), row.log) << row.what;
        for (const auto& f : row.after) {
            if (f.second)
                EXPECT_EQ(qxtest::readFile(wf.cfgPath(f.first)), f.second) << row.what << ": " << f.first;
            else
                EXPECT_FALSE(qxtest::fileExists(wf.cfgPath(f.first))) << row.what << ": " << f.first;
        }
    }
}

// 300 random bytes that the lenient parser takes for a document, as it
// does about one such buffer in twenty (the root's name is random bytes).
std::string randomDocument() {
    // The fixed seed gives the same bytes on each run, since the output of mt19937 is laid down by
    // the standard. A failure can therefore be repeated.
    std::mt19937 gen(11);
    // The bound ends the search if the parser becomes stricter and takes none of the buffers. The
    // empty result then fails the ASSERT_FALSE at the start of the tests that use it.
    for (int tries = 0; tries < 100000; ++tries) {
        std::string bytes(300, '\0');
        for (char& c : bytes) c = static_cast<char>(gen());
        // A new Document for each try keeps the remains of a failed parse out of the next one.
        Document doc(DOC_FILE, "random.xml");
        if (doc.parseData(bytes.data(), static_cast<int>(bytes.size()))) return bytes;
    }
    return "";
}

// Computed once, before main runs, and shared by two tests.
const std::string kRandom = randomDocument();

// Parsing succeeds here, so a start-up that asked just for a parseable file would accept these
// bytes. They must instead be handled like a damaged file: set aside unchanged, with the backup
// taking their place and the recovery copy left alone.
TEST(CheckDoc, RandomBytesThatParseAreNoConfiguration) {
    ASSERT_FALSE(kRandom.empty());
    WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", kRandom);
    wf.writeCfg("orv_cfg.xml.bak", kBackup);
    wf.writeCfg("orv_cfg.xml.recovery", kRecovery);
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::only(r.log, {kRepairNeedle}),
              (Records{{"ERROR", kUnableMain}, {"WARN", "Using backup file orv_cfg.xml.bak"}, {"INFO", kReplacing}}));
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")), kBackup) << "the backup's content is the configuration";
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml.recovery")), kRecovery);
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml.damaged")), kRandom);
}

// Every document start-up opens, holding a well-formed document of another
// kind (a file copied under the wrong name), is repaired from its recovery
// copy. The root each needs is its file name without ".xml".
TEST(CheckDoc, EveryDocumentNeedsItsOwnRoot) {
    WorkFolder wf("1.0-FULL");
    std::vector<std::string> docs = {"orv_cfg.xml", "webc.xml"};
    docs.insert(docs.end(), qxtest::kFullModelDocs, qxtest::kFullModelDocs + qxtest::kFullModelDocCount);
    std::vector<std::string> good;
    for (const auto& d : docs) good.push_back(qxtest::readFile(wf.cfgPath(d)));
    // Each document gets the root of the next one in the list, and the last wraps round to the
    // first. For i = 0, orv_cfg.xml receives "<webc/>", as substr cuts the four characters of
    // ".xml" from webc.xml.
    for (size_t i = 0; i < docs.size(); ++i) {
        const std::string& other = docs[(i + 1) % docs.size()];
        wf.writeCfg(docs[i] + ".recovery", good[i]);
        wf.writeCfg(docs[i], "<" + other.substr(0, other.size() - 4) + "/>\n");
    }
    StartResult r = qxtest::startProgram(wf, {"-build=1.0-FULL"});
    EXPECT_EQ(r.exitCode, 0);
    for (size_t i = 0; i < docs.size(); ++i) {
        // Exactly one line per document: none would mean that the wrong root was accepted, and two
        // that the repair ran twice.
        EXPECT_EQ(qxtest::only(r.log, {"Using recovery file " + docs[i] + ".recovery"}).size(), 1u) << docs[i];
        EXPECT_EQ(qxtest::readFile(wf.cfgPath(docs[i])), good[i]) << docs[i];
        EXPECT_EQ(qxtest::readFile(wf.cfgPath(docs[i] + ".recovery")), good[i]) << docs[i];
    }
}

// Runs fn in a child whose writes stop at a few bytes with the signal a
// file-size limit sends, so a save or copy is killed halfway as by a kill.
void killedHalfway(const std::function<void()>& fn) {
    // A child process is needed because the signal ends the whole process and the limits cannot
    // simply be undone. The test itself carries on with what the child left on disk.
    pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGXFSZ also writes a core file; a limit of 0 prevents that, so no
        // stray file can turn up among the leftovers.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // Files can grow to 16 bytes, and a write beyond that raises SIGXFSZ. fn must therefore
        // write more than 16 bytes to be stopped.
        struct rlimit small = {16, 16};
        setrlimit(RLIMIT_FSIZE, &small);
        fn();
        // Reached when fn finished in spite of the limit. _exit skips the exit handlers and
        // buffers inherited from the test process, and the normal exit makes the check below fail.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // ASSERT in a helper returns from the helper alone, so the calling test goes on; its own count
    // of leftovers is a second check.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the child was not stopped halfway";
}

// A folder that cannot be opened gives an empty set. The entries "." and ".." are included, which
// does no harm when two listings are compared.
std::set<std::string> folderNames(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* ent = d ? readdir(d) : nullptr) names.insert(ent->d_name);
    if (d) closedir(d);
    return names;
}

// Leftovers are found by comparing the folder before and after, so the test does not depend on the
// names the saves choose.
TEST(CheckDoc, StartUpRemovesWhatInterruptedSavesLeftAndNothingElse) {
    WorkFolder wf;
    std::string main = wf.cfgPath("orv_cfg.xml");
    std::set<std::string> before = folderNames(wf.cfgPath(""));
    killedHalfway([&] { Document(main.c_str()).save(); });
    killedHalfway([&] { fcopy(main.c_str(), (main + ".bak").c_str()); });
    killedHalfway([&] { fcopy(main.c_str(), (main + ".recovery").c_str()); });
    killedHalfway([&] { Document(wf.cfgPath("webc.xml").c_str()).save(); });
    std::set<std::string> leftovers;
    for (const auto& n : folderNames(wf.cfgPath("")))
        if (!before.count(n)) leftovers.insert(n);
    // One new file for each interrupted save or copy. With fewer, the removal checked below would
    // prove less than it seems to.
    ASSERT_EQ(leftovers.size(), 4u);

    // Names no save of ours makes: a hand-made copy, near misses of the
    // pattern, another file's temporary file and a folder.
    const char* const kept[] = {"orv_cfg.xml.backup",     "orv_cfg.xml.tmp-abc",  "orv_cfg.xml.tmp-abcdefg",
                                "orv_cfg.xml.tmp-a.b_c-", "notes.xml.tmp-a1B2c3", "orv_cfg.xml.damaged"};
    // The suffixes after "tmp-" have three characters, seven characters, and six with punctuation;
    // notes.xml has a fitting suffix of six letters and digits but is no document of the program.
    // All must be left with their content intact.
    for (const char* k : kept) wf.writeCfg(k, "keep me");
    // "Dir123" does fit the pattern of six letters and digits, so here it is being a folder that
    // has to save it.
    qxtest::makeDirs(wf.cfgPath("orv_cfg.xml.tmp-Dir123"));

    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    for (const auto& n : leftovers) EXPECT_FALSE(qxtest::fileExists(wf.cfgPath(n))) << n;
    for (const char* k : kept) EXPECT_EQ(qxtest::readFile(wf.cfgPath(k)), "keep me") << k;
    EXPECT_TRUE(qxtest::fileExists(wf.cfgPath("orv_cfg.xml.tmp-Dir123")));
    // The interrupted copies to .bak and .recovery count towards orv_cfg.xml together with its own
    // save, which makes 3; webc.xml had one save.
    EXPECT_EQ(qxtest::only(r.log, {"unfinished"}), (Records{{"WARN", "Removed unfinished save files of orv_cfg.xml: 3"},
                                                            {"WARN", "Removed unfinished save files of webc.xml: 1"}}));
}

// The recovery text differs from the usual webc.xml and is laid out as the program saves it, so it
// can be compared byte for byte.
TEST(CheckDoc, OtherDocumentsUseTheSameChain) {
    WorkFolder wf;
    wf.removeCfg("webc.xml");
    wf.writeCfg("webc.xml.recovery", "<webc>\n\t<c>3</c>\n</webc>\n");
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::only(r.log, {"webc.xml"}),
              (Records{{"ERROR", "Unable to open webc.xml...attempting to open backup and/or recovery file"},
                       {"WARN", "Using recovery file webc.xml.recovery"},
                       {"INFO", "Replacing missing or damaged: webc.xml"}}));
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("webc.xml")), "<webc>\n\t<c>3</c>\n</webc>\n");
}

// The twelve keys in the order and with the values the migration writes. Each line has its own tab
// and line end, so the block can be joined directly to other key lines.
const char kPeerBlock[] =
    "\t<enable_p2p>0</enable_p2p>\n\t<enable_mstp>0</enable_mstp>\n\t<bac_timetrans>0</bac_timetrans>\n"
    "\t<enable_ttutc>0</enable_ttutc>\n\t<enable_ttbip>0</enable_ttbip>\n\t<enable_ttmstp>0</enable_ttmstp>\n"
    "\t<p2p_server>0.0.0.0</p2p_server>\n\t<p2p_poll_delay>1000</p2p_poll_delay>\n"
    "\t<p2p_retry_delay>10</p2p_retry_delay>\n\t<p2p_client_timeout>10</p2p_client_timeout>\n"
    "\t<ss_latitude>51.4779</ss_latitude>\n\t<ss_longitude>-0.0015</ss_longitude>\n";

// Cuts whole lines, from the tab to the line end; the + 1 takes in the line end, so no blank line
// remains. Each name must be present: for an unknown one find returns npos and erase throws, which
// exposes a misspelt key in a test.
std::string without(std::string keys, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        size_t at = keys.find("\t<" + n + ">");
        size_t end = keys.find('\n', at);
        keys.erase(at, end - at + 1);
    }
    return keys;
}

// The whole file is compared, so the test also shows that existing keys and units keep their place
// and text. The recovery copy has to match the new file, not the one from before the migration.
TEST(Migration, APeerlessConfigurationGainsTheTwelveKeysBeforeTheFirstUnit) {
    WorkFolder wf;
    std::string keys = without(qxtest::defaultKeys(), {"enable_p2p", "enable_mstp"});
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    std::string saved = qxtest::readFile(wf.cfgPath("orv_cfg.xml"));
    EXPECT_EQ(saved, qxtest::orvCfg(keys + kPeerBlock));
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml.recovery")), saved);
}

// With no unit to insert before, the peer keys go to the end as well. They follow bac_ife,
// enable_modbus and enable_wallset, so the expected text fixes the order of the two groups.
TEST(Migration, WithoutUnitsEverythingIsAppendedInOrder) {
    WorkFolder wf;
    std::string keys =
        without(qxtest::defaultKeys(), {"bac_ife", "enable_modbus", "enable_wallset", "enable_p2p", "enable_mstp"});
    wf.writeCfg("orv_cfg.xml", "<orv_cfg instance=\"77\">\n" + keys + "</orv_cfg>\n");
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")),
              "<orv_cfg instance=\"77\">\n" + keys +
                  "\t<bac_ife>WIRED</bac_ife>\n\t<enable_modbus>0</enable_modbus>\n"
                  "\t<enable_wallset>0</enable_wallset>\n" +
                  kPeerBlock + "</orv_cfg>\n");
}

// The migration saves what it was given; its recovery copy is replaced
// only by a saved file that is a main configuration.
TEST(Migration, NeverReplacesTheRecoveryCopyWithSomethingElse) {
    // Calls migrateCfg directly, because a normal start would reject these bytes for their root
    // and go to the recovery copy before any migration.
    ASSERT_FALSE(kRandom.empty());
    qxtest::TempDir dir;
    qxtest::writeFile(dir / "orv_cfg.xml", kRandom);
    qxtest::writeFile(dir / "orv_cfg.xml.recovery", kRecovery);
    Document doc((dir / "orv_cfg.xml").c_str());
    ASSERT_TRUE(doc.m_valid);
    // A missing enable_p2p is what makes the migration save. If the key were there, the recovery
    // copy would stay untouched for the wrong reason.
    ASSERT_EQ(doc.m_root->getChild("enable_p2p"), nullptr) << "the migration must want to save";
    testing::internal::CaptureStdout();
    migrateCfg(&doc);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(qxtest::readFile(dir / "orv_cfg.xml.recovery"), kRecovery);
    EXPECT_NE(out.find("Keeping orv_cfg.xml.recovery: the saved file is damaged"), std::string::npos) << out;
}

// A missing bac_ife alone does not cause a save: the file stays the same byte for byte, and no
// recovery copy appears. In WithoutUnitsEverythingIsAppendedInOrder the same key does reach the
// disk, because the peer keys are missing there too.
TEST(Migration, OnlyAppendedKeysMissingIsNotSaved) {
    WorkFolder wf;
    std::string text = qxtest::orvCfg(without(qxtest::defaultKeys(), {"bac_ife"}));
    wf.writeCfg("orv_cfg.xml", text);
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")), text);
    EXPECT_FALSE(qxtest::fileExists(wf.cfgPath("orv_cfg.xml.recovery")));
}

}  // namespace
