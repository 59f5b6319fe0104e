// Shared helpers of the VM tests: assembling images and loading them into a
// context the way the host does, without a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scode_builder.h"
#include "sedona/sedona.h"

namespace svmtest {

// Assembles the text form; fails the calling test on an error.
std::vector<uint8_t> assembleText(const std::string& text);

// Loads an image into vm with a 16384-byte stack, the given native table
// (default: the program's), the natives' texts and the argument "app.sab".
void load(SvmContext& vm, const std::vector<uint8_t>& image, const NativeKit* natives = nullptr);

// An image whose main method (2 parameters, locals) holds body, plus extra
// top-level items, with a data area of dataSize bytes.
std::string mainImage(const std::string& body, const std::string& extra = "", int locals = 12,
                      int dataSize = 1024);

// Assembles, loads and runs text; returns the vmRun result.
int32_t run(SvmContext& vm, const std::string& text, const NativeKit* natives = nullptr);

// The bytes of the data area after a run.
std::vector<uint8_t> dataBytes(SvmContext& vm, uint32_t len);

uint32_t bitsOf(float f);
uint64_t bitsOf(double d);

}  // namespace svmtest
