// Shared helpers of the VM tests: assembling images and loading them into a
// context the way the host does, without a file.
#pragma once

#include <cstdint>
#include <functional>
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
std::string mainImage(const std::string& body, const std::string& extra = "", int locals = 12, int dataSize = 1024);

// The text of an image source in tests/sedona/images.
std::string imageSource(const std::string& name);

// Assembles, loads and runs text; returns the vmRun result.
int32_t run(SvmContext& vm, const std::string& text, const NativeKit* natives = nullptr);

// The bytes of the data area after a run.
std::vector<uint8_t> dataBytes(SvmContext& vm, uint32_t len);

// The number of descriptors this process has open.
int openDescriptors();

uint32_t bitsOf(float f);
uint64_t bitsOf(double d);

// Parameter cells of a native call; a long or double takes lo and hi.
Cell I(int32_t v);
Cell A(uint32_t addr);
Cell F(float v);
Cell lo(int64_t v);
Cell hi(int64_t v);
Cell lo(double v);
Cell hi(double v);

// A loaded VM whose natives a test calls directly, the way the interpreter
// does: the parameters on the VM's stack, sp at the last of them.
class NativeVm {
public:
    // items: what the image holds beside a main method that returns 0.
    explicit NativeVm(const std::function<void(scodeasm::Builder&)>& items = {});
    Cell call(NativeMethod f, const std::vector<Cell>& params = {});
    int64_t callWide(NativeMethodWide f, const std::vector<Cell>& params = {});
    // A new heap block holding the bytes, or the text and its NUL.
    uint32_t bytes(const std::vector<uint8_t>& b);
    uint32_t text(const std::string& t);
    std::vector<uint8_t> bytesAt(uint32_t addr, uint32_t len);
    std::string textAt(uint32_t addr);
    // The arena address of an image item.
    uint32_t addressOf(const std::string& label) const;

    SvmContext vm;

private:
    Cell* place(const std::vector<Cell>& params);
    scodeasm::Builder builder_;
};

}  // namespace svmtest
