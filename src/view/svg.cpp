#include "view/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text_set.h"

namespace swaygen::view {

namespace {

// The drawing, in pixels: the plots run from LEFT to LEFT + PLOT. Positions
// are worked out in tenths of a pixel, in whole numbers.
constexpr std::int64_t WIDTH = 1200;
constexpr std::int64_t LEFT = 84;
constexpr std::int64_t PLOT = 1090;
constexpr std::int64_t HEADER = 120;
constexpr std::int64_t LANE = 274;
constexpr std::int64_t FOOTER = 30;
// Within a lane, from its top.
constexpr std::int64_t LANE_TITLE = 18;
constexpr std::int64_t OVERVIEW_TOP = 30;
constexpr std::int64_t OVERVIEW_HEIGHT = 24;
constexpr std::int64_t DRIFT_TOP = 76;
constexpr std::int64_t DRIFT_HEIGHT = 52;
constexpr std::int64_t ROLL_TOP = 150;
constexpr std::int64_t ROLL_HEIGHT = 108;
constexpr std::int64_t MAX_KEY_ROW = 8;

// Velocity changes from -scale to +scale in eleven colours, blue for softer,
// red for harder; c5, no velocity change, is grey.
constexpr std::array<const char*, 11> VELOCITY_COLOURS = {"#053061", "#2166ac", "#4393c3", "#92c5de",
                                                          "#d1e5f0", "#a8a8a8", "#fddbc7", "#f4a582",
                                                          "#d6604d", "#b2182b", "#67001f"};
constexpr int NO_VELOCITY_CHANGE = 5;

// The picture's words are the pieces SVG_* of the console texts, in UTF-8,
// in the language chosen (Words); the arrow between the names is the same in
// every language.
constexpr const char* ARROW = " → ";
using Words = text::TextSet;
using text::Piece::SVG_ALL_TRACKS, text::Piece::SVG_AT_MEASURE, text::Piece::SVG_CLOSE, text::Piece::SVG_CUT,
    text::Piece::SVG_DRIFT, text::Piece::SVG_DRIFT_END, text::Piece::SVG_DRIFT_MAX, text::Piece::SVG_GATES,
    text::Piece::SVG_LEFT_OUT_AFTER, text::Piece::SVG_LEFT_OUT_BEFORE, text::Piece::SVG_LEGEND_CHANGED,
    text::Piece::SVG_LEGEND_DRIFT, text::Piece::SVG_LEGEND_ORIGINAL, text::Piece::SVG_LEGEND_UNCHANGED,
    text::Piece::SVG_LEGEND_VELOCITY, text::Piece::SVG_LINES_CUT, text::Piece::SVG_MEASURE,
    text::Piece::SVG_MEASURE_WORD, text::Piece::SVG_NO_CHANGES, text::Piece::SVG_NO_NOTES, text::Piece::SVG_NOTES,
    text::Piece::SVG_OVERVIEW, text::Piece::SVG_STEPS, text::Piece::SVG_TITLE, text::Piece::SVG_TRACK,
    text::Piece::SVG_TRACK_GAP, text::Piece::SVG_VELOCITY, text::Piece::SVG_VELOCITY_MAX,
    text::Piece::SVG_VELOCITY_MEAN, text::Piece::SVG_VELOCITY_RANGE;
static_assert(MAX_DETAIL_NOTES == 300 && MAX_LANES == 36 && MAX_DETAIL_MEASURES == 64,
              "the picture's words name these numbers");

constexpr const char* STYLE =
    "<style type=\"text/css\"><![CDATA[\n"
    "text{font-family:sans-serif;font-size:12px;fill:#222}\n"
    ".t{font-size:18px;font-weight:bold}.h{font-weight:bold}.l{font-size:10px;fill:#555}\n"
    ".bg{fill:#f4f4f4}.fr{fill:none;stroke:#999;stroke-width:.5}.m{stroke:#bbb;stroke-width:.5}\n"
    ".z{stroke:#888;stroke-width:.5;stroke-dasharray:3 2}.dr{fill:none;stroke:#7b3294;stroke-width:1.2}\n"
    ".rg{stroke:#c2a5cf;stroke-width:1.5}.o{fill:none;stroke:#444;stroke-width:.6}\n"
    ".n{stroke:#222;stroke-width:.3}.u{fill:#dcdcdc}.bgw{fill:#fff}\n";

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// A short piece of the picture's text (an element, a path's box) made in a
// buffer of its own and appended whole: the picture holds many thousands of
// numbers, written here without the locale and without a string each.
class Piece {
public:
    Piece& operator<<(char c) {
        *end_++ = c;
        return *this;
    }
    Piece& operator<<(std::string_view text) {
        end_ = std::copy(text.begin(), text.end(), end_);
        return *this;
    }
    // Tenths of a pixel as a coordinate: "12", "12.5", "-0.5".
    Piece& px(std::int64_t tenths) {
        if (tenths < 0) {
            *end_++ = '-';
            tenths = -tenths;
        }
        end_ = std::to_chars(end_, buffer_.end(), tenths / 10).ptr;
        if (tenths % 10 != 0) {
            *end_++ = '.';
            *end_++ = static_cast<char>('0' + tenths % 10);
        }
        return *this;
    }
    void append_to(std::string& out) const { out.append(buffer_.data(), static_cast<std::size_t>(end_ - buffer_.data())); }

private:
    std::array<char, 256> buffer_;
    char* end_ = buffer_.data();
};

std::string px(std::int64_t tenths) {
    Piece piece;
    piece.px(tenths);
    std::string out;
    piece.append_to(out);
    return out;
}

// a * b / c rounded to the nearest whole number, for non-negative values.
std::int64_t scaled(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return static_cast<std::int64_t>((a * b + c / 2) / c);
}

// x in tenths of a pixel of a time within [start, start + span).
std::int64_t x_of(std::uint64_t time, std::uint64_t start, std::uint64_t span) {
    const std::uint64_t offset = time > start ? time - start : 0;
    return LEFT * 10 + scaled(std::min(offset, span), PLOT * 10, span);
}

int velocity_class(std::int64_t change, std::int64_t scale) {
    const std::int64_t steps = (magnitude(change) * 10 + scale) / (2 * scale);  // round(|change| * 5 / scale)
    const std::int64_t index = NO_VELOCITY_CHANGE + (change < 0 ? -steps : steps);
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, 10));
}

constexpr std::array<std::string_view, 11> CLASS_NAMES = {"c0", "c1", "c2", "c3", "c4", "c5",
                                                           "c6", "c7", "c8", "c9", "c10"};

void text(std::string& out, std::int64_t x, std::int64_t y, const std::string& content, const char* css = nullptr,
          const char* anchor = nullptr) {
    Piece start;
    start << "<text x=\"";
    start.px(x) << "\" y=\"";
    start.px(y) << '"';
    start.append_to(out);
    if (css != nullptr) {
        out.append(" class=\"").append(css).append("\"");
    }
    if (anchor != nullptr) {
        out.append(" text-anchor=\"").append(anchor).append("\"");
    }
    out.append(">").append(content).append("</text>\n");
}

void rect(std::string& out, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
          std::string_view css) {
    Piece piece;
    piece << "<rect x=\"";
    piece.px(x) << "\" y=\"";
    piece.px(y) << "\" width=\"";
    piece.px(width) << "\" height=\"";
    piece.px(height) << "\" class=\"" << css << "\"/>\n";
    piece.append_to(out);
}

void line(std::string& out, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, const char* css) {
    Piece piece;
    piece << "<line x1=\"";
    piece.px(x1) << "\" y1=\"";
    piece.px(y1) << "\" x2=\"";
    piece.px(x2) << "\" y2=\"";
    piece.px(y2) << "\" class=\"" << css << "\"/>\n";
    piece.append_to(out);
}

// The font size of the labels (class "l"), in pixels, and the room kept
// between two labels and between a label and the drawing's edge, in tenths
// of a pixel.
constexpr std::int64_t LABEL_FONT = 10;
constexpr std::int64_t LABEL_GAP = 30;

// The widest a text may be drawn at a font size in pixels, in tenths of a
// pixel: 0.65 em for an ASCII character (the digits of the common sans-serif
// fonts are at most 0.64 em), 1 em for any other (CJK characters are 1 em).
std::int64_t text_width(std::string_view text, std::int64_t font) {
    std::int64_t width = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        width += byte < 0x80 ? font * 65 / 10 : (byte & 0xC0) == 0xC0 ? font * 10 : 0;
    }
    return width;
}

// Labels along a row, each beside its mark, from left to right: a label that
// would run into the one before it is left out, and one that would pass the
// drawing's right edge stands to the left of its mark instead. None enters
// the left margin, where the plots have their captions.
class LabelRow {
public:
    LabelRow(std::string& out, std::int64_t y) : out_(out), y_(y) {}
    void place(std::int64_t x, const std::string& label) {
        const std::int64_t width = text_width(label, LABEL_FONT);
        const bool after = x + 15 + width <= WIDTH * 10 - LABEL_GAP;
        const std::int64_t start = after ? x + 15 : x - 15 - width;
        if (start < free_from_) {
            return;
        }
        text(out_, after ? x + 15 : x - 15, y_, label, "l", after ? nullptr : "end");
        free_from_ = start + width + LABEL_GAP;
    }

private:
    std::string& out_;
    std::int64_t y_;
    std::int64_t free_from_ = LEFT * 10;
};

// The figures of a table row as one line of words.
std::string figures_text(const Words& words, const TrackFigures& figures, bool with_end) {
    std::string out(words[SVG_NOTES]);
    out.append(number(static_cast<std::int64_t>(figures.notes))).append(words[SVG_VELOCITY]);
    out.append(number(static_cast<std::int64_t>(figures.velocity_changed)));
    if (figures.velocity_changed != 0) {
        out.append(words[SVG_VELOCITY_RANGE]).append(signed_text(figures.velocity_min));
        out.append(words[SVG_VELOCITY_MEAN]).append(signed_mean_text(figures.velocity_sum, figures.velocity_changed));
        out.append(words[SVG_VELOCITY_MAX]).append(signed_text(figures.velocity_max)).append(words[SVG_CLOSE]);
    }
    out.append(words[SVG_STEPS]).append(number(static_cast<std::int64_t>(figures.steps_changed)));
    out.append(words[SVG_GATES]).append(number(static_cast<std::int64_t>(figures.gates_changed)));
    out.append(words[SVG_DRIFT_MAX]).append(signed_text(figures.drift_max));
    if (with_end) {
        out.append(words[SVG_DRIFT_END]).append(signed_text(figures.drift_end));
    }
    return out;
}

void document_start(std::string& out, std::int64_t height) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(WIDTH) + "\" height=\"" +
           number(height) + "\" viewBox=\"0 0 " + number(WIDTH) + " " + number(height) + "\">\n";
    out += STYLE;
    for (std::size_t i = 0; i < VELOCITY_COLOURS.size(); ++i) {
        out += ".c" + std::to_string(i) + "{fill:" + VELOCITY_COLOURS[i] + "}";
    }
    out += "\n]]></style>\n";
    rect(out, 0, 0, WIDTH * 10, height * 10, "bgw");
}

// A word of the picture as the text of an element.
std::string word(const Words& words, text::Piece piece) {
    return std::string(words[piece]);
}

void legend(std::string& out, const Words& words, std::int64_t scale) {
    text(out, 160, 860, word(words, SVG_LEGEND_VELOCITY));
    for (std::size_t i = 0; i < VELOCITY_COLOURS.size(); ++i) {
        rect(out, 1500 + static_cast<std::int64_t>(i) * 240, 760, 240, 120, CLASS_NAMES[i]);
    }
    text(out, 1500, 1020, signed_text(-scale), "l");
    text(out, 1500 + 5 * 240 + 120, 1020, "0", "l", "middle");
    text(out, 1500 + 11 * 240, 1020, signed_text(scale), "l", "end");
    rect(out, 4500, 760, 300, 120, "o");
    text(out, 4880, 860, word(words, SVG_LEGEND_ORIGINAL));
    out += "<g class=\"n\">";
    rect(out, 6300, 760, 300, 120, "c8");
    out += "</g>\n";
    text(out, 6680, 860, word(words, SVG_LEGEND_CHANGED));
    rect(out, 8400, 760, 300, 120, "u");
    text(out, 8780, 860, word(words, SVG_LEGEND_UNCHANGED));
    line(out, 4500, 1000, 4800, 1000, "dr");
    text(out, 4880, 1040, word(words, SVG_LEGEND_DRIFT));
}

void title_block(std::string& out, const Words& words, const SongFigures& figures, const PictureTitle& title,
                 std::int64_t scale) {
    text(out, 160, 280, word(words, SVG_TITLE) + xml_text(title.original) + ARROW + xml_text(title.changed), "t");
    text(out, 160, 520, word(words, SVG_ALL_TRACKS) + figures_text(words, figures.total, false));
    legend(out, words, scale);
}

// A path of rectangles: "M x,y h width v height h -width z" for each.
void add_box(std::string& path, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    Piece piece;
    piece << 'M';
    piece.px(x) << ',';
    piece.px(y) << 'h';
    piece.px(width) << 'v';
    piece.px(height) << 'h';
    piece.px(-width) << 'z';
    piece.append_to(path);
}

// A vertical stroke of a path: "M x,y v height".
void add_stroke(std::string& path, std::int64_t x, std::int64_t y, std::int64_t height) {
    Piece piece;
    piece << 'M';
    piece.px(x) << ',';
    piece.px(y) << 'v';
    piece.px(height);
    piece.append_to(path);
}

// A point of a path or polyline: " x,y".
void add_point(std::string& points, std::int64_t x, std::int64_t y) {
    Piece piece;
    piece << ' ';
    piece.px(x) << ',';
    piece.px(y);
    piece.append_to(points);
}

// Measure marks across a plot, as one path: every k-th kept mark, k a power
// of two, so that marks stand at least about 6 pixels apart on average;
// labels on average at least 30, where they have room.
void measure_marks(std::string& out, const Lane& lane, std::uint64_t span, std::int64_t top, std::int64_t height) {
    std::size_t every = 1;
    while (lane.measure_marks.size() / every > static_cast<std::size_t>(PLOT / 6)) {
        every *= 2;
    }
    std::size_t label_every = every;
    while (lane.measure_marks.size() / label_every > static_cast<std::size_t>(PLOT / 30)) {
        label_every *= 2;
    }
    std::string marks;
    out += "<g id=\"overview-measures-" + number(lane.figures.track) + "\">\n";
    LabelRow labels(out, top + height + 100);
    for (std::size_t i = 0; i < lane.measure_marks.size(); i += every) {
        const std::int64_t x = x_of(lane.measure_marks[i], 0, span);
        add_stroke(marks, x, top, height);
        if (i % label_every == 0) {
            labels.place(x, number(static_cast<std::int64_t>(i) * lane.mark_every + 1));
        }
    }
    out += "</g>\n<path d=\"" + marks + "\" class=\"m\"/>\n";
}

// A lane's bins on the song's time scale: span ticks across the plot, bins
// of 2^shift ticks.
struct SongBins {
    const Words& words;
    const SongPicture& picture;
    std::uint64_t span;
    unsigned shift;
    std::vector<OverviewBin> bins;
};

// The kind of an overview bin: the colour of its changed notes' mean
// velocity change (0..10), UNCHANGED_NOTES, or NO_NOTES_KIND.
constexpr int UNCHANGED_NOTES = static_cast<int>(VELOCITY_COLOURS.size());
constexpr int NO_NOTES_KIND = -1;

int bin_kind(const OverviewBin& bin, std::int64_t velocity_scale) {
    if (bin.notes == 0) {
        return NO_NOTES_KIND;
    }
    if (bin.changed == 0) {
        return UNCHANGED_NOTES;
    }
    const std::int64_t mean = bin.velocity_changed == 0 ? 0 : bin.velocity_sum / bin.velocity_changed;
    return velocity_class(mean, velocity_scale);
}

// The overview: a box per run of bins of one kind, one path per kind.
void overview(std::string& out, const Lane& lane, const SongBins& song, std::int64_t top) {
    const SongPicture& picture = song.picture;
    const std::uint64_t span = song.span;
    const unsigned shift = song.shift;
    const std::vector<OverviewBin>& bins = song.bins;
    text(out, 160, top + 160, word(song.words, SVG_OVERVIEW), "l");
    rect(out, LEFT * 10, top, PLOT * 10, OVERVIEW_HEIGHT * 10, "bg");
    std::array<std::string, VELOCITY_COLOURS.size() + 1> paths;
    std::size_t i = 0;
    while (i < bins.size()) {
        const int kind = bin_kind(bins[i], picture.velocity_scale);
        std::size_t end = i + 1;
        while (end < bins.size() && bin_kind(bins[end], picture.velocity_scale) == kind) {
            ++end;
        }
        if (kind != NO_NOTES_KIND) {
            const std::int64_t x = x_of(std::uint64_t{i} << shift, 0, span);
            const std::int64_t x_end = x_of(std::uint64_t{end} << shift, 0, span);
            add_box(paths[static_cast<std::size_t>(kind)], x, top, std::max<std::int64_t>(x_end - x, 5),
                    OVERVIEW_HEIGHT * 10);
        }
        i = end;
    }
    for (std::size_t kind = 0; kind < paths.size(); ++kind) {
        if (!paths[kind].empty()) {
            out += "<path d=\"";
            out += paths[kind];
            out += "\" class=\"";
            out += kind == UNCHANGED_NOTES ? std::string_view("u") : CLASS_NAMES[kind];
            out += "\"/>\n";
        }
    }
    measure_marks(out, lane, span, top, OVERVIEW_HEIGHT * 10);
}

std::int64_t drift_y(std::int64_t drift, std::int64_t top, std::int64_t scale) {
    const std::int64_t middle = top + DRIFT_HEIGHT * 5;
    const std::int64_t reach = DRIFT_HEIGHT * 5 - 20;
    return middle - (drift * reach * 2 + (drift < 0 ? -scale : scale)) / (2 * scale);
}

void drift_label(std::string& out, const Words& words, const DriftPoint& point, std::uint64_t span, std::int64_t top,
                 std::int64_t scale, std::int64_t offset) {
    const std::int64_t x = x_of(point.time, 0, span);
    const std::string label =
        signed_text(point.drift) + word(words, SVG_AT_MEASURE) + number(point.measure) + word(words, SVG_CLOSE);
    const bool after = x + 20 + text_width(label, LABEL_FONT) <= WIDTH * 10 - LABEL_GAP;
    text(out, after ? x + 20 : x - 20, drift_y(point.drift, top, scale) + offset, label, "l",
         after ? "start" : "end");
}

// The drift over the song: its range within each bin, and a line through
// the drift after each bin's last note, from 0 at the start.
void drift_plot(std::string& out, const Lane& lane, const SongBins& song, std::int64_t top) {
    const SongPicture& picture = song.picture;
    const std::uint64_t span = song.span;
    const unsigned shift = song.shift;
    const std::vector<OverviewBin>& bins = song.bins;
    const std::int64_t scale = picture.drift_scale;
    text(out, 160, top + DRIFT_HEIGHT * 5 + 40, word(song.words, SVG_DRIFT), "l");
    text(out, LEFT * 10 - 40, top + 100, signed_text(scale), "l", "end");
    text(out, LEFT * 10 - 40, top + DRIFT_HEIGHT * 10, signed_text(-scale), "l", "end");
    rect(out, LEFT * 10, top, PLOT * 10, DRIFT_HEIGHT * 10, "bg");
    line(out, LEFT * 10, drift_y(0, top, scale), (LEFT + PLOT) * 10, drift_y(0, top, scale), "z");
    std::string ranges;
    std::string points = px(LEFT * 10) + "," + px(drift_y(0, top, scale));
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i].notes == 0) {
            continue;
        }
        const std::int64_t x = x_of((std::uint64_t{i} << shift) + (std::uint64_t{1} << shift) / 2, 0, span);
        if (bins[i].drift_low != bins[i].drift_high) {
            Piece piece;
            piece << 'M';
            piece.px(x) << ',';
            piece.px(drift_y(bins[i].drift_high, top, scale)) << 'V';
            piece.px(drift_y(bins[i].drift_low, top, scale));
            piece.append_to(ranges);
        }
        add_point(points, x, drift_y(bins[i].drift_last, top, scale));
    }
    add_point(points, x_of(lane.length, 0, span), drift_y(lane.figures.drift_end, top, scale));
    if (!ranges.empty()) {
        out += "<path d=\"" + ranges + "\" class=\"rg\"/>\n";
    }
    out += "<polyline points=\"" + points + "\" class=\"dr\"/>\n";
    if (lane.drift_high.drift > 0) {
        drift_label(out, song.words, lane.drift_high, span, top, scale, -30);
    }
    if (lane.drift_low.drift < 0) {
        drift_label(out, song.words, lane.drift_low, span, top, scale, 110);
    }
}

struct RollFrame {
    std::uint64_t start = 0;
    std::uint64_t span = 1;
    std::int64_t top = 0;
    std::uint8_t low_key = 0;
    std::uint8_t high_key = 0;
    std::int64_t row = 0;  // tenths of a pixel per key
};

RollFrame roll_frame(const Lane& lane, std::int64_t top) {
    RollFrame frame;
    frame.top = top;
    frame.start = lane.detail_start;
    std::uint64_t end = lane.detail_cut ? lane.detail_start : std::max(lane.detail_end, lane.detail_start);
    frame.low_key = 127;
    for (const DetailNote& note : lane.detail) {
        end = std::max({end, note.original_time + note.original_gate, note.changed_time + note.changed_gate});
        frame.low_key = std::min(frame.low_key, note.key);
        frame.high_key = std::max(frame.high_key, note.key);
    }
    frame.span = std::max<std::uint64_t>(end - frame.start, 1);
    const std::int64_t rows = frame.high_key >= frame.low_key ? frame.high_key - frame.low_key + 1 : 1;
    frame.row = std::min<std::int64_t>(MAX_KEY_ROW * 10, ROLL_HEIGHT * 10 / rows);
    return frame;
}

std::int64_t key_y(const RollFrame& frame, std::uint8_t key) {
    return frame.top + (frame.high_key - key) * frame.row;
}

// A note from time over gate ticks: at least a pixel wide.
std::pair<std::int64_t, std::int64_t> note_extent(const RollFrame& frame, std::uint64_t time, std::uint32_t gate) {
    const std::int64_t x = x_of(time, frame.start, frame.span);
    const std::int64_t x_end = x_of(time + gate, frame.start, frame.span);
    return {x, std::max<std::int64_t>(x_end - x, 10)};
}

void roll_notes(std::string& out, const Lane& lane, const RollFrame& frame, std::int64_t velocity_scale) {
    std::string outlines;
    for (const DetailNote& note : lane.detail) {
        const auto [x, width] = note_extent(frame, note.original_time, note.original_gate);
        add_box(outlines, x, key_y(frame, note.key), width, frame.row);
    }
    out += "<path d=\"" + outlines + "\" class=\"o\"/>\n";
    out += "<g class=\"n\" id=\"changed-notes-" + number(lane.figures.track) + "\">\n";
    for (const DetailNote& note : lane.detail) {
        if (note.changed) {
            const auto [x, width] = note_extent(frame, note.changed_time, note.changed_gate);
            rect(out, x, key_y(frame, note.key), width, frame.row, CLASS_NAMES[static_cast<std::size_t>(velocity_class(note.velocity_change, velocity_scale))]);
        }
    }
    out += "</g>\n";
}

// The piano roll of the chosen measures: original notes as outlines, changed
// notes filled at their changed time and length.
// The caption of the detailed view in the left margin: "小節 A–B" on one
// line where it fits, else "小節" above the range, the range itself in two
// lines ("A–", "B") where it does not fit on one; a line still too wide is
// drawn pressed to the margin's width.
void roll_caption(std::string& out, const Words& words, const MeasureRange& range, std::int64_t top) {
    const std::int64_t room = LEFT * 10 - 160 - LABEL_GAP;
    const std::string first = number(range.first) + "–";
    std::vector<std::string> lines{word(words, SVG_MEASURE) + first + number(range.last)};
    if (text_width(lines[0], LABEL_FONT) > room) {
        lines = {word(words, SVG_MEASURE_WORD), first + number(range.last)};
        if (text_width(lines[1], LABEL_FONT) > room) {
            lines = {word(words, SVG_MEASURE_WORD), first, number(range.last)};
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Piece piece;
        piece << "<text x=\"";
        piece.px(160) << "\" y=\"";
        piece.px(top + 160 + static_cast<std::int64_t>(i) * 120) << "\" class=\"l\"";
        if (text_width(lines[i], LABEL_FONT) > room) {
            piece << " textLength=\"";
            piece.px(room) << "\" lengthAdjust=\"spacingAndGlyphs\"";
        }
        piece << '>' << lines[i] << "</text>\n";
        piece.append_to(out);
    }
}

// The measure lines of the detailed view and their labels; what the lane
// did not keep of them, it says.
void roll_measures(std::string& out, const Words& words, const Lane& lane, const RollFrame& frame) {
    std::string marks;
    std::int64_t measure = lane.detail_measures.first;
    out += "<g id=\"roll-measures-" + number(lane.figures.track) + "\">\n";
    LabelRow labels(out, frame.top - 20);
    const auto mark = [&](std::uint64_t time) {
        const std::int64_t x = x_of(time, frame.start, frame.span);
        add_stroke(marks, x, frame.top, ROLL_HEIGHT * 10);
        labels.place(x, number(measure++));
    };
    const std::uint64_t end = frame.start + frame.span;
    mark(frame.start);
    for (const std::uint64_t start : lane.detail_measure_starts) {
        if (start <= end) {
            mark(start);
        }
    }
    out += "</g>\n<path d=\"" + marks + "\" class=\"m\"/>\n";
    if (lane.detail_lines_cut && lane.detail_lines_cut_at <= end) {
        text(out, LEFT * 10, frame.top + ROLL_HEIGHT * 10 + 110, word(words, SVG_LINES_CUT), "l");
    }
}

void piano_roll(std::string& out, const Words& words, const Lane& lane, const SongPicture& picture, std::int64_t top) {
    roll_caption(out, words, lane.detail_measures, top);
    rect(out, LEFT * 10, top, PLOT * 10, ROLL_HEIGHT * 10, "fr");
    if (!lane.detail_reached || lane.detail.empty()) {
        text(out, (LEFT + PLOT / 2) * 10, top + ROLL_HEIGHT * 5, word(words, SVG_NO_NOTES), "l", "middle");
        return;
    }
    const RollFrame frame = roll_frame(lane, top);
    roll_measures(out, words, lane, frame);
    roll_notes(out, lane, frame, picture.velocity_scale);
    if (lane.detail_cut) {
        text(out, (LEFT + PLOT) * 10, top + ROLL_HEIGHT * 10 + 110, word(words, SVG_CUT), "l", "end");
    }
}

void lane_block(std::string& out, const Words& words, const Lane& lane, const SongPicture& picture, std::int64_t top) {
    text(out, 160, top + LANE_TITLE * 10,
         "<tspan class=\"h\">" + word(words, SVG_TRACK) + number(lane.figures.track) + "</tspan>" +
             word(words, SVG_TRACK_GAP) + figures_text(words, lane.figures, true));
    const std::uint64_t span = std::max<std::uint64_t>(picture.length, 1);
    const SongBins song{words, picture, span, shift_for(span), bins_at_shift(lane, shift_for(span))};
    overview(out, lane, song, top + OVERVIEW_TOP * 10);
    drift_plot(out, lane, song, top + DRIFT_TOP * 10);
    piano_roll(out, words, lane, picture, top + ROLL_TOP * 10);
}

// One UTF-8 character's length at text[i], or 0 when the bytes there are not
// one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte < 0xE0 ? 2 : byte >= 0xE0 && byte < 0xF0 ? 3
                                                                             : byte >= 0xF0 && byte < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    const bool overlong = (byte == 0xE0 && second < 0xA0) || (byte == 0xF0 && second < 0x90);
    const bool out_of_range = (byte == 0xED && second >= 0xA0) || (byte == 0xF4 && second >= 0x90);
    return overlong || out_of_range ? 0 : length;
}

// U+FFFE and U+FFFF: the code points above U+001F that XML 1.0 does not
// allow and UTF-8 can carry (the surrogates are not UTF-8).
bool xml_noncharacter(std::string_view character) {
    return character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF";
}

}  // namespace

std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = utf8_length(text, i);
        if (length == 0 || (length == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t')) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        if (xml_noncharacter(text.substr(i, length))) {
            out += "\xEF\xBF\xBD";
            i += length;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string svg(const SongPicture& picture, const SongFigures& figures, const PictureTitle& title, Language language) {
    const Words& words = text::text_set(language, ConsoleCharset::utf8);
    const auto lanes = static_cast<std::int64_t>(picture.lanes.size());
    const std::int64_t height = HEADER + std::max<std::int64_t>(lanes, 1) * LANE + FOOTER;
    std::string out;
    out.reserve(16384 + picture.lanes.size() * 49152);  // about what a lane of a full track takes
    document_start(out, height);
    title_block(out, words, figures, title, picture.velocity_scale);
    if (picture.lanes.empty()) {
        text(out, 160, (HEADER + 30) * 10, word(words, SVG_NO_CHANGES), "h");
    }
    for (std::int64_t i = 0; i < lanes; ++i) {
        lane_block(out, words, picture.lanes[static_cast<std::size_t>(i)], picture, (HEADER + i * LANE) * 10);
    }
    if (picture.lanes_left_out != 0) {
        text(out, 160, (height - 12) * 10,
             word(words, SVG_LEFT_OUT_BEFORE) + number(static_cast<std::int64_t>(picture.lanes_left_out)) +
                 word(words, SVG_LEFT_OUT_AFTER),
             "h");
    }
    return out + "</svg>\n";
}

}  // namespace swaygen::view
