// scodeasm: assembles the text form of a scode image into the image file.
//   scodeasm SOURCE -o OUTPUT         text form (see examples/)
//   scodeasm --hex SOURCE -o OUTPUT   hexadecimal bytes, ';' comments
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scode_builder.h"

namespace {

// Turns a source file into an image file, either by reading hexadecimal bytes here or by handing
// the text to scodeasm::assemble. Both ways fill the same byte vector and report failure through
// an error text, which main prints after the source's name. The output is opened after the whole
// source has been accepted, so a faulty source leaves an existing output as it was. Bad usage
// exits with 2, other failures with 1.
bool hexBytes(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Without a ';' find gives npos and substr keeps the whole line.
        std::istringstream words(line.substr(0, line.find(';')));
        std::string w;
        while (words >> w) {
            // Checked before stoi, which would take words such as "+5" or stop early at "1g". The
            // cast keeps isxdigit defined for bytes above 127.
            if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
                !std::isxdigit(static_cast<unsigned char>(w[1]))) {
                error = "line " + std::to_string(n) + ": not a hexadecimal byte: " + w;
                return false;
            }
            out.push_back(uint8_t(std::stoi(w, nullptr, 16)));
        }
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: scodeasm [--hex] SOURCE -o OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool hex = false;
    const char* source = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--hex"))
            hex = true;
        else if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            output = argv[++i];
        else if (!source && argv[i][0] != '-')
            source = argv[i];
        else
            return usage();
    }
    if (!source || !output) return usage();

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "scodeasm: cannot read %s\n", source);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> image;
    std::string error;
    if (!(hex ? hexBytes(text.str(), image, error) : scodeasm::assemble(text.str(), image, error))) {
        std::fprintf(stderr, "%s: %s\n", source, error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closing flushes the buffer, so a full disk may show up only now; the check has to follow it.
    out.close();
    if (!out) {
        std::fprintf(stderr, "scodeasm: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
