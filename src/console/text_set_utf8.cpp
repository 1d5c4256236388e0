// The console texts in UTF-8: the pieces of texts.inc as written.
#include "console/text_set.h"

namespace swaygen::text {

extern constinit const TextSet UTF8_TEXTS = {
#define PIECE(name, text) std::string_view(text),
#include "console/texts.inc"
#undef PIECE
};

}  // namespace swaygen::text
