// Opcode and native id tables, laid out the way the format describes them:
// the arithmetic as a matrix of operation by type, the field opcodes as five
// width groups of nine kinds.
#include "scode_tables.h"

#include <algorithm>
#include <map>

namespace scodeasm {

namespace {

// One opcode written out by hand: its number, its mnemonic and the operand layout that follows it.
// Opcodes whose names follow a regular pattern have no Row; buildTable generates those with loops.
struct Row {
    int code;
    const char* name;
    Shape shape;
};

// The rows carry explicit codes, and buildTable stores by code, so the order of rows here is for
// reading and has no effect on the result.
const Row kConstants[] = {
    {0, "Nop", Shape::None},
    {1, "LoadIM1", Shape::None},
    {2, "LoadI0", Shape::None},
    {3, "LoadI1", Shape::None},
    {4, "LoadI2", Shape::None},
    {5, "LoadI3", Shape::None},
    {6, "LoadI4", Shape::None},
    {7, "LoadI5", Shape::None},
    {8, "LoadIntU1", Shape::U8},
    {9, "LoadIntU2", Shape::U16},
    {10, "LoadL0", Shape::None},
    {11, "LoadL1", Shape::None},
    {12, "LoadF0", Shape::None},
    {13, "LoadF1", Shape::None},
    {14, "LoadD0", Shape::None},
    {15, "LoadD1", Shape::None},
    {16, "LoadNull", Shape::None},
    {17, "LoadNullBool", Shape::None},
    {18, "LoadNullFloat", Shape::None},
    {19, "LoadNullDouble", Shape::None},
    {20, "LoadInt", Shape::Block},
    {21, "LoadFloat", Shape::Block},
    {22, "LoadLong", Shape::Block},
    {23, "LoadDouble", Shape::Block},
    {24, "LoadStr", Shape::Block},
    {25, "LoadBuf", Shape::Block},
    {26, "LoadType", Shape::Block},
    {27, "LoadSlot", Shape::Block},
    {28, "LoadDefine", Shape::None},
};

// The jumps from 36 to 45 and from 46 to 55 are not omissions: 37 to 44 and 47 to 54 are the
// one-opcode forms for locals 0 to 7, which buildTable generates. A local numbered 8 or higher has
// no such form and needs the U8 variant.
const Row kParamsLocals[] = {
    {29, "LoadParam0", Shape::None},  {30, "LoadParam1", Shape::None},   {31, "LoadParam2", Shape::None},
    {32, "LoadParam3", Shape::None},  {33, "LoadParam", Shape::U8},      {34, "LoadParamWide", Shape::U8},
    {35, "StoreParam", Shape::U8},    {36, "StoreParamWide", Shape::U8}, {45, "LoadLocal", Shape::U8},
    {46, "LoadLocalWide", Shape::U8}, {55, "StoreLocal", Shape::U8},     {56, "StoreLocalWide", Shape::U8},
};

// Operation by type; 0 where the type has no such operation.
struct ArithRow {
    // The suffix of the mnemonic. buildTable puts the type in front, so "Add" with longOp 86
    // becomes "LongAdd".
    const char* op;
    int intOp, longOp, floatOp, doubleOp;
};
// Zero can mark a missing operation because code 0 is Nop and can never be an arithmetic opcode.
// Mod, the bitwise operations and the shifts exist for int and long, Inc and Dec for int alone.
// Reading down a column, the non-zero codes run without a gap: int 57 to 76, long 77 to 94, float
// 95 to 105, double 106 to 116.
const ArithRow kArithmetic[] = {
    {"Eq", 57, 77, 95, 106},  {"NotEq", 58, 78, 96, 107}, {"Gt", 59, 79, 97, 108},   {"GtEq", 60, 80, 98, 109},
    {"Lt", 61, 81, 99, 110},  {"LtEq", 62, 82, 100, 111}, {"Mul", 63, 83, 101, 112}, {"Div", 64, 84, 102, 113},
    {"Mod", 65, 85, 0, 0},    {"Add", 66, 86, 103, 114},  {"Sub", 67, 87, 104, 115}, {"Or", 68, 88, 0, 0},
    {"Xor", 69, 89, 0, 0},    {"And", 70, 90, 0, 0},      {"Not", 71, 91, 0, 0},     {"Neg", 72, 92, 105, 116},
    {"ShiftL", 73, 93, 0, 0}, {"ShiftR", 74, 94, 0, 0},   {"Inc", 75, 0, 0, 0},      {"Dec", 76, 0, 0, 0},
};

// Here too the gaps belong to generated opcodes: 150 to 161 are the int compare-and-jump forms,
// and 163 to 207 the field and array accesses. The plain jumps take a signed 8-bit operand, and
// their Far twins, four codes higher, a signed 16-bit one: Jump is 142, JumpFar 146.
const Row kOthers[] = {
    {117, "IntToFloat", Shape::None},
    {118, "IntToLong", Shape::None},
    {119, "IntToDouble", Shape::None},
    {120, "LongToInt", Shape::None},
    {121, "LongToFloat", Shape::None},
    {122, "LongToDouble", Shape::None},
    {123, "FloatToInt", Shape::None},
    {124, "FloatToLong", Shape::None},
    {125, "FloatToDouble", Shape::None},
    {126, "DoubleToInt", Shape::None},
    {127, "DoubleToLong", Shape::None},
    {128, "DoubleToFloat", Shape::None},
    {129, "ObjEq", Shape::None},
    {130, "ObjNotEq", Shape::None},
    {131, "EqZero", Shape::None},
    {132, "NotEqZero", Shape::None},
    {133, "Pop", Shape::None},
    {134, "Pop2", Shape::None},
    {135, "Pop3", Shape::None},
    {136, "Dup", Shape::None},
    {137, "Dup2", Shape::None},
    {138, "DupDown2", Shape::None},
    {139, "DupDown3", Shape::None},
    {140, "Dup2Down2", Shape::None},
    {141, "Dup2Down3", Shape::None},
    {142, "Jump", Shape::S8},
    {143, "JumpNonZero", Shape::S8},
    {144, "JumpZero", Shape::S8},
    {145, "Foreach", Shape::S8},
    {146, "JumpFar", Shape::S16},
    {147, "JumpFarNonZero", Shape::S16},
    {148, "JumpFarZero", Shape::S16},
    {149, "ForeachFar", Shape::S16},
    {162, "LoadDataAddr", Shape::None},
    {208, "LoadConstFieldU1", Shape::U8},
    {209, "LoadConstFieldU2", Shape::U16},
    {210, "LoadConstStatic", Shape::Block},
    {211, "LoadConstArray", Shape::None},
    {212, "LoadInlineFieldU1", Shape::U8},
    {213, "LoadInlineFieldU2", Shape::U16},
    {214, "LoadInlineFieldU4", Shape::U32},
    {215, "LoadParam0InlineFieldU1", Shape::U8},
    {216, "LoadParam0InlineFieldU2", Shape::U16},
    {217, "LoadParam0InlineFieldU4", Shape::U32},
    {218, "LoadDataInlineFieldU1", Shape::U8},
    {219, "LoadDataInlineFieldU2", Shape::U16},
    {220, "LoadDataInlineFieldU4", Shape::U32},
    {221, "Call", Shape::Block},
    {222, "CallVirtual", Shape::Virtual},
    {223, "CallNative", Shape::Native},
    {224, "CallNativeWide", Shape::Native},
    {225, "CallNativeVoid", Shape::Native},
    {226, "ReturnVoid", Shape::None},
    {227, "ReturnPop", Shape::None},
    {228, "ReturnPopWide", Shape::None},
    {229, "LoadParam0Call", Shape::Block},
    {230, "InitArray", Shape::None},
    {231, "InitVirt", Shape::U16},
    {232, "InitComp", Shape::U16},
    {233, "CompileOnly233", Shape::None},
    {234, "Assert", Shape::U16},
    {235, "Switch", Shape::Switch},
    {236, "MetaSlot", Shape::U16},
    {237, "CompileOnly237", Shape::None},
    {238, "CompileOnly238", Shape::None},
};

// The position in this list is the offset from the first jump opcode, so the order must stay as it
// is. It matches the first six rows of kArithmetic.
const char* const kIntCompare[] = {"Eq", "NotEq", "Gt", "GtEq", "Lt", "LtEq"};
// Likewise positional: the index selects a block of nine consecutive opcodes in buildTable, so
// reordering these names would silently attach them to the wrong codes.
const char* const kWidthGroups[] = {"8Bit", "16Bit", "32Bit", "64Bit", "Ref"};

// Merges the handwritten rows and the generated families into one vector in which the index equals
// the opcode. Together they fill 0 to 238 with no gap and no code set twice, so the order of the
// steps below does not matter. A newly added code must keep that property, since a later put would
// overwrite an earlier one without notice.
std::vector<OpInfo> buildTable() {
    // Sized up front because put assigns by index and does no range check; a code of 239 or more
    // needs a larger table first.
    std::vector<OpInfo> t(239);
    auto put = [&t](int code, std::string name, Shape shape) { t[code] = OpInfo{code, std::move(name), shape}; };
    for (const Row& r : kConstants) put(r.code, r.name, r.shape);
    for (const Row& r : kParamsLocals) put(r.code, r.name, r.shape);
    // Gives LoadLocal3 code 40 and StoreLocal3 code 50. The local's number is part of the opcode,
    // hence no operand.
    for (int n = 0; n < 8; ++n) {
        put(37 + n, "LoadLocal" + std::to_string(n), Shape::None);
        put(47 + n, "StoreLocal" + std::to_string(n), Shape::None);
    }
    // The zero test keeps absent operations from overwriting Nop at index 0.
    for (const ArithRow& r : kArithmetic) {
        if (r.intOp) put(r.intOp, std::string("Int") + r.op, Shape::None);
        if (r.longOp) put(r.longOp, std::string("Long") + r.op, Shape::None);
        if (r.floatOp) put(r.floatOp, std::string("Float") + r.op, Shape::None);
        if (r.doubleOp) put(r.doubleOp, std::string("Double") + r.op, Shape::None);
    }
    // Near and far forms are six codes apart: for i = 4, JumpIntLt is 154 and JumpFarIntLt is 160.
    for (int i = 0; i < 6; ++i) {
        put(150 + i, std::string("JumpInt") + kIntCompare[i], Shape::S8);
        put(156 + i, std::string("JumpFarInt") + kIntCompare[i], Shape::S16);
    }
    // The width goes in the middle of the name, so each kind is split into the text before and
    // after it. The nine entries are in opcode order within a group. The suffixes U1, U2 and U4
    // give the size of the operand, not of the value accessed, which is what the width group
    // names.
    const struct {
        const char* before;
        const char* after;
        Shape shape;
    } kinds[9] = {{"Load", "FieldU1", Shape::U8},   {"Load", "FieldU2", Shape::U16}, {"Load", "FieldU4", Shape::U32},
                  {"Load", "Array", Shape::None},   {"Store", "FieldU1", Shape::U8}, {"Store", "FieldU2", Shape::U16},
                  {"Store", "FieldU4", Shape::U32}, {"Store", "Array", Shape::None}, {"Add", "Array", Shape::None}};
    // For example, g = 2 and k = 7 give 163 + 18 + 7 = 188, "Store32BitArray". The last one, g = 4
    // and k = 8, is 207, "AddRefArray", just below the 208 where kOthers resumes.
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 9; ++k)
            put(163 + 9 * g + k, std::string(kinds[k].before) + kWidthGroups[g] + kinds[k].after, kinds[k].shape);
    for (const Row& r : kOthers) put(r.code, r.name, r.shape);
    return t;
}

// A kit's id is written out, but a method's id is its position in the list, as findNative computes
// it: "Sys.copy" is 1 and "Component.invokeVoid" is 22. Inserting, removing or sorting names
// therefore renumbers the methods after them; new ones belong at the end. Kit ids are not
// contiguous, and several entries share one kit name, so neither the vector index nor the name
// identifies a kit.
std::vector<NativeKitIds> buildNatives() {
    return {
        {0,
         "sys",
         {"Sys.platformType",
          "Sys.copy",
          "Sys.malloc",
          "Sys.free",
          "Sys.intStr",
          "Sys.hexStr",
          "Sys.longStr",
          "Sys.longHexStr",
          "Sys.floatStr",
          "Sys.doubleStr",
          "Sys.floatToBits",
          "Sys.doubleToBits",
          "Sys.bitsToFloat",
          "Sys.bitsToDouble",
          "Sys.ticks",
          "Sys.sleep",
          "Sys.compareBytes",
          "Sys.setBytes",
          "Sys.andBytes",
          "Sys.orBytes",
          "Sys.scodeAddr",
          "Sys.rand",
          "Component.invokeVoid",
          "Component.invokeBool",
          "Component.invokeInt",
          "Component.invokeLong",
          "Component.invokeFloat",
          "Component.invokeDouble",
          "Component.invokeBuf",
          "Component.getBool",
          "Component.getInt",
          "Component.getLong",
          "Component.getFloat",
          "Component.getDouble",
          "Component.getBuf",
          "Component.doSetBool",
          "Component.doSetInt",
          "Component.doSetLong",
          "Component.doSetFloat",
          "Component.doSetDouble",
          "Type.malloc",
          "StdOutStream.doWrite",
          "StdOutStream.doWriteBytes",
          "StdOutStream.doFlush",
          "FileStore.doSize",
          "FileStore.doOpen",
          "FileStore.doRead",
          "FileStore.doReadBytes",
          "FileStore.doWrite",
          "FileStore.doWriteBytes",
          "FileStore.doTell",
          "FileStore.doSeek",
          "FileStore.doFlush",
          "FileStore.doClose",
          "FileStore.rename",
          "Test.doMain",
          "Str.fromBytes",
          "PlatformService.doPlatformId",
          "PlatformService.getPlatVersion",
          "PlatformService.getNativeMemAvailable",
          "PlatformService.sedonaInput",
          "PlatformService.sedonaOutput"}},
        {1,
         "platWin32",
         {"Win32YieldPlatformService.doYield", "PlatformManifestServer.getPmSize",
          "PlatformManifestServer.getPmBytes"}},
        {2,
         "inet",
         {"TcpSocket.connect", "TcpSocket.finishConnect", "TcpSocket.write", "TcpSocket.read", "TcpSocket.close",
          "TcpServerSocket.bind", "TcpServerSocket.accept", "TcpServerSocket.close", "UdpSocket.open", "UdpSocket.bind",
          "UdpSocket.send", "UdpSocket.receive", "UdpSocket.close", "UdpSocket.maxPacketSize",
          "UdpSocket.idealPacketSize", "Crypto.sha1", "UdpSocket.join"}},
        {9,
         "datetimeStd",
         {"DateTimeServiceStd.doNow", "DateTimeServiceStd.doSetClock", "DateTimeServiceStd.doGetUtcOffset"}},
        {99, "Brevkit_Natives", {"OrvFcn.doPlatformId", "OrvFcn.getFreeMem"}},
        {100,
         "Brevkit_Natives",
         {"OrvFcn.idxGet",
          "OrvFcn.chnRdBool",
          "OrvFcn.chnWrBool",
          "OrvFcn.chnRdFloat",
          "OrvFcn.chnWrFloat",
          "OrvFcn.chnRdPropI",
          "OrvFcn.chnWrPropI",
          "OrvFcn.chnWrPropF",
          "OrvFcn.onlineGet",
          "OrvFcn.setWireSheetCtl",
          "OrvFcn.chnChanged",
          "OrvFcn.heapOk",
          "OrvFcn.sramReadInt",
          "OrvFcn.sramWriteInt",
          "OrvFcn.sramReadFloat",
          "OrvFcn.sramWriteFloat",
          "OrvFcn.chnWrScl",
          "OrvFcn.setPlaced",
          "OrvFcn.setObjData",
          "OrvFcn.scanTime",
          "OrvFcn.setComponentCount",
          "OrvFcn.getIsOccupied",
          "OrvFcn.getMinutesToOccupied",
          "OrvFcn.getIsDaytime",
          "OrvFcn.getMinutesToSunrise",
          "OrvFcn.getMinutesToSunset"}},
        {101,
         "Brevkit_Natives",
         {"WebFcn.wcRead", "WebFcn.wcWrite", "WebFcn.heapOk", "WebFcn.getWcOutputCfg", "WebFcn.getWcMinValue",
          "WebFcn.getWcMaxValue", "WebFcn.setWcOutputCfg", "WebFcn.setWcMinValue", "WebFcn.setWcMaxValue",
          "WebFcn.setPlaced"}},
        {102,
         "Brevkit_Natives",
         {"NetvFcn.getStatus", "NetvFcn.getValue", "NetvFcn.setValue", "NetvFcn.relinquish", "NetvFcn.validServer",
          "NetvFcn.addComponent", "NetvFcn.delComponent", "NetvFcn.getIntegerValue"}},
        {103, "Brevkit_Natives", {"EmailFcn.validID", "EmailFcn.sendMessage", "EmailFcn.checkResult"}},
        {104, "Brevkit_Natives", {"SchedFcn.isOccupied", "SchedFcn.minutesToOccupied"}},
        {105,
         "Brevkit_Natives",
         {"FramFcn.getValue", "FramFcn.setValue", "FramFcn.getFramValue", "FramFcn.setFramValue"}},
        {106, "Brevkit_Natives", {"ModvFcn.rdRegister", "ModvFcn.wrRegister"}},
        {116,
         "Brevkit_Natives",
         {"WallsetFcn.getStatusWS", "WallsetFcn.setValueWS", "WallsetFcn.setSedonaStat", "WallsetFcn.setMiscWS"}},
    };
}

}  // namespace

// Built on the first call and never changed afterwards, so references and pointers into it stay
// valid; findOpcode relies on this.
const std::vector<OpInfo>& opcodeTable() {
    static const std::vector<OpInfo> table = buildTable();
    return table;
}

// Looks up the exact, case-sensitive mnemonic and returns null if there is none. The result points
// into the shared table, so the caller must not free it.
const OpInfo* findOpcode(const std::string& mnemonic) {
    // The index stores pointers, not copies. Calling opcodeTable inside the initialiser also makes
    // sure the table is complete before its addresses are taken.
    static const std::map<std::string, const OpInfo*> byName = [] {
        std::map<std::string, const OpInfo*> m;
        for (const OpInfo& op : opcodeTable()) m[op.name] = &op;
        return m;
    }();
    auto it = byName.find(mnemonic);
    return it == byName.end() ? nullptr : it->second;
}

// Size in bytes of the operands alone, without the opcode. The cases argument matters for Switch
// and is ignored for other shapes.
int operandBytes(Shape shape, size_t cases) {
    switch (shape) {
        case Shape::None:
            return 0;
        case Shape::U8:
        case Shape::S8:
            return 1;
        case Shape::U16:
        case Shape::S16:
        // A block reference takes two bytes, in line with the 16-bit block index that
        // Builder::blockOf returns.
        case Shape::Block:
            return 2;
        case Shape::U32:
            return 4;
        case Shape::Virtual:
        case Shape::Native:
            return 3;
        case Shape::Switch:
            // Two fixed bytes plus two per case: three cases take 8 bytes, and an empty switch
            // still takes 2.
            return 2 + 2 * int(cases);
    }
    // Reached only if shape holds a value outside the cases above. The switch has no default, so
    // compilers that check enum coverage can warn when a new Shape is not handled.
    return 0;
}

const std::vector<NativeKitIds>& nativeKits() {
    static const std::vector<NativeKitIds> kits = buildNatives();
    return kits;
}

// Splits a name such as "inet::TcpSocket.write" at the first "::" and yields kit 2, method 2.
// Returns false if the separator, the kit or the method is not found, and then leaves kit and
// method untouched, so callers must test the result before using them.
bool findNative(const std::string& qname, int& kit, int& method) {
    size_t sep = qname.find("::");
    if (sep == std::string::npos) return false;
    std::string kitName = qname.substr(0, sep), name = qname.substr(sep + 2);
    for (const NativeKitIds& k : nativeKits()) {
        if (k.name != kitName) continue;
        auto it = std::find(k.methods.begin(), k.methods.end(), name);
        // A miss must not end the search, because a later entry with the same kit name may hold
        // the method under another id.
        if (it == k.methods.end()) continue;
        kit = k.id;
        // The method's id is its offset in the list, which is why the order in buildNatives
        // matters.
        method = int(it - k.methods.begin());
        return true;
    }
    return false;
}

}  // namespace scodeasm
