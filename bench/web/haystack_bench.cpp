// One rebuild of haystack_cfg.xml with 600 points, under the document
// lock as the main loop takes it (milliseconds per rebuild).
#include <benchmark/benchmark.h>

#include <string>

#include "../../tests/web/web_fixture.h"
#include "core/config_docs.h"
#include "web/web.h"

namespace {

constexpr int kPoints = 600;

// The channel vocabularies in turn: an input, an output and a virtual
// point of each value kind.
struct chn_kind_t {
    const char* bac_type;
    const char* chn_type;
};
const chn_kind_t kChannelKinds[] = {
    {"ANALOG_INPUT", "INPUT_10A"},   {"BINARY_INPUT", "INPUT_5D"}, {"ANALOG_OUTPUT", "OUTPUT_10A"},
    {"BINARY_OUTPUT", "OUTPUT_RLY"}, {"ANALOG_VALUE", "VIRTUAL"},  {"BINARY_VALUE", "VIRTUAL"},
};

std::string orvCfg() {
    std::string cfg =
        "<orv_cfg instance=\"77\" name=\"Bench\">\n\t<enable_sedona>0</enable_sedona>\n"
        "\t<unit_cfg type=\"VIRTUAL\">\n";
    for (int i = 0; i < kPoints; ++i) {
        // Cycles through the table, whose length is computed so that a new row needs no change
        // here. With six rows, 600 points make 100 of each kind; i = 7 takes row 1, a BINARY_INPUT
        // named P7 with instance 8.
        const chn_kind_t& k = kChannelKinds[i % (sizeof kChannelKinds / sizeof kChannelKinds[0])];
        cfg += "\t\t<chn_cfg name=\"P" + std::to_string(i) + "\" instance=\"" + std::to_string(i + 1) +
               "\">\n\t\t\t<bac_type>" + k.bac_type + "</bac_type>\n\t\t\t<chn_type>" + k.chn_type +
               "</chn_type>\n\t\t\t<bac_units>PERCENT</bac_units>\n\t\t\t<bac_desc>Point " + std::to_string(i) +
               "</bac_desc>\n\t\t</chn_cfg>\n";
    }
    return cfg + "\t</unit_cfg>\n</orv_cfg>\n";
}

std::string haystackTagsXml() {
    std::string tags =
        "<haystack_tags>\n\t<equip>\n\t\t<site_name>Bench site</site_name>\n\t\t<equip_name>AHU"
        "</equip_name>\n\t\t<dis>Bench</dis>\n\t\t<tag>\n\t\t\t<ahu/>\n\t\t\t<equip/>\n\t\t</tag>\n"
        "\t</equip>\n";
    // The names P0 to P599 are the ones orvCfg gives its channels, so both loops must keep the
    // same naming and count.
    for (int i = 0; i < kPoints; ++i)
        tags += "\t<point>\n\t\t<name>P" + std::to_string(i) +
                "</name>\n\t\t<tag>\n\t\t\t<zone/>\n\t\t\t<air/>\n\t\t\t<temp/>\n\t\t\t<siteRef>@s1</siteRef>\n"
                "\t\t</tag>\n\t</point>\n";
    return tags + "</haystack_tags>\n";
}

void BM_HaystackRebuild600Points(benchmark::State& state) {
    // The controller comes first because cfgPath, which it provides, says where the tags file
    // goes. The tags document is then loaded and listed before the first rebuild.
    qxweb::Controller ctl(orvCfg());
    qxtest::writeFile(ctl.cfgPath("haystack_tags.xml"), haystackTagsXml());
    haystackTags = new Document(ctl.cfgPath("haystack_tags.xml").c_str());
    haystackTags->addToList();
    for (auto _ : state) {
        // Taken and released within each pass, so the cost of the lock is part of the figure.
        DocumentLock lock;
        benchmark::DoNotOptimize(createHaystackCfg());
    }
    // Checked once after the loop, so it looks at the state the last rebuild left.
    if (!haystackCfg || !haystackCfg->m_listed) state.SkipWithError("the rebuild gave no document");
    // Both globals are deleted and cleared here, while ctl still exists, so no stale document
    // pointer remains when it is destroyed at the end of the function.
    delete haystackCfg;
    haystackCfg = nullptr;
    delete haystackTags;
    haystackTags = nullptr;
}
BENCHMARK(BM_HaystackRebuild600Points)->Unit(benchmark::kMillisecond);

}  // namespace
