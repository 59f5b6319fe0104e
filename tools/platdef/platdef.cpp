// platdef: writes a build folder's scrambled plat_def.bin from a plain
// model-definition XML file, and turns one back into plain text.
//   platdef encode <definitions.xml> <plat_def.bin>
//   platdef decode <plat_def.bin> <definitions.xml>
#include "core/plat_def.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

bool readAll(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeAll(const char* path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

int usage() {
    std::fprintf(stderr,
                 "usage: platdef encode <definitions.xml> <plat_def.bin>\n"
                 "       platdef decode <plat_def.bin> <definitions.xml>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    bool encode = std::strcmp(argv[1], "encode") == 0;
    if (!encode && std::strcmp(argv[1], "decode") != 0) return usage();
    std::string in;
    if (!readAll(argv[2], &in)) {
        std::fprintf(stderr, "platdef: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string out = encode ? platDefScramble(in) : platDefDescramble(in);
    if (!writeAll(argv[3], out)) {
        std::fprintf(stderr, "platdef: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
