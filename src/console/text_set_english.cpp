// The console texts in English: the pieces of texts_en.inc, checked at
// compile time against the list of texts.inc, piece by piece.
#include "console/text_set.h"

namespace swaygen::text {

namespace {

struct EnglishPiece {
    Piece piece;
    std::string_view text;
};

// A name that texts.inc does not have fails here as an unknown name.
constexpr EnglishPiece ENGLISH[] = {
#define PIECE(name, text) {name, std::string_view(text)},
#include "console/texts_en.inc"
#undef PIECE
};

constexpr bool in_the_order_of_the_list() {
    for (std::size_t i = 0; i < std::size(ENGLISH); ++i) {
        if (ENGLISH[i].piece != i) {
            return false;
        }
    }
    return true;
}

constexpr bool all_ascii() {
    for (const EnglishPiece& english : ENGLISH) {
        for (const char c : english.text) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return false;
            }
        }
    }
    return true;
}

static_assert(std::size(ENGLISH) == PIECE_COUNT, "texts_en.inc must have every piece of texts.inc, and no other");
static_assert(in_the_order_of_the_list(), "texts_en.inc must have its pieces in the order of texts.inc");
static_assert(all_ascii(), "the English pieces are ASCII");

constexpr TextSet english_set() {
    TextSet set{};
    for (std::size_t i = 0; i < std::size(ENGLISH); ++i) {
        set[i] = ENGLISH[i].text;
    }
    return set;
}

}  // namespace

extern constinit const TextSet ENGLISH_TEXTS = english_set();

}  // namespace swaygen::text
