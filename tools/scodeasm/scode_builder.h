// Builds scode images (version 1.5, 4-byte blocks and references) from
// methods, constants and records, for the command-line assembler and for
// tests. Items are placed one after another on 4-byte block boundaries after
// the header, the kit list and the tests table; a label names an item's block
// index, or, inside a method, a code position for jumps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scodeasm {

// A number, or a label that stands for a block index (a code position for a
// jump operand).
struct Operand {
    Operand(int64_t v) : value(v) {}
    Operand(int v) : value(v) {}
    Operand(uint32_t v) : value(v) {}
    Operand(const char* l) : isLabel(true), label(l) {}
    Operand(std::string l) : isLabel(true), label(std::move(l)) {}
    bool isLabel = false;
    std::string label;
    int64_t value = 0;
};

class Method {
public:
    Method& label(const std::string& name);
    Method& op(const std::string& mnemonic, std::vector<Operand> operands = {});
    // Raw code bytes, for opcodes and operands the table does not allow.
    Method& raw(std::vector<uint8_t> bytes);
    // Source line for error messages of the ops that follow.
    Method& atLine(int line);

private:
    friend class Builder;
    struct Instr {
        int code = -1;  // -1: raw bytes
        int shape = 0;
        std::vector<Operand> operands;
        std::vector<uint8_t> bytes;
        uint32_t at = 0;  // byte offset in the method's code
        int line = 0;
    };
    uint8_t params_ = 0, locals_ = 0;
    std::vector<Instr> code_;
    std::map<std::string, uint32_t> labels_;
    std::vector<std::string> errors_;
    int line_ = 0;
};

class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Header fields: magic, major, minor, blockSize, refSize, imageSize,
    // dataSize, main, tests, kits, kitCount, byte23, resume. A label value is
    // its block index. Unset fields get their natural value.
    void set(const std::string& field, Operand value);
    void dataSize(uint32_t bytes) { set("dataSize", int64_t(bytes)); }
    void mainMethod(const std::string& label) { set("main", label); }
    void resumeMethod(const std::string& label) { set("resume", label); }
    void kit(const std::string& name, const std::string& version, uint32_t checksum);
    void test(const std::string& methodLabel);
    // Writes only the first bytes of the image; appends zero bytes after it.
    void truncate(uint32_t bytes) { truncate_ = bytes; }
    void pad(uint32_t bytes) { pad_ = bytes; }

    Method& method(const std::string& label, int params, int locals);
    void int32(const std::string& label, int64_t value);
    void int64(const std::string& label, int64_t value);
    void float32(const std::string& label, float value);
    void float64(const std::string& label, double value);
    void str(const std::string& label, const std::string& text);
    void bytes(const std::string& label, std::vector<uint8_t> data);
    void u16s(const std::string& label, std::vector<Operand> values);
    void u32s(const std::string& label, std::vector<Operand> values);
    // TypeRecord: id at 0, instance size at 8, initialiser method block at 10.
    void type(const std::string& label, int id, int size, Operand init);
    // SlotRecord: type block at 4, handle at 6.
    void slot(const std::string& label, Operand type, int handle);
    // Virtual table: one method block per slot.
    void vtable(const std::string& label, std::vector<Operand> methods) { u16s(label, std::move(methods)); }

    // Source line for error messages of the items and ops that follow.
    void atLine(int line);

    bool build(std::vector<uint8_t>& out, std::string& error);
    // Block index of a label, known after build.
    std::optional<uint16_t> blockOf(const std::string& label) const;

private:
    struct Item;
    Item& add(const std::string& label, std::vector<uint8_t> bytes);
    bool layout(std::string& error);
    bool resolve(const Operand& o, int64_t& value, std::string& error) const;
    bool emitMethod(const Item& item, std::vector<uint8_t>& out, std::string& error) const;
    bool emitHeader(std::vector<uint8_t>& out, std::string& error) const;

    std::vector<std::unique_ptr<Item>> items_;
    std::vector<std::unique_ptr<Item>> synth_;  // kit list, kit records, tests table
    std::vector<Item*> placed_;                 // everything in image order
    std::map<std::string, Operand> header_;
    std::vector<std::string> tests_;
    struct KitRec {
        std::string name, version;
        uint32_t checksum;
    };
    std::vector<KitRec> kits_;
    std::map<std::string, uint32_t> blocks_;
    uint32_t kitListBlock_ = 0, testsBlock_ = 0, size_ = 0;
    std::optional<uint32_t> truncate_;
    uint32_t pad_ = 0;
    int line_ = 0;
    std::vector<std::string> errors_;
};

// Assembles the text form (see examples/sample_kits.sasm) into an image.
bool assemble(const std::string& text, std::vector<uint8_t>& out, std::string& error);

}  // namespace scodeasm
