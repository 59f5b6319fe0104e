// The native table and the embedded platform manifest, both generated from
// the native list: the archive read back by unzip, its XML by xmllint, and
// its ids held against the table and the assembler's own copy of them.
#include <gtest/gtest.h>

#include <regex>

#include "scode_tables.h"
#include "sedona/natives.h"
#include "svm_test_util.h"
#include "../support/test_support.h"

namespace {

struct Row {
    int kit, method;
    const char* function;
    const char* byRule;  // kit_Class_method
    bool wide;
    NativeMethod narrow;
    NativeMethodWide wideFn;
};

#define ROW_N(fn) false, fn, nullptr
#define ROW_W(fn) true, nullptr, fn
#define ROW(kit, method, kitName, cls, name, fn, kind) {kit, method, #fn, #kitName "_" #cls "_" #name, ROW_##kind(fn)},
const Row kRows[] = {SVM_NATIVES(ROW)};
#undef ROW

TEST(NativeTable, EveryListedNativeHasItsFunctionAtItsIds) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.function);
        EXPECT_STREQ(r.function, r.byRule);
        const NativeEntry* e = svmFindNative(nativeTable.data(), uint32_t(r.kit), uint32_t(r.method));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->narrow, r.narrow);
        EXPECT_EQ(e->wide, r.wideFn);
    }
    EXPECT_EQ(sizeof kRows / sizeof kRows[0], 146u);
}

// The controller kit's classes that have nothing to drive here answer 0,
// through the interpreter as an application calls them.
#define QNAME(kit, method, kitName, cls, name, fn, kind) #kitName "::" #cls "." #name,
const char* const kPlaceholders[] = {SVM_NATIVES_BREVKIT_NETV(QNAME) SVM_NATIVES_BREVKIT_EMAIL(
    QNAME) SVM_NATIVES_BREVKIT_FRAM(QNAME) SVM_NATIVES_BREVKIT_MODV(QNAME) SVM_NATIVES_BREVKIT_WALLSET(QNAME)};
#undef QNAME

TEST(NativeTable, PlaceholderClassesAnswer0) {
    for (const char* qname : kPlaceholders) {
        SCOPED_TRACE(qname);
        SvmContext vm;
        std::string call = std::string("LoadI2\nLoadI3\nCallNative ") + qname + " 2\nReturnPop";
        EXPECT_EQ(svmtest::run(vm, svmtest::mainImage(call)), 0);
    }
}

// The embedded archive as a file, and the tools that read it.
class Manifest : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::writeFile(zip(), std::string(reinterpret_cast<const char*>(pmImage), pmSize));
        qxtest::RunResult r = qxtest::run({"unzip", "-p", zip(), "platformManifest.xml"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        xmlText = r.out;
        qxtest::writeFile(xml(), xmlText);
    }
    std::string zip() const { return dir / "pm.zip"; }
    std::string xml() const { return dir / "platformManifest.xml"; }
    std::string xpath(const std::string& expr) {
        qxtest::RunResult r = qxtest::run({"xmllint", "--xpath", expr, xml()}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << expr << ": " << r.err;
        if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    }
    // The values of one attribute of every element a path selects.
    std::vector<std::string> attributes(const std::string& path, const std::string& name) {
        std::string all = xpath(path + "/@" + name);
        std::regex one(name + "=\"([^\"]*)\"");
        std::vector<std::string> out;
        for (auto it = std::sregex_iterator(all.begin(), all.end(), one); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }

    qxtest::TempDir dir;
    std::string xmlText;
};

TEST_F(Manifest, IsOneDeflatedEntryThatUnzipAccepts) {
    qxtest::RunResult list = qxtest::run({"unzip", "-Z1", zip()}, dir.path());
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "platformManifest.xml\n");
    qxtest::RunResult check = qxtest::run({"unzip", "-t", zip()}, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.out;
    qxtest::RunResult verbose = qxtest::run({"unzip", "-v", zip()}, dir.path());
    EXPECT_NE(verbose.out.find("Defl:"), std::string::npos) << verbose.out;
    EXPECT_EQ(qxtest::run({"xmllint", "--noout", xml()}, dir.path()).exitCode, 0);
}

TEST_F(Manifest, RootAttributesKitsAndSchemeInOrder) {
    EXPECT_EQ(xmlText.rfind("<?xml version='1.0'?>\n", 0), 0u);
    EXPECT_NE(xmlText.find("<platformManifest platformId=\"brevkit-win32-3.1.0\" vendor=\"Brevkit\" endian=\"little\" "
                           "blockSize=\"4\" refSize=\"4\" armDouble=\"false\" debug=\"false\" test=\"false\">"),
              std::string::npos);
    EXPECT_EQ(xpath("string(/platformManifest/comment())"), " Natives ");
    EXPECT_EQ(attributes("/platformManifest/natives/nativeKit", "depend"),
              (std::vector<std::string>{"sys 1.0+", "inet 1.0+", "datetimeStd 1.0+", "platWin32 1.0+",
                                        "Brevkit_Natives 4.0"}));
    EXPECT_EQ(attributes("/platformManifest/manifestIncludes/schemes/scheme", "id"), std::vector<std::string>{"m"});
    // The kits come before the methods inside natives.
    EXPECT_EQ(xpath("count(/platformManifest/natives/nativeKit[preceding-sibling::nativeMethod])"), "0");
}

// The assembler keeps its own list of the ids; the manifest, the table and
// that list must say the same.
TEST_F(Manifest, ListsEveryNativeUnderTheIdsOfTheTable) {
    EXPECT_EQ(xpath("count(/platformManifest/natives/nativeMethod)"), "146");
    std::vector<std::string> qnames = attributes("/platformManifest/natives/nativeMethod", "qname");
    std::vector<std::string> ids = attributes("/platformManifest/natives/nativeMethod", "id");
    ASSERT_EQ(qnames.size(), 146u);
    ASSERT_EQ(ids.size(), 146u);
    size_t i = 0;
    for (const scodeasm::NativeKitIds& kit : scodeasm::nativeKits()) {
        for (size_t m = 0; m < kit.methods.size(); ++m, ++i) {
            ASSERT_LT(i, qnames.size());
            SCOPED_TRACE(qnames[i]);
            EXPECT_EQ(qnames[i], kit.name + "::" + kit.methods[m]);
            EXPECT_EQ(ids[i], std::to_string(kit.id) + "::" + std::to_string(m));
            EXPECT_NE(svmFindNative(nativeTable.data(), uint32_t(kit.id), uint32_t(m)), nullptr);
        }
    }
    EXPECT_EQ(i, 146u);
}

}  // namespace
