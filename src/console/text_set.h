// The fixed pieces of the console texts, one set per language and console
// character set. The Japanese sets come from the one list in texts.inc: the
// UTF-8 set is that list compiled as it is written (text_set_utf8.cpp), the
// Shift_JIS set is the list as GCC encodes it with -fexec-charset=CP932,
// turned into plain byte data at build time by cp932_text_set_writer.cpp, so
// that any compiler can build it and the compiler, not the tool, encodes the
// Shift_JIS text. The English set (texts_en.inc, text_set_english.cpp) is
// ASCII, the same bytes in both character sets.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/language.h"
#include "platform/console_facts.h"

namespace swaygen::text {

// One name per piece, in the order of texts.inc.
enum Piece : std::size_t {
#define PIECE(name, text) name,
#include "console/texts.inc"
#undef PIECE
    PIECE_COUNT
};

using TextSet = std::array<std::string_view, PIECE_COUNT>;

// The piece that lies count pieces after first, for runs of pieces kept in
// order (the prompts, the fatal messages).
inline constexpr Piece piece_after(Piece first, std::size_t count) {
    return static_cast<Piece>(first + count);
}

extern const TextSet CP932_TEXTS;
extern const TextSet UTF8_TEXTS;
extern const TextSet ENGLISH_TEXTS;

// The pieces of a language in a character set.
inline const TextSet& text_set(Language language, ConsoleCharset charset) {
    if (language == Language::english) {
        return ENGLISH_TEXTS;
    }
    return charset == ConsoleCharset::utf8 ? UTF8_TEXTS : CP932_TEXTS;
}

}  // namespace swaygen::text
