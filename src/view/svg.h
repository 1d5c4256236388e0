// The picture of the changes as an SVG 1.1 document, its words in the
// language given: a title with both file names and the table's totals, a
// colour legend, and for every changed track an overview lane across the
// whole song, its drift line and a piano roll of the chosen measures. A pure function of its figures: it opens no file and
// reads no clock, and the same figures give the same bytes on every platform
// (numbers are written by integer arithmetic, never through the locale).
#pragma once

#include <string>
#include <string_view>

#include "console/language.h"
#include "view/figures.h"
#include "view/picture.h"

namespace swaygen::view {

struct PictureTitle {
    std::string original;  // the file names as given; shown as UTF-8
    std::string changed;
};

std::string svg(const SongPicture& picture, const SongFigures& figures, const PictureTitle& title, Language language);

// Text for XML character data or an attribute value: markup characters
// escaped, bytes that are not UTF-8, control characters and the other code
// points XML 1.0 does not allow (U+FFFE, U+FFFF) as U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace swaygen::view
