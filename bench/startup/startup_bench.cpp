// Time from starting quarvex to "Entering main loop", on the sample working
// folder and on a configuration of 600 channels (100 physical, 500
// virtual); each run ends by the kill marker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../tests/support/work_folder.h"

namespace {

constexpr int kPhysical = 100;
constexpr int kVirtual = 500;
const char kBuild[] = "1.0-BENCH";

// Only the name, the instance and the two types vary; units, levels, limits and the AUTO switch
// are the same for physical and virtual channels.
std::string channel(const std::string& name, int instance, const char* bacType, const char* chnType) {
    return "\t\t<chn_cfg name=\"" + name + "\" instance=\"" + std::to_string(instance) + "\">\n" + "\t\t\t<bac_type>" +
           bacType + "</bac_type>\n\t\t\t<chn_type>" + chnType + "</chn_type>\n" +
           "\t\t\t<bac_units>DEGREES_CELSIUS</bac_units>\n\t\t\t<temp_units>CELSIUS</temp_units>\n" +
           "\t\t\t<inp_level_lo>0</inp_level_lo>\n\t\t\t<inp_level_hi>10</inp_level_hi>\n" +
           "\t\t\t<hoa_switch>AUTO</hoa_switch>\n\t\t\t<override_val>0</override_val>\n" +
           "\t\t\t<initial_val>0</initial_val>\n\t\t\t<bac_cov_inc>0.5</bac_cov_inc>\n" + "\t\t\t<bac_desc>Point " +
           name + "</bac_desc>\n\t\t\t<limit_hi>100</limit_hi>\n\t\t</chn_cfg>\n";
}

std::string orvCfg() {
    std::string s =
        "<orv_cfg instance=\"1000\" name=\"Bench\">\n\t<enable_sedona>0</enable_sedona>\n"
        "\t<enable_bacnet>1</enable_bacnet>\n\t<enable_p2p>0</enable_p2p>\n"
        "\t<bac_ife>WIRED</bac_ife>\n\t<enable_modbus>0</enable_modbus>\n"
        "\t<enable_wallset>0</enable_wallset>\n\t<unit_cfg type=\"PLATFORM\">\n";
    // Instances run on across the two units so that none repeats: the physical channels IO0 to
    // IO99 take 1 to 100, and the virtual ones V0 to V499 take 101 to 600.
    for (int i = 0; i < kPhysical; ++i) s += channel("IO" + std::to_string(i), i + 1, "ANALOG_INPUT", "INPUT_10A");
    s += "\t</unit_cfg>\n\t<unit_cfg type=\"VIRTUAL\">\n";
    for (int i = 0; i < kVirtual; ++i)
        s += channel("V" + std::to_string(i), kPhysical + i + 1, "ANALOG_VALUE", "VIRTUAL");
    return s + "\t</unit_cfg>\n</orv_cfg>\n";
}

std::string haystackTags() {
    std::string s =
        "<haystack_tags>\n\t<equip>\n\t\t<site_name>S</site_name>\n\t\t<equip_name>E</equip_name>\n"
        "\t\t<dis>D</dis>\n\t</equip>\n";
    for (int i = 0; i < kPhysical + kVirtual; ++i)
        s += "\t<point>\n\t\t<name>P" + std::to_string(i) +
             "</name>\n\t\t<tag>\n\t\t\t<temp/>\n\t\t</tag>\n\t</point>\n";
    return s + "</haystack_tags>\n";
}

// Puts the log settings in logs/ and the other files in platforms/1.0-BENCH/. That folder name
// comes from kBuild, which BM_StartupChannels also passes as the -build argument, so the two must
// stay the same.
void makeChannelsFolder(const qxtest::TempDir& dir) {
    std::string build = dir / (std::string("platforms/") + kBuild + "/");
    qxtest::writeFile(dir / "logs/log_cfg.xml",
                      "<log_cfg>\n\t<file_size>10000000</file_size>\n\t<bkp_qty>2</bkp_qty>\n</log_cfg>\n");
    qxtest::writeFile(build + "platformManifest.xml", "<platformManifest platformId=\"bench\"/>\n");
    qxtest::writeFile(build + "orv_cfg.xml", orvCfg());
    std::string webc = "<webc>\n";
    for (int i = 0; i < 100; ++i) webc += "\t<c>" + std::to_string(i) + "</c>\n";
    qxtest::writeFile(build + "webc.xml", webc + "</webc>\n");
    qxtest::writeFile(build + "schedule_cfg.xml", "<schedule_cfg/>\n");
    qxtest::writeFile(build + "haystack_tags.xml", haystackTags());
    // The binary platform definition is not written by hand but encoded from XML by a separate
    // program, which runs to its end here, before the timed start.
    qxtest::run({QX_PLATDEF_BIN, "encode", QX_BENCH_PLATDEF_XML, build + "plat_def.bin"}, dir.path());
}

// One start per iteration on a fresh folder made by makeFolder.
void measureStart(benchmark::State& state, void (*makeFolder)(const qxtest::TempDir&), const std::string& build) {
    // The benchmarks are registered with UseManualTime, so the reported figure is the value given
    // to SetIterationTime. Making the folder and ending the program stay out of it.
    for (auto _ : state) {
        state.PauseTiming();
        qxtest::TempDir dir;
        makeFolder(dir);
        // Both ports are asked for anew in each iteration, so a start does not depend on fixed
        // port numbers being free on the machine.
        std::vector<std::string> args = {QX_QUARVEX_BIN, "-build=" + build, "-no_browser",
                                         "-web_port=" + std::to_string(qxtest::freePort()),
                                         "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())};
        state.ResumeTiming();
        // Taken before the Process is constructed, so creating the process counts as part of the
        // start.
        auto start = std::chrono::steady_clock::now();
        qxtest::Process p(args, dir.path());
        bool reached = false;
        // Polls the output until the marker line appears. Testing running() as well ends the loop
        // when the program dies early; reached then stays false and the run is reported as an
        // error instead of waiting forever. The 1 ms sleep limits the resolution: the marker can
        // be noticed a millisecond or so after it was printed.
        while (p.running()) {
            if (p.out().find("Entering main loop\n") != std::string::npos) {
                reached = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        state.PauseTiming();
        if (!reached) state.SkipWithError("the program did not reach the main loop");
        // The marker file is written even when the main loop was not reached, and the wait gives
        // the program time to end before the next iteration. p is declared after dir, so it is
        // destroyed first and the folder outlives the process object.
        qxtest::writeFile(dir / "emu-kill", "");
        p.wait(10000);
        state.ResumeTiming();
    }
}

void BM_StartupSample(benchmark::State& state) { measureStart(state, qxtest::copySample, qxtest::kSampleBuild); }

void BM_StartupChannels(benchmark::State& state) {
    measureStart(state, makeChannelsFolder, kBuild);
    state.counters["channels"] = kPhysical + kVirtual;
}

}  // namespace

// A fixed count of ten starts replaces the library's own choice, which would repeat until a
// minimum time had passed.
BENCHMARK(BM_StartupSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupChannels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
