// Loading and saving a controller configuration of 2000 channels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xml/xml.h"

namespace {

// All four benchmarks work on the same generated text, which config() builds once and hands out by
// reference. Two of them go through a file in a temporary Folder, timing the load and the save;
// the other two stay in memory, timing the parser and the writer. Each reports bytes per second
// based on the size of the generated text.
constexpr int kUnits = 20;
constexpr int kChannelsPerUnit = 100;

const char* const kSettings[] = {
    "enable_bacnet", "bac_device_id", "bac_device_name", "bac_port",  "bac_bbmd_ip",   "bac_ttl",
    "web_user",      "web_password",  "ntp_server",      "time_zone", "enable_sedona", "p2p_poll_delay",
};

// With 2000 channels these 15 keys make 30,000 leaf elements, the bulk of the text.
const char* const kChannelKeys[] = {
    "description",  "units",       "cov_increment", "relinquish_default",
    "override_val", "hand_auto",   "min_value",     "max_value",
    "offset",       "scale",       "filter",        "alarm_high",
    "alarm_low",    "retain_cell", "sedona_link",
};

// An orv_cfg.xml as the controller writes it, about 1.5 MB.
std::string generateConfig() {
    std::string x = "<orv_cfg instance=\"1\" revision=\"3.2\">\n";
    for (const char* key : kSettings) x += std::string("\t<") + key + ">value_of_" + key + "</" + key + ">\n";
    int channel = 0;
    for (int u = 0; u < kUnits; ++u) {
        x += "\t<unit_cfg index=\"" + std::to_string(u) + "\" type=\"IO_BOARD\">\n";
        // channel runs on across units while c starts again, so names and instances stay unique:
        // unit 3 holds channels 300 to 399.
        for (int c = 0; c < kChannelsPerUnit; ++c, ++channel) {
            std::string n = std::to_string(channel);
            x += "\t\t<chn_cfg name=\"UI_" + n + "\" type=\"UI\" instance=\"" + n + "\" obj_type=\"0\">\n";
            // The entity in each value makes the parser decode text and not just copy it.
            for (const char* key : kChannelKeys)
                x += std::string("\t\t\t<") + key + ">" + n + ".000 &amp; more</" + key + ">\n";
            x += "\t\t</chn_cfg>\n";
        }
        x += "\t</unit_cfg>\n";
    }
    x += "</orv_cfg>\n";
    return x;
}

struct Folder {
    std::string path;
    Folder() {
        // mkdtemp replaces the six X in place, so it needs a writable buffer that ends with them.
        std::string pattern = (std::filesystem::temp_directory_path() / "qx_bench_xml_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // Removes the folder with whatever a benchmark left in it, saved configurations included.
    ~Folder() { std::filesystem::remove_all(path); }
};

const std::string& config() {
    static const std::string text = generateConfig();
    return text;
}

void writeConfig(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(config().data(), 1, config().size(), f);
    fclose(f);
}

void BM_LoadFile(benchmark::State& state) {
    // writeConfig makes the first use of config() here, so generating the text stays outside the
    // timed loop.
    Folder folder;
    std::string path = folder.path + "/orv_cfg.xml";
    writeConfig(path);
    for (auto _ : state) {
        // Constructed and destroyed within the iteration, so the time covers reading, parsing and
        // freeing the tree.
        Document doc(path.c_str());
        if (!doc.m_valid) state.SkipWithError("configuration did not load");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(config().size()));
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

void BM_ParseBuffer(benchmark::State& state) {
    // One Document serves all iterations and the text comes from memory, so file reading and
    // construction are left out, unlike in BM_LoadFile.
    Document doc(DOC_FILE, "orv_cfg.xml");
    for (auto _ : state) {
        if (!doc.parseData(config().data(), static_cast<int>(config().size())))
            state.SkipWithError("configuration did not parse");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(config().size()));
}
BENCHMARK(BM_ParseBuffer)->Unit(benchmark::kMillisecond);

// The whole save: temporary file, writes, fsync, rename.
void BM_Save(benchmark::State& state) {
    // Declared before doc, so it is destroyed after it and the folder outlives the document.
    Folder folder;
    std::string path = folder.path + "/orv_cfg.xml";
    writeConfig(path);
    Document doc(path.c_str());
    for (auto _ : state) {
        if (doc.save() != 0) state.SkipWithError("save failed");
    }
    // Counts the generated text, not the bytes save() wrote; the two differ if the writer formats
    // differently.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(config().size()));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// The writer alone, into a string.
void BM_WriteString(benchmark::State& state) {
    Document doc(DOC_FILE, "orv_cfg.xml");
    doc.parseData(config().data(), static_cast<int>(config().size()));
    doc.m_indent = 0;
    for (auto _ : state) {
        // A new string each time, so the cost of growing it to the full size is part of the
        // result.
        std::string out;
        doc.m_root->output(out, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(config().size()));
}
BENCHMARK(BM_WriteString)->Unit(benchmark::kMillisecond);

}  // namespace
