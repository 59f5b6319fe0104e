// The assembler's own copy of the scode opcode table and the native ids.
// Kept apart from the interpreter's table on purpose: a test holds the two
// against each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scodeasm {

// What follows an opcode byte.
enum class Shape {
    None,
    U8,
    U16,
    U32,
    S8,       // jump offset, relative to the jump opcode
    S16,      // far jump offset
    Block,    // u16 block index
    Switch,   // u16 count, then count s16 offsets
    Virtual,  // u16 slot, u8 parameter count
    Native,   // u8 kit id, u8 method id, u8 parameter count
};

struct OpInfo {
    int code;
    std::string name;
    Shape shape;
};

// All 239 opcodes in opcode order.
const std::vector<OpInfo>& opcodeTable();
const OpInfo* findOpcode(const std::string& mnemonic);
// Bytes after the opcode byte (for Switch, with cases offsets).
int operandBytes(Shape shape, size_t cases = 0);

struct NativeKitIds {
    int id;
    std::string name;
    std::vector<std::string> methods;  // "Class.method", by method id
};
const std::vector<NativeKitIds>& nativeKits();
// "kit::Class.method" -> kit and method id; false when unknown.
bool findNative(const std::string& qname, int& kit, int& method);

}  // namespace scodeasm
