// The assembler: its tables against the interpreter's opcode list and the
// native table, the image layout the VM and the core's kit list reader
// rely on, errors, and the command line.
#include <gtest/gtest.h>

#include "core/kit_list.h"
#include "scode_tables.h"
#include "sedona/svm_opcodes.h"
#include "svm_test_util.h"
#include "../support/test_support.h"

namespace {

// Checks the assembler in two ways: its tables are compared with those of the interpreter, and
// images it builds are read back byte by byte at fixed offsets. Images come from the Builder, from
// source text or from the command-line tool. References in an image are block numbers of 4 bytes
// each, so a test multiplies by 4 to get a byte offset. u16 and u32 read the little-endian fields.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
// Built from two u16 results, which are already unsigned, so a top byte of 0x80 or more does not
// shift into the sign bit of an int.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The interpreter's opcode list, row by row.
struct ListedOpcode {
    int number;
    const char* name;
    int operands;
};
// SVM_OPCODES calls the macro once per opcode, so the rows follow the interpreter's list by
// themselves and a new opcode is tested without a change here.
#define LISTED(n, name, operands) {n, #name, operands},
const ListedOpcode kListed[] = {SVM_OPCODES(LISTED)};
#undef LISTED

// The assembler's table is kept apart from the interpreter's list on
// purpose; every opcode must agree in number, name and operand bytes.
TEST(ScodeAsm, OpcodeTableAgreesWithTheInterpreter) {
    const auto& table = scodeasm::opcodeTable();
    // Equal sizes, together with finding each listed name below, leave no room for an extra opcode
    // in the assembler's table.
    ASSERT_EQ(table.size(), sizeof kListed / sizeof kListed[0]);
    for (const ListedOpcode& listed : kListed) {
        SCOPED_TRACE(listed.name);
        const scodeasm::OpInfo* op = scodeasm::findOpcode(listed.name);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->code, listed.number);
        if (listed.operands == kSvmCountedOperands) {
            EXPECT_EQ(op->shape, scodeasm::Shape::Switch);
        } else {
            EXPECT_NE(op->shape, scodeasm::Shape::Switch);
            EXPECT_EQ(scodeasm::operandBytes(op->shape), listed.operands);
        }
        EXPECT_STREQ(svmOpcodeName(listed.number), listed.name);
    }
    // The count is the first number past the last opcode, and the lookup answers it with null.
    EXPECT_EQ(svmOpcodeName(kSvmOpcodeCount), nullptr);
}

// The builder emits each opcode with as many operand bytes as the list says.
TEST(ScodeAsm, OperandWidthsAreTheFormatsOwn) {
    for (const ListedOpcode& listed : kListed) {
        if (listed.operands == kSvmCountedOperands) continue;  // Switch: below
        SCOPED_TRACE(listed.name);
        int width = listed.operands, op = listed.number;
        // Zero operands, as many as the operand kinds the format lists.
        size_t count = width == 0 ? 0 : op == 222 ? 2 : op >= 223 && op <= 225 ? 3 : 1;
        scodeasm::Builder b;
        b.method("M", 0, 0).op(listed.name, std::vector<scodeasm::Operand>(count, scodeasm::Operand(0)));
        std::vector<uint8_t> img;
        std::string error;
        ASSERT_TRUE(b.build(img, error)) << error;
        // M is the only item: block 7, its code from byte 30 to the end.
        ASSERT_EQ(img.size(), 30u + 1u + unsigned(width));
        EXPECT_EQ(img[30], op);
    }
    // Switch: a u16 count, then that many s16 offsets.
    for (int cases : {0, 1, 3}) {
        scodeasm::Builder b;
        b.method("M", 0, 0).op("Switch", std::vector<scodeasm::Operand>(size_t(cases), scodeasm::Operand(0)));
        std::vector<uint8_t> img;
        std::string error;
        ASSERT_TRUE(b.build(img, error)) << error;
        // One byte of opcode and two of count, then two per case: three cases give 30 + 3 + 6 =
        // 39.
        EXPECT_EQ(img.size(), 30u + 3u + 2u * unsigned(cases));
        EXPECT_EQ(u16(img, 31), unsigned(cases));
    }
}

TEST(ScodeAsm, NativeIdsMatchTheShapeOfTheNativeTable) {
    int total = 0;
    for (int id = 0; id < kNativeKitCount; ++id) {
        // Stays null for an id that the assembler does not know; the native table's row must then
        // be empty too, so a kit added on one side only is noticed.
        const scodeasm::NativeKitIds* kit = nullptr;
        for (const auto& k : scodeasm::nativeKits())
            if (k.id == id) kit = &k;
        SCOPED_TRACE(id);
        if (kit) {
            EXPECT_NE(nativeTable[id].methods, nullptr);
            EXPECT_EQ(nativeTable[id].count, kit->methods.size());
            total += int(kit->methods.size());
        } else {
            EXPECT_EQ(nativeTable[id].methods, nullptr);
            EXPECT_EQ(nativeTable[id].count, 0);
        }
    }
    // The loop only shows that both sides have the same shape. This fixed sum also catches a
    // method added to or dropped from both, and has to be changed along with them.
    EXPECT_EQ(total, 146);
    int kit = -1, method = -1;
    ASSERT_TRUE(scodeasm::findNative("Brevkit_Natives::OrvFcn.chnWrScl", kit, method));
    EXPECT_EQ(kit, 100);
    EXPECT_EQ(method, 16);
    ASSERT_TRUE(scodeasm::findNative("inet::UdpSocket.join", kit, method));
    EXPECT_EQ(kit, 2);
    EXPECT_EQ(method, 16);
    // The kit exists but the method does not, so a known kit name alone is not enough.
    EXPECT_FALSE(scodeasm::findNative("sys::Sys.nothing", kit, method));
}

// The kit list read the way the core's reader reads it: count at 22, list
// block at 20, records with name and version blocks at 2 and 4 and the
// checksum at 8.
TEST(ScodeAsm, TheSampleImageHoldsItsKitRecords) {
    std::string file = qxtest::readFile(std::string(QX_BINARY_DIR) + "/samples/platforms/2.4.1-OV-1000/kits.scode");
    std::vector<uint8_t> b(file.begin(), file.end());
    ASSERT_GE(b.size(), 26u);
    EXPECT_EQ(u32(b, 0), 0x5ED0BA07u);
    ASSERT_EQ(b[22], 2);
    // The field holds a block number. Each entry of the list is again a u16 block number, so it
    // takes two lookups to reach a record.
    uint32_t list = 4 * u16(b, 20);
    // Reads up to the terminating zero, so it relies on the assembler ending each text with one.
    auto text = [&b](uint32_t block) { return std::string(reinterpret_cast<const char*>(&b[4 * block])); };
    struct {
        const char* name;
        const char* version;
        uint32_t checksum;
    } expect[] = {{"sys", "1.0.0", 0x1A2B3C4D}, {"Brevkit_Natives", "4.0.0", 0x00C0FFEE}};
    for (int i = 0; i < 2; ++i) {
        uint32_t rec = 4 * u16(b, list + 2 * i);
        EXPECT_EQ(text(u16(b, rec + 2)), expect[i].name);
        EXPECT_EQ(text(u16(b, rec + 4)), expect[i].version);
        EXPECT_EQ(u32(b, rec + 8), expect[i].checksum);
    }
    // And by the core's own reader.
    std::vector<kit_data_c> kits;
    ASSERT_TRUE(kitListFromImage(file, &kits));
    ASSERT_EQ(kits.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kits[i].name, expect[i].name);
        EXPECT_EQ(kits[i].version, expect[i].version);
        EXPECT_EQ(uint32_t(kits[i].checksum), expect[i].checksum);
    }
    // The length is given because the text contains zero bytes; without it the string would end
    // after "sab".
    EXPECT_EQ(qxtest::readFile(std::string(QX_BINARY_DIR) + "/samples/platforms/2.4.1-OV-1000/app.sab"),
              std::string("sab\0\1\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(ScodeAsm, TheHeaderHasItsNaturalValuesUnlessOverridden) {
    scodeasm::Builder b;
    b.method("M", 2, 3).op("LoadI0").op("ReturnPop");
    b.mainMethod("M");
    b.resumeMethod("M");
    b.dataSize(40);
    b.test("M");
    std::vector<uint8_t> img;
    std::string error;
    ASSERT_TRUE(b.build(img, error)) << error;
    EXPECT_EQ(u32(img, 0), 0x5ED0BA07u);
    EXPECT_EQ(img[4], 1);
    EXPECT_EQ(img[5], 5);
    EXPECT_EQ(img[6], 4);
    EXPECT_EQ(img[7], 4);
    EXPECT_EQ(u32(img, 8), img.size());
    EXPECT_EQ(u32(img, 12), 40u);
    // Asked for after the build, when the label has its place.
    uint32_t m = *b.blockOf("M");
    EXPECT_EQ(u16(img, 16), m);
    EXPECT_EQ(u16(img, 24), m);
    EXPECT_EQ(u16(img, 20), 0u);  // no kits
    EXPECT_EQ(img[22], 0);
    // The test list starts with its count as a u16, and the first method's block number is at byte
    // 4 of the list.
    uint32_t tests = 4 * u16(img, 18);
    EXPECT_EQ(u16(img, tests), 1u);
    EXPECT_EQ(u16(img, tests + 4), m);
    // A method block begins with the two numbers of its directive, one byte each; the code follows
    // at byte 2.
    EXPECT_EQ(img[4 * m], 2);
    EXPECT_EQ(img[4 * m + 1], 3);

    // Overrides are written as given, even when they contradict the image: the size field says 7
    // in an image of 32 bytes. This is how an image with a false header can be built on purpose.
    b.set("imageSize", 7);
    b.set("kitCount", 9);
    b.set("main", 0);
    // The cut comes first and the padding after it: 30 bytes kept and 2 added make 32.
    b.truncate(30);
    b.pad(2);
    ASSERT_TRUE(b.build(img, error)) << error;
    EXPECT_EQ(img.size(), 32u);
    EXPECT_EQ(u32(img, 8), 7u);
    EXPECT_EQ(img[22], 9);
    EXPECT_EQ(u16(img, 16), 0u);
}

TEST(ScodeAsm, JumpAndSwitchOffsetsCountFromTheirOpcode) {
    scodeasm::Builder b;
    b.method("M", 0, 0)
        .op("Jump", {"fwd"})
        .op("Nop")
        .label("fwd")
        .op("Switch", {"fwd", "back", 5})
        .label("back")
        .op("JumpFar", {"fwd"});
    std::vector<uint8_t> img;
    std::string error;
    ASSERT_TRUE(b.build(img, error)) << error;
    size_t code = 4 * *b.blockOf("M") + 2;
    // Jump takes bytes 0 and 1 and Nop byte 2, so fwd is 3. Switch takes 1 + 2 + 3 * 2 = 9 bytes,
    // which puts back at 12: its offsets are 3 - 3 = 0 and 12 - 3 = 9, while the plain number 5 is
    // kept as it is. JumpFar goes 3 - 12 = -9, 0xFFF7, stored low byte first.
    const std::vector<uint8_t> expect = {142,     3,    0,                      // Jump +3, Nop
                                         235,     3,    0,   0, 0, 9, 0, 5, 0,  // Switch at 3: 0, +9, 5
                                         147 - 1, 0xF7, 0xFF};                  // JumpFar at 12: -9
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + code, img.begin() + code + expect.size()), expect);
}

TEST(ScodeAsm, ItemsSitOnBlocksAndLabelsNameBlocks) {
    std::vector<uint8_t> img;
    std::string error;
    // T names M, which is defined further down, so labels are resolved only when all items have
    // their places.
    ASSERT_TRUE(
        scodeasm::assemble("str s \"abc\"\nint i 0x01020304\ntype T 5 300 M\nslot S T 17\n"
                           "u16s tbl s T 0\nmethod M 1 0\nReturnVoid\nend\nfloat f 0x7FC00001\n",
                           img, error))
        << error;
    // Header 26 bytes, so the first item is at block 7.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[28])), "abc");
    EXPECT_EQ(u32(img, 32), 0x01020304u);
    EXPECT_EQ(img[36], 5);  // T at block 9
    EXPECT_EQ(u16(img, 44), 300u);
    EXPECT_EQ(u16(img, 46), 16u);  // M after T (12), S (8), tbl (6 -> 8): byte 64
    EXPECT_EQ(u16(img, 52), 9u);   // S: type block
    EXPECT_EQ(u16(img, 54), 17u);
    EXPECT_EQ(u16(img, 56), 7u);  // tbl: s, T, 0
    EXPECT_EQ(u16(img, 58), 9u);
    EXPECT_EQ(u16(img, 60), 0u);
    // M takes three bytes from 64, so the float starts at 68. A hexadecimal value gives the bits
    // themselves, which keeps this NaN's payload; going through a number could lose it.
    EXPECT_EQ(u32(img, 68), 0x7FC00001u);
}

TEST(ScodeAsm, NumbersReachBothEndsOfALong) {
    std::vector<uint8_t> img;
    std::string error;
    // Accepts -2^63 up to 2^64 - 1, so a long can also be written as an unsigned bit pattern. The
    // longs start at bytes 28 and 36, low word first, which shows that they are aligned to 4 bytes
    // and not to 8.
    ASSERT_TRUE(scodeasm::assemble("long lo -9223372036854775808\nlong hi 0xFFFFFFFFFFFFFFFF\nint m -1\n", img, error))
        << error;
    EXPECT_EQ(u32(img, 28), 0u);
    EXPECT_EQ(u32(img, 32), 0x80000000u);
    EXPECT_EQ(u32(img, 36), 0xFFFFFFFFu);
    EXPECT_EQ(u32(img, 40), 0xFFFFFFFFu);
    EXPECT_EQ(u32(img, 44), 0xFFFFFFFFu);
}

TEST(ScodeAsm, NativesAreNamedOrNumbered) {
    std::vector<uint8_t> a, b;
    std::string error;
    ASSERT_TRUE(
        scodeasm::assemble("method M 0 0\nCallNativeWide datetimeStd::DateTimeServiceStd.doNow 0\nend", a, error))
        << error;
    ASSERT_TRUE(scodeasm::assemble("method M 0 0\nCallNativeWide 9 0 0\nend", b, error)) << error;
    // The name is only another way to write kit 9, method 0; the images must be equal down to the
    // last byte.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 30, a.end()), (std::vector<uint8_t>{224, 9, 0, 0}));
}

TEST(ScodeAsm, ErrorsNameTheLine) {
    // The messages are compared whole, so a changed wording fails here. The missing end and the
    // header value out of range carry no line number. Values such as 256 lie just past what one
    // byte holds.
    const struct {
        const char* source;
        const char* error;
    } rows[] = {
        {"method M 0 0\nFoo\nend", "line 2: unknown opcode Foo"},
        {"method M 0 0\nCall nowhere\nend", "line 2: unknown label nowhere"},
        {"method M 0 0\nJump nowhere\nend", "line 2: unknown code label nowhere"},
        {"method M 0 0\nLoadIntU1 256\nend", "line 2: operand out of range: 256"},
        {"method M 0 0\nLoadIntU1\nend", "line 2: LoadIntU1 takes 1 operand(s)"},
        {"method M 0 0\nCallNative sys::Sys.nope 0\nend", "line 2: unknown native sys::Sys.nope"},
        {"method M 0 0\nLoadI0", "missing end of the last method"},
        {"header colour=3", "line 1: unknown header field colour"},
        {"int a 1\nint a 2", "line 2: label defined twice: a"},
        {"str s abc", "line 1: usage: str LABEL \"TEXT\""},
        {"str s \"abc", "line 1: text without closing quote"},
        {"wobble 3", "line 1: unknown directive wobble"},
        {"header kitCount=256", "header field kitCount out of range"},
        {"long x -9223372036854775809", "line 1: not a number: -9223372036854775809"},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> img;
        std::string error;
        EXPECT_FALSE(scodeasm::assemble(row.source, img, error)) << row.source;
        EXPECT_EQ(error, row.error) << row.source;
    }
    // A near jump that cannot reach.
    std::string far = "method M 0 0\nJump end\n";
    // The jump takes 2 bytes and each Nop one, so the offset is 132, beyond the 127 of a signed
    // byte. The error names the line of the jump, not that of the label. The colon in "end:" makes
    // it a label; the bare "end" closes the method.
    for (int i = 0; i < 130; ++i) far += "Nop\n";
    std::vector<uint8_t> img;
    std::string error;
    EXPECT_FALSE(scodeasm::assemble(far + "end:\nend", img, error));
    EXPECT_EQ(error, "line 2: operand out of range: 132");
}

TEST(ScodeAsm, TheCommandLineToolWritesTheSameImage) {
    qxtest::TempDir dir;
    std::string tool = std::string(QX_BINARY_DIR) + "/tools/scodeasm/scodeasm";
    std::string source = svmtest::mainImage("LoadI5\nReturnPop", "kit sys \"1\" 2");
    qxtest::writeFile(dir / "a.sasm", source);
    auto r = qxtest::run({tool, dir / "a.sasm", "-o", dir / "a.scode"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The same source goes through the assembler inside the test, so the tool has to give
    // identical bytes.
    std::vector<uint8_t> expect = svmtest::assembleText(source);
    EXPECT_EQ(qxtest::readFile(dir / "a.scode"), std::string(expect.begin(), expect.end()));

    qxtest::writeFile(dir / "bad.sasm", "method M 0 0\nNope\nend\n");
    r = qxtest::run({tool, dir / "bad.sasm", "-o", dir / "bad.scode"}, dir.path());
    // An error in the source gives exit code 1; the call without an output name further down gives
    // 2, so a build script can tell the two apart.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("line 2: unknown opcode Nope"), std::string::npos) << r.err;

    // The hex form skips a line that starts with a semicolon and takes digits in both cases and
    // over several lines. The length 4 in the comparison is needed because the last byte is zero.
    qxtest::writeFile(dir / "x.txt", "; bytes\n01 ff 7A\n00\n");
    r = qxtest::run({tool, "--hex", dir / "x.txt", "-o", dir / "x.bin"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qxtest::readFile(dir / "x.bin"), std::string("\x01\xff\x7a\x00", 4));

    r = qxtest::run({tool, dir / "a.sasm"}, dir.path());
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
