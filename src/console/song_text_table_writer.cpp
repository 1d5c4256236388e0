// A build step, not part of any program: compiled for the machine that
// builds, it asks that machine's iconv for the character of every two-byte
// Shift_JIS code (code page 932) and writes the table as a C++ source of plain
// numbers, which the compiler of the programs then builds like any source.
// The programs themselves convert with the table alone.
//
//   song_text_table_writer OUTPUT.cpp
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/song_text.h"

namespace {

using swaygen::text::SHIFT_JIS_LEADS;
using swaygen::text::SHIFT_JIS_TRAILS;
using swaygen::text::shift_jis_lead;
using swaygen::text::shift_jis_trail;

// The UTF-16 unit iconv gives for the two bytes, 0 when they are not one
// character of code page 932 or not one unit.
std::uint16_t character(iconv_t converter, unsigned char lead, unsigned char trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        sizeof out - out_left != 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: song_text_table_writer OUTPUT.cpp\n");
        return 2;
    }
    const iconv_t converter = iconv_open("UTF-16BE", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "song_text_table_writer: this iconv has no CP932\n");
        return 1;
    }
    std::string source =
        "// Written at build time by song_text_table_writer: the character of\n"
        "// every two-byte Shift_JIS code (code page 932) as iconv has it, 0 for\n"
        "// none.\n"
        "#include \"console/song_text.h\"\n\n"
        "namespace swaygen::text {\n\n"
        "extern constinit const ShiftJisTable SHIFT_JIS_TABLE = {\n";
    for (unsigned l = 0; l < SHIFT_JIS_LEADS; ++l) {
        source += "   ";
        for (unsigned t = 0; t < SHIFT_JIS_TRAILS; ++t) {
            source += " " + std::to_string(character(converter, shift_jis_lead(l), shift_jis_trail(t))) + ",";
        }
        source += "\n";
    }
    source += "};\n\n}  // namespace swaygen::text\n";
    iconv_close(converter);
    std::FILE* file = std::fopen(argv[1], "wb");
    const bool written = file != nullptr && std::fwrite(source.data(), 1, source.size(), file) == source.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "song_text_table_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
