// The fixed pieces of the console texts, one set per console character set.
// Both sets come from the one source console_text_set.cpp, compiled twice
// (cmake/console_text_sets.cmake): by GCC with -fexec-charset=CP932 into
// CP932_TEXTS, and with UTF-8 as the execution character set into UTF8_TEXTS,
// so the compiler, not the tool, encodes the Shift_JIS text.
// console_text.cpp composes whole texts from them.
#pragma once

#include <array>
#include <string_view>

namespace swaygen::text {

inline constexpr int QUESTION_COUNT = 12;
inline constexpr int FATAL_MESSAGE_COUNT = 6;

struct TextSet {
    std::string_view banner;
    std::string_view usage;
    // The summary: its rule, and each label with the line end before it.
    std::string_view rule;
    std::string_view input_label;
    std::string_view output_label;
    std::string_view velocity_label;
    std::string_view step_label;
    std::string_view rate_label;
    std::string_view positions_label;
    std::string_view all_positions;
    std::string_view except_positions;
    std::string_view measures_label;
    std::string_view from_first;
    std::string_view range;
    std::string_view to_last;
    // The run.
    std::string_view track;
    std::string_view processing;
    std::string_view track_too_large;
    std::array<std::string_view, FATAL_MESSAGE_COUNT> fatal_messages;
    std::string_view colon;
    // The dialogue's questions 1..12.
    std::array<std::string_view, QUESTION_COUNT> prompts;
    // Standard error, for a variable whose value is not accepted.
    std::string_view bad_seed;
    std::string_view bad_charset;
};

extern const TextSet CP932_TEXTS;
extern const TextSet UTF8_TEXTS;

}  // namespace swaygen::text
