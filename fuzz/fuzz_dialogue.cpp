// Fuzz target: the dialogue. The input's first byte chooses the console
// (console_choice.h); the rest is the standard input text of a run without
// arguments, whose texts come in the console's character set. The run happens
// in a private folder holding a few songs; the first two answers (the names)
// are kept inside it.
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fuzz_support.h"
#include "run/console_text.h"
#include "run/value_list.h"

namespace swaygen::fuzz {
namespace {

// The answers as the dialogue reads them: one per line, carriage returns
// dropped, empty once the input has ended.
std::vector<std::string> answers(const std::string& input) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        std::string line = input.substr(start, end - start);
        std::erase(line, '\r');
        lines.push_back(line);
        start = end + 1;
    }
    lines.resize(text::QUESTION_COUNT);
    return lines;
}

// Replaces every "/" of the first two lines, which become the file names.
std::string with_local_names(std::string input) {
    std::size_t line_ends = 0;
    for (char& c : input) {
        if (c == '\n' && ++line_ends == 2) {
            break;
        }
        if (c == '/') {
            c = '_';
        }
    }
    return input;
}

void check_run(const std::string& input, const FuzzConsole& console) {
    const std::vector<std::string> lines = answers(input);
    const RunResult result = run_in_process({}, input, 1, environment_of(console));
    check(result.status == 0 || result.status == 255, "the dialogue ended with a status other than 0 or 255");

    const ConsoleCharset charset = console.charset;
    std::string questions(shown(text::banner(), charset));
    for (int q = 1; q <= 8; ++q) {
        questions += shown(text::prompt(q), charset);
    }
    const std::int16_t positions = read_number(lines[7]);
    if (positions == 1 || positions == 2) {
        questions += shown(text::prompt(9), charset);
    }
    for (int q = 10; q <= 12; ++q) {
        questions += shown(text::prompt(q), charset);
    }
    check(result.out.starts_with(questions), "the banner and the questions did not come first, in order");
    const std::string input_name = completed_name(lines[0]);
    const std::string output_name = completed_name(lines[1]);
    check_fixtures(input_name, output_name);
    if (result.status == 255) {
        check(ends_with_fatal(result.out, {input_name, output_name, ""}, charset),
              "a failure without a fatal message");
    }
}

}  // namespace
}  // namespace swaygen::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    swaygen::fuzz::make_private_folder("dialogue");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swaygen::fuzz;
    const InPrivateFolder inside;
    lay_out_fixtures();
    const std::uint8_t console_byte = size > 0 ? data[0] : 0;
    const std::size_t start = size > 0 ? 1 : 0;
    check_run(with_local_names(std::string(reinterpret_cast<const char*>(data) + start, size - start)),
              console_from(console_byte));
    return 0;
}
