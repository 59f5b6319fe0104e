// What the VM benchmarks share: loading an assembled image the way the host
// does, and timing runs of a counting loop.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sedona/sedona.h"

namespace benchvm {

// Assembles text into vm with a 16384-byte stack, the program's native
// table, the natives' texts and the argument "app.sab".
bool load(SvmContext& vm, const std::string& text);
// The same for the bytes of an image.
bool loadImage(SvmContext& vm, const std::vector<uint8_t>& image);

// Sets ns_per_iteration: the time since start over iterations loop passes
// of every benchmark iteration.
void report(benchmark::State& state, std::chrono::steady_clock::time_point start, double iterations);

// Runs the image's main once per benchmark iteration; main counts n loop
// passes and returns n.
void runLoop(benchmark::State& state, const std::string& image, int32_t n);

}  // namespace benchvm
