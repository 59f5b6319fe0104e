// The folders of src/ are layers in one order, lowest first, as
// src/CMakeLists.txt lists them (QX_LAYERS): a source file or header
// includes headers of its own folder and of lower folders only, so no
// folder cycle can form. Every wrong-way include is named by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> layers() {
    std::istringstream in(QX_LAYERS);
    std::vector<std::string> order;
    for (std::string layer; in >> layer;) order.push_back(layer);
    return order;
}

bool isSource(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

// The folder's place in the order, -1 outside it.
int rankOf(const std::vector<std::string>& order, const std::string& folder) {
    auto at = std::find(order.begin(), order.end(), folder);
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

// What one include line of a file in folder breaks, "" when nothing.
std::string check(const std::vector<std::string>& order, const std::string& folder, const std::string& target) {
    if (target.find("..") != std::string::npos) return "includes " + target + " by a relative path";
    size_t slash = target.find('/');
    if (slash == std::string::npos) return "";  // its own folder's
    std::string to = target.substr(0, slash);
    int rank = rankOf(order, to);
    if (rank < 0) return "includes " + target + " from a folder outside the layer order";
    if (rank > rankOf(order, folder)) return folder + " includes " + target + ", a higher layer";
    return "";
}

// Every include below root/src that goes against the order, as
// "src/<file>:<line>: <why>", and every folder the order leaves out.
std::vector<std::string> layerViolations(const fs::path& root, const std::vector<std::string>& order) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
    std::vector<std::string> found;
    std::vector<fs::path> folders, files;
    for (const auto& entry : fs::directory_iterator(root / "src"))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& path : folders) {
        std::string folder = path.filename().string();
        if (rankOf(order, folder) < 0) found.push_back("src/" + folder + ": a folder outside the layer order");
        for (const auto& f : fs::recursive_directory_iterator(path))
            if (f.is_regular_file() && isSource(f.path())) files.push_back(f.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        fs::path rel = fs::relative(file, root);
        std::string folder = (*std::next(rel.begin())).string();
        std::ifstream in(file);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            std::string why = check(order, folder, m[1].str());
            if (!why.empty()) found.push_back(rel.string() + ":" + std::to_string(n) + ": " + why);
        }
    }
    return found;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += t + "\n";
    return out;
}

TEST(Layers, EveryIncludeOfTheSourcesGoesDown) {
    std::vector<std::string> found = layerViolations(QX_SOURCE_DIR, layers());
    EXPECT_TRUE(found.empty()) << lines(found);
}

TEST(Layers, TheOrderNamesEachFolderOnceWithTheCompositionRootOnTop) {
    std::vector<std::string> order = layers();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "platform");
    EXPECT_EQ(order.back(), "app") << "nothing includes the composition root";
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << lines(order);
}

// A planted tree: wrong-way includes in a header and in a source file are
// named by file and line; includes downwards, within a folder and in
// comments or text are not.
TEST(Layers, AWrongWayIncludeIsNamedByFileAndLine) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir / "src/core/points.h",
                      "#pragma once\n#include <vector>\n#include \"xml/xml.h\"\n#include \"web/web.h\"\n");
    qxtest::writeFile(dir / "src/core/points.cpp",
                      "#include \"core/points.h\"\n"
                      "// #include \"app/app.h\" is commented out\n"
                      "const char* text = \"#include \\\"app/app.h\\\"\";\n"
                      "  #  include \"app/app.h\"\n"
                      "#include \"../web/web.h\"\n");
    qxtest::writeFile(dir / "src/web/web.h", "#include \"core/points.h\"\n#include \"web_private.h\"\n");
    qxtest::writeFile(dir / "src/web/pages.cpp", "#include \"misc/misc.h\"\n");
    qxtest::writeFile(dir / "src/misc/misc.h", "#pragma once\n");
    qxtest::writeFile(dir / "src/core/notes.txt", "#include \"app/app.h\"\n");
    std::vector<std::string> order = {"platform", "xml", "core", "web", "app"};
    EXPECT_EQ(lines(layerViolations(dir.path(), order)),
              "src/misc: a folder outside the layer order\n"
              "src/core/points.cpp:4: core includes app/app.h, a higher layer\n"
              "src/core/points.cpp:5: includes ../web/web.h by a relative path\n"
              "src/core/points.h:4: core includes web/web.h, a higher layer\n"
              "src/web/pages.cpp:1: includes misc/misc.h from a folder outside the layer order\n");
}

}  // namespace
