// A build step, not part of any program: compiled by GCC with
// -fexec-charset=CP932 for the machine that builds, it writes the Shift_JIS
// text set as a C++ source of plain byte strings, which the compiler of the
// programs (GCC, clang, em++, a cross compiler) then builds like any source.
//
//   cp932_text_set_writer OUTPUT.cpp
#include <cstdio>
#include <string>
#include <string_view>

#include "console/text_set.h"

namespace {

// GCC encodes "～" (U+FF5E) as code page 932 does, 0x81 0x60; plain
// Shift_JIS lacks the character.
static_assert(sizeof("～") == 3 && "～"[0] == '\x81' && "～"[1] == '\x60', "no code page 932 text");

constexpr std::string_view PIECES[] = {
#define PIECE(name, text) std::string_view(text),
#include "console/texts.inc"
#undef PIECE
};
static_assert(std::size(PIECES) == swaygen::text::PIECE_COUNT);

constexpr std::string_view NAMES[] = {
#define PIECE(name, text) #name,
#include "console/texts.inc"
#undef PIECE
};

// A string literal of the bytes: printable ASCII as it is, every other byte
// (and the quote, the backslash and "?") as a three-digit octal escape, which
// no following character can extend.
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp932_text_set_writer OUTPUT.cpp\n");
        return 2;
    }
    std::string source =
        "// Written at build time by cp932_text_set_writer from texts.inc: the\n"
        "// console texts as GCC encodes them in Shift_JIS (code page 932).\n"
        "#include \"console/text_set.h\"\n\n"
        "namespace swaygen::text {\n\n"
        "extern constinit const TextSet CP932_TEXTS = {\n";
    for (std::size_t i = 0; i < std::size(PIECES); ++i) {
        source += "    // " + std::string(NAMES[i]) + "\n";
        source += "    std::string_view(" + literal(PIECES[i]) + ", " + std::to_string(PIECES[i].size()) + "),\n";
    }
    source += "};\n\n}  // namespace swaygen::text\n";
    std::FILE* file = std::fopen(argv[1], "wb");
    const bool written = file != nullptr && std::fwrite(source.data(), 1, source.size(), file) == source.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cp932_text_set_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
