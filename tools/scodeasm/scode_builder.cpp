// Image layout and emission.
#include "scode_builder.h"

#include <cstring>

#include "scode_tables.h"

namespace scodeasm {

namespace {

// Builds an image in two stages. Callers first add items, methods, kits and tests in any number,
// and mistakes are collected rather than thrown. build() then reports the first mistake, or lets
// layout() give each item a place and record its label as a block index, the byte offset divided
// by 4. Header, method code and patches are written after that, because a label may refer to an
// item that was added later.
constexpr uint32_t kHeaderBytes = 26;
// Stored low byte first, so the image begins with the bytes 07 BA D0 5E.
constexpr uint32_t kMagic = 0x5ED0BA07;

// Place and width of a header field. The names are also what set() accepts.
struct HeaderField {
    const char* name;
    uint32_t offset;
    int width;
};
// ScodeHeader, in byte order.
const HeaderField kHeaderFields[] = {
    {"magic", 0, 4},     {"major", 4, 1},     {"minor", 5, 1},   {"blockSize", 6, 1}, {"refSize", 7, 1},
    {"imageSize", 8, 4}, {"dataSize", 12, 4}, {"main", 16, 2},   {"tests", 18, 2},    {"kits", 20, 2},
    {"kitCount", 22, 1}, {"byte23", 23, 1},   {"resume", 24, 2},
};

const HeaderField* headerField(const std::string& name) {
    for (const HeaderField& f : kHeaderFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Writes the low byte first into space that must already exist. Negative values work through their
// two's complement: -2 in two bytes becomes FE FF.
void put(std::vector<uint8_t>& out, uint32_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Grows the vector first, because put does not, and then fills the new end.
void append(std::vector<uint8_t>& out, uint64_t v, int width) {
    out.resize(out.size() + width);
    put(out, uint32_t(out.size() - width), v, width);
}

// Four bytes accept both signed and unsigned readings, from -2147483648 to 4294967295. Narrower
// fields are unsigned, so two bytes take 0 to 65535 and refuse -1. The shift needs a width below
// 8.
bool fits(int64_t v, int width) {
    if (width == 4) return v >= INT32_MIN && v <= int64_t(UINT32_MAX);
    return v >= 0 && v < (int64_t(1) << (8 * width));
}

// A line of 0 means that the caller gave none, and the message then stands without one.
std::string at(int line, const std::string& msg) {
    return line > 0 ? "line " + std::to_string(line) + ": " + msg : msg;
}

// Operands of these shapes are signed distances within a method, so their labels are looked up
// among the method's own and not among the image's.
bool isCodeShape(Shape s) { return s == Shape::S8 || s == Shape::S16 || s == Shape::Switch; }

// Switch would fall under the default, but op() does not ask for it because a switch takes any
// number of operands.
size_t operandCount(Shape s) {
    switch (s) {
        case Shape::None:
            return 0;
        case Shape::Virtual:
            return 2;
        case Shape::Native:
            return 3;
        default:
            return 1;
    }
}

}  // namespace

// One piece of the image that starts on a block boundary. Plain data has its bytes from the start,
// with patches for values that may need a label; a method has its bytes sized by layout() and
// filled by emitMethod().
struct Builder::Item {
    std::string label;
    std::vector<uint8_t> bytes;
    // A value to be written once labels have places. at counts from the start of the item, not of
    // the image.
    struct Patch {
        uint32_t at;
        Operand value;
        int width;
    };
    std::vector<Patch> patches;
    std::unique_ptr<Method> method;
    uint32_t offset = 0;
    int line = 0;
};

// ---------------------------------------------------------------------------
Method& Method::label(const std::string& name) {
    // Remembers the index of the next instruction, since byte positions are not known before
    // layout(). A label after the last instruction is allowed and means the end of the code.
    if (!labels_.emplace(name, uint32_t(code_.size())).second)
        errors_.push_back(at(line_, "code label defined twice: " + name));
    return *this;
}

Method& Method::atLine(int line) {
    line_ = line;
    return *this;
}

// A mistake is recorded and the instruction left out, yet the method is returned so that chained
// calls go on. build() refuses the image later, so the gap does not reach an output.
Method& Method::op(const std::string& mnemonic, std::vector<Operand> operands) {
    const OpInfo* info = findOpcode(mnemonic);
    if (!info) {
        errors_.push_back(at(line_, "unknown opcode " + mnemonic));
        return *this;
    }
    // A native may be named "kit::Class.method" in place of its two ids.
    if (info->shape == Shape::Native && !operands.empty() && operands[0].isLabel) {
        int kit = 0, method = 0;
        if (!findNative(operands[0].label, kit, method)) {
            errors_.push_back(at(line_, "unknown native " + operands[0].label));
            return *this;
        }
        // {"kit::Class.method", n} becomes {kit, method, n}, the three operands that the count
        // check below expects of a native.
        operands[0] = Operand(kit);
        operands.insert(operands.begin() + 1, Operand(method));
    }
    if (info->shape != Shape::Switch && operands.size() != operandCount(info->shape)) {
        errors_.push_back(at(line_, mnemonic + " takes " + std::to_string(operandCount(info->shape)) + " operand(s)"));
        return *this;
    }
    Instr in;
    in.code = info->code;
    in.shape = int(info->shape);
    in.operands = std::move(operands);
    in.line = line_;
    code_.push_back(std::move(in));
    return *this;
}

Method& Method::raw(std::vector<uint8_t> bytes) {
    Instr in;
    in.bytes = std::move(bytes);
    in.line = line_;
    code_.push_back(std::move(in));
    return *this;
}

// ---------------------------------------------------------------------------
Builder::Builder() = default;
// Defined here because Item is complete only in this file, and destroying a unique_ptr to it needs
// the complete type.
Builder::~Builder() = default;

void Builder::atLine(int line) { line_ = line; }

// A second value for the same field replaces the first. A value set here also wins over the one
// that emitHeader would work out.
void Builder::set(const std::string& field, Operand value) {
    if (!headerField(field))
        errors_.push_back(at(line_, "unknown header field " + field));
    else
        header_.insert_or_assign(field, std::move(value));
}

void Builder::kit(const std::string& name, const std::string& version, uint32_t checksum) {
    kits_.push_back({name, version, checksum});
}

void Builder::test(const std::string& methodLabel) { tests_.push_back(methodLabel); }

// The reference stays good when more items are added, because items_ holds pointers and the items
// themselves do not move. Callers rely on this, and method() hands out a longer-lived reference
// still.
Builder::Item& Builder::add(const std::string& label, std::vector<uint8_t> bytes) {
    items_.push_back(std::make_unique<Item>());
    Item& it = *items_.back();
    it.label = label;
    it.bytes = std::move(bytes);
    it.line = line_;
    return it;
}

Method& Builder::method(const std::string& label, int params, int locals) {
    Item& it = add(label, {});
    it.method = std::make_unique<Method>();
    // Counts out of range are still stored, cut to a byte, but the recorded error makes build()
    // fail.
    if (params < 0 || params > 255 || locals < 0 || locals > 255)
        errors_.push_back(at(line_, "parameter and local counts are 0 to 255"));
    it.method->params_ = uint8_t(params);
    it.method->locals_ = uint8_t(locals);
    it.method->line_ = line_;
    return *it.method;
}

void Builder::int32(const std::string& label, int64_t value) {
    std::vector<uint8_t> b;
    append(b, uint64_t(value), 4);
    add(label, std::move(b));
}

void Builder::int64(const std::string& label, int64_t value) {
    std::vector<uint8_t> b;
    append(b, uint64_t(value), 8);
    add(label, std::move(b));
}

// Passes the bit pattern on, not the number: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
void Builder::float32(const std::string& label, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    int32(label, bits);
}

void Builder::float64(const std::string& label, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    int64(label, int64_t(bits));
}

void Builder::str(const std::string& label, const std::string& text) {
    std::vector<uint8_t> b(text.begin(), text.end());
    // The closing zero is part of the item and counts towards its size.
    b.push_back(0);
    add(label, std::move(b));
}

void Builder::bytes(const std::string& label, std::vector<uint8_t> data) { add(label, std::move(data)); }

// The bytes start as zeros and every value becomes a patch, so an entry can be a label that is
// defined later.
void Builder::u16s(const std::string& label, std::vector<Operand> values) {
    Item& it = add(label, std::vector<uint8_t>(2 * values.size()));
    for (size_t i = 0; i < values.size(); ++i) it.patches.push_back({uint32_t(2 * i), values[i], 2});
}

void Builder::u32s(const std::string& label, std::vector<Operand> values) {
    Item& it = add(label, std::vector<uint8_t>(4 * values.size()));
    for (size_t i = 0; i < values.size(); ++i) it.patches.push_back({uint32_t(4 * i), values[i], 4});
}

// A 12-byte record with the id in byte 0, the size in bytes 8 and 9 and init in bytes 10 and 11.
// The bytes between stay zero.
void Builder::type(const std::string& label, int id, int size, Operand init) {
    Item& it = add(label, std::vector<uint8_t>(12));
    it.patches.push_back({0, Operand(id), 1});
    it.patches.push_back({8, Operand(size), 2});
    it.patches.push_back({10, std::move(init), 2});
}

// An 8-byte record whose first four bytes stay zero; the type, usually a label, and the handle
// follow.
void Builder::slot(const std::string& label, Operand type, int handle) {
    Item& it = add(label, std::vector<uint8_t>(8));
    it.patches.push_back({4, std::move(type), 2});
    it.patches.push_back({6, Operand(handle), 2});
}

// Finds nothing until build() has run layout(). The cast loses nothing, as layout() refuses a
// block index above 0xFFFF.
std::optional<uint16_t> Builder::blockOf(const std::string& label) const {
    auto it = blocks_.find(label);
    if (it == blocks_.end()) return std::nullopt;
    return uint16_t(it->second);
}

// ---------------------------------------------------------------------------
bool Builder::resolve(const Operand& o, int64_t& value, std::string& error) const {
    if (!o.isLabel) {
        value = o.value;
        return true;
    }
    // Gives a block index, not a byte offset, and works once layout() has filled blocks_.
    auto it = blocks_.find(o.label);
    if (it == blocks_.end()) {
        error = "unknown label " + o.label;
        return false;
    }
    value = it->second;
    return true;
}

// Places every item on a block boundary: header, kit list with its records
// and texts, tests table, then the items in the order given.
bool Builder::layout(std::string& error) {
    // Lets build() be called again without collecting the kit and test tables twice.
    synth_.clear();
    auto synth = [this](const std::string& label, std::vector<uint8_t> bytes) -> Item& {
        synth_.push_back(std::make_unique<Item>());
        synth_.back()->label = label;
        synth_.back()->bytes = std::move(bytes);
        // list and rec are used after further calls have grown synth_; they stay valid because the
        // vector holds pointers.
        return *synth_.back();
    };
    if (!kits_.empty()) {
        Item& list = synth("$kits", std::vector<uint8_t>(2 * kits_.size()));
        for (size_t i = 0; i < kits_.size(); ++i) {
            // These labels go into the same map as the caller's, so an item of the caller's named
            // "$kit0" would be reported as defined twice.
            std::string k = "$kit" + std::to_string(i);
            list.patches.push_back({uint32_t(2 * i), Operand(k), 2});
            // ScodeKitRecord: id, 0, name block, version block, 0, checksum.
            Item& rec = synth(k, std::vector<uint8_t>(12));
            // A kit's id is its place in the list. It fits the byte because build() allows at most
            // 255 kits.
            rec.bytes[0] = uint8_t(i);
            rec.patches.push_back({2, Operand(k + "name"), 2});
            rec.patches.push_back({4, Operand(k + "version"), 2});
            rec.patches.push_back({8, Operand(int64_t(kits_[i].checksum)), 4});
            std::vector<uint8_t> name(kits_[i].name.begin(), kits_[i].name.end()),
                ver(kits_[i].version.begin(), kits_[i].version.end());
            name.push_back(0);
            ver.push_back(0);
            synth(k + "name", std::move(name));
            synth(k + "version", std::move(ver));
        }
    }
    if (!tests_.empty()) {
        // u16 count, two bytes, then one 4-byte entry per test method.
        Item& t = synth("$tests", std::vector<uint8_t>(4 + 4 * tests_.size()));
        t.patches.push_back({0, Operand(int64_t(tests_.size())), 2});
        // The method's block index takes the first two bytes of an entry; the other two stay zero.
        for (size_t i = 0; i < tests_.size(); ++i) t.patches.push_back({uint32_t(4 + 4 * i), Operand(tests_[i]), 2});
    }
    placed_.clear();
    for (auto& it : synth_) placed_.push_back(it.get());
    for (auto& it : items_) placed_.push_back(it.get());

    blocks_.clear();
    uint32_t offset = kHeaderBytes;
    for (Item* it : placed_) {
        // Rounds up to a multiple of 4. The header ends at 26, so the first item starts at 28,
        // which is block 7.
        offset = (offset + 3) & ~3u;
        it->offset = offset;
        // The last start that a 16-bit index can name is 65535 * 4 = 262140.
        if (offset / 4 > 0xFFFF) {
            error = at(it->line, "image too large for 16-bit block indices");
            return false;
        }
        // Items without a label are placed as well but cannot be referred to, so several of them
        // do not clash.
        if (!it->label.empty() && !blocks_.emplace(it->label, offset / 4).second) {
            error = at(it->line, "label defined twice: " + it->label);
            return false;
        }
        if (it->method) {
            uint32_t pos = 0;
            for (auto& in : it->method->code_) {
                // Counted from the first code byte, after the two count bytes of the method.
                in.at = pos;
                // A negative code marks raw bytes. For the others the size must agree with the
                // widths that emitMethod writes, or instructions would overlap and jumps miss
                // their targets.
                pos += in.code < 0 ? uint32_t(in.bytes.size()) : 1 + operandBytes(Shape(in.shape), in.operands.size());
            }
            // Two more bytes for the parameter and local counts.
            it->bytes.assign(2 + pos, 0);
        }
        offset += uint32_t(it->bytes.size());
    }
    size_ = offset;
    // Block 0 lies in the header and cannot be an item's, so 0 can stand for having no table.
    kitListBlock_ = kits_.empty() ? 0 : blocks_["$kits"];
    testsBlock_ = tests_.empty() ? 0 : blocks_["$tests"];
    return true;
}

// Writes into space that layout() has reserved, using the positions stored there, so out must
// already have the full size.
bool Builder::emitMethod(const Item& item, std::vector<uint8_t>& out, std::string& error) const {
    const Method& m = *item.method;
    uint32_t base = item.offset;
    out[base] = m.params_;
    out[base + 1] = m.locals_;
    uint32_t codeSize = uint32_t(item.bytes.size() - 2);
    auto codePos = [&m, codeSize](const std::string& label, uint32_t& pos) {
        auto it = m.labels_.find(label);
        if (it == m.labels_.end()) return false;
        // Turns the instruction index into a byte position. A label behind the last instruction
        // has none to ask and gets the end of the code.
        pos = it->second < m.code_.size() ? m.code_[it->second].at : codeSize;
        return true;
    };
    for (const auto& in : m.code_) {
        uint32_t p = base + 2 + in.at;
        if (in.code < 0) {
            if (!in.bytes.empty()) std::memcpy(out.data() + p, in.bytes.data(), in.bytes.size());
            continue;
        }
        Shape shape = Shape(in.shape);
        out[p++] = uint8_t(in.code);
        // Operand widths in order; jump offsets are relative to the opcode.
        std::vector<int> widths;
        // A switch starts with its number of targets in two bytes, followed by two bytes for each
        // target.
        if (shape == Shape::Switch) {
            put(out, p, in.operands.size(), 2);
            p += 2;
            widths.assign(in.operands.size(), 2);
        } else if (shape == Shape::Virtual) {
            widths = {2, 1};
        } else if (shape == Shape::Native) {
            widths = {1, 1, 1};
        } else if (shape != Shape::None) {
            widths = {operandBytes(shape)};
        }
        for (size_t i = 0; i < in.operands.size(); ++i) {
            const Operand& o = in.operands[i];
            int64_t v = o.value;
            bool ok = true;
            // A plain number with a jump is taken as the distance itself; just labels are turned
            // into one.
            if (isCodeShape(shape) && o.isLabel) {
                uint32_t target = 0;
                if (!codePos(o.label, target)) {
                    error = at(in.line, "unknown code label " + o.label);
                    return false;
                }
                // A jump at position 10 to a label at position 3 gives -7, stored in one byte as
                // F9.
                v = int64_t(target) - int64_t(in.at);
            } else if (!resolve(o, v, error)) {
                error = at(in.line, error);
                return false;
            }
            // Distances are signed, so one byte reaches from -128 to 127. The other operands go by
            // fits(), which treats one and two bytes as unsigned.
            if (isCodeShape(shape))
                ok = widths[i] == 1 ? v >= -128 && v <= 127 : v >= -32768 && v <= 32767;
            else
                ok = fits(v, widths[i]);
            if (!ok) {
                error = at(in.line, "operand out of range: " + std::to_string(v));
                return false;
            }
            put(out, p, uint64_t(v), widths[i]);
            p += widths[i];
        }
    }
    return true;
}

// A value from set() comes first, then a default or a result of layout(). A field with neither,
// such as main or resume, is written as 0.
bool Builder::emitHeader(std::vector<uint8_t>& out, std::string& error) const {
    for (const HeaderField& f : kHeaderFields) {
        int64_t v = 0;
        auto it = header_.find(f.name);
        if (it != header_.end()) {
            if (!resolve(it->second, v, error)) return false;
        } else if (!std::strcmp(f.name, "magic")) {
            v = kMagic;
        } else if (!std::strcmp(f.name, "major")) {
            v = 1;
        } else if (!std::strcmp(f.name, "minor")) {
            v = 5;
        } else if (!std::strcmp(f.name, "blockSize") || !std::strcmp(f.name, "refSize")) {
            v = 4;
        } else if (!std::strcmp(f.name, "imageSize")) {
            v = size_;
        } else if (!std::strcmp(f.name, "tests")) {
            v = testsBlock_;
        } else if (!std::strcmp(f.name, "kits")) {
            v = kitListBlock_;
        } else if (!std::strcmp(f.name, "kitCount")) {
            v = int64_t(kits_.size());
        }
        if (!fits(v, f.width)) {
            error = std::string("header field ") + f.name + " out of range";
            return false;
        }
        put(out, f.offset, uint64_t(v), f.width);
    }
    return true;
}

bool Builder::build(std::vector<uint8_t>& out, std::string& error) {
    // Copied so that build() does not add the methods' errors to errors_ on each call. The
    // builder's own come first, so the one reported need not have the lowest line.
    std::vector<std::string> errs = errors_;
    for (const auto& it : items_)
        if (it->method) errs.insert(errs.end(), it->method->errors_.begin(), it->method->errors_.end());
    if (!errs.empty()) {
        error = errs.front();
        return false;
    }
    if (kits_.size() > 255) {
        error = "at most 255 kits";
        return false;
    }
    if (!layout(error)) return false;
    // Zeros fill the gaps that alignment leaves between items.
    out.assign(size_, 0);
    if (!emitHeader(out, error)) return false;
    for (const Item* it : placed_) {
        if (it->method) {
            if (!emitMethod(*it, out, error)) return false;
            continue;
        }
        std::memcpy(out.data() + it->offset, it->bytes.data(), it->bytes.size());
        for (const auto& p : it->patches) {
            int64_t v = 0;
            if (!resolve(p.value, v, error) || !fits(v, p.width)) {
                // resolve has already given its reason for an unknown label; an empty error means
                // that the value was found but did not fit.
                if (error.empty()) error = "value out of range in " + it->label;
                error = at(it->line, error);
                return false;
            }
            put(out, it->offset + p.at, uint64_t(v), p.width);
        }
    }
    // Cuts first and pads afterwards, so a cut to 100 with a pad of 4 gives 104 bytes. The header
    // is already written, and its default imageSize stays the size from layout().
    if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
    out.resize(out.size() + pad_, 0);
    return true;
}

}  // namespace scodeasm
