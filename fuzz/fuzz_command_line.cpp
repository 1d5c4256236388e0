// Fuzz target: the command line and the environment. The input is fields
// separated by NUL bytes: the values of SWAYGEN_SEED and SWAYGEN_CHARSET
// (empty counts as unset), then the argument list. The run goes through the
// entry, on pipes, in a private folder holding a few songs; the two name
// arguments are kept inside it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fuzz_support.h"
#include "platform/ascii.h"
#include "run/console_text.h"

namespace swaygen::fuzz {
namespace {

constexpr std::size_t MAX_ARGS = 16;

bool is_option(const std::string& arg) {
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-');
}

// Whether the tool must answer the argument list with its usage text.
bool usage_expected(const std::vector<std::string>& args) {
    const std::size_t count = args.size();
    if (count == 0) {
        return false;  // the dialogue
    }
    if (count < 3) {
        return true;
    }
    for (std::size_t i = count - 3; i < count; ++i) {
        if (is_option(args[i])) {
            return true;
        }
    }
    for (std::size_t i = 0; i + 3 < count; ++i) {
        const std::string& arg = args[i];
        if (!is_option(arg) || arg.size() < 2 || std::string_view("NnMmTtPpSsVv").find(arg[1]) == std::string::npos) {
            return true;
        }
    }
    return false;
}

// The argument list after the variables: arguments separated by NUL bytes,
// none at all when nothing follows the variables.
std::vector<std::string> split_arguments(std::string_view rest) {
    std::vector<std::string> args;
    if (rest.empty()) {
        return args;
    }
    std::string current;
    for (const char c : rest) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
            if (args.size() == MAX_ARGS) {
                return args;
            }
        } else {
            current += c;
        }
    }
    args.push_back(current);
    return args;
}

struct Input {
    std::string seed;     // SWAYGEN_SEED's value
    std::string charset;  // SWAYGEN_CHARSET's value
    std::vector<std::string> args;
};

Input split_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    Input input;
    std::size_t at = 0;
    for (std::string* value : {&input.seed, &input.charset}) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        *value = std::string(all.substr(at, end - at));
        at = std::min(end + 1, all.size());
    }
    input.args = split_arguments(all.substr(at));
    return input;
}

// The set a SWAYGEN_CHARSET value names, worked out here; nullopt when the
// value is not accepted.
std::optional<ConsoleCharset> named_charset(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), fold_upper);
    constexpr std::array<std::string_view, 5> CP932 = {"CP932", "SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP-932"};
    if (std::find(CP932.begin(), CP932.end(), value) != CP932.end()) {
        return ConsoleCharset::cp932;
    }
    if (value == "UTF-8" || value == "UTF8") {
        return ConsoleCharset::utf8;
    }
    return std::nullopt;
}

// A SWAYGEN_SEED value the entry takes: decimal digits only, 0..65535.
bool accepted_seed(const std::string& value) {
    const std::size_t digits = value.find_first_not_of('0');
    const std::string_view significant = digits == std::string::npos ? "" : std::string_view(value).substr(digits);
    return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
           (significant.size() < 5 || (significant.size() == 5 && significant <= "65535"));
}

// A value the entry refuses ends the run before the banner: one line on
// standard error naming the variable (the character set first), in the set
// SWAYGEN_CHARSET names where it is accepted, nothing on standard output,
// status 1 and no file touched. True when the run was refused.
bool check_refusal(const Input& input, const StartResult& result) {
    const std::optional<ConsoleCharset> forced = named_charset(input.charset);
    const bool bad_charset = !input.charset.empty() && !forced;
    const bool bad_seed = !input.seed.empty() && !accepted_seed(input.seed);
    if (!bad_charset && !bad_seed) {
        check(result.err.empty(), "standard error got text from a run");
        return false;
    }
    const auto variable = bad_charset ? text::BadVariable::charset : text::BadVariable::seed;
    const ConsoleCharset error_charset = bad_charset ? ConsoleCharset::cp932 : forced.value_or(ConsoleCharset::cp932);
    check(result.status == 1, "a refused variable did not end the run with status 1");
    check(result.out.empty(), "a refused variable let text reach standard output");
    check(result.err == shown(text::bad_variable(variable), error_charset), "wrong line for a refused variable");
    check(std::count(result.err.begin(), result.err.end(), '\n') == 1 && result.err.ends_with("\n"),
          "a refused variable gave more or less than one line");
    check_only_fixtures();
    return true;
}

// The process's variables: the two from the input, every other one unset.
VariableLookup variables(const Input& given) {
    return [given](const char* name) -> std::optional<std::string> {
        const std::string_view wanted(name);
        if (wanted == "SWAYGEN_SEED" || wanted == "SWAYGEN_CHARSET") {
            return wanted == "SWAYGEN_SEED" ? given.seed : given.charset;
        }
        return std::nullopt;
    };
}

void check_run(const Input& given) {
    std::vector<std::string> args = given.args;
    const std::size_t count = args.size();
    if (count >= 3) {
        // Names that start with "/" or "-" only give the usage text and
        // reach no file, so they stay as they are.
        for (std::size_t i = count - 2; i < count; ++i) {
            if (!is_option(args[i])) {
                args[i] = local_name(args[i]);
            }
        }
    }
    const bool usage = usage_expected(args);
    const StartResult result = start_in_process(args, check_environment(variables(given), ConsoleFacts{}), 1);
    if (check_refusal(given, result)) {
        return;
    }
    const ConsoleCharset charset = named_charset(given.charset).value_or(ConsoleCharset::cp932);
    check(result.out.starts_with(shown(text::banner(), charset)), "the output does not begin with the banner");
    check(result.status == 0 || result.status == 1 || result.status == 255, "an undocumented status");
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
        // Asked for alone: the usage text (or the banner alone) with status 0.
        const std::string asked = args[0] == "--help" ? shown(text::usage(), charset) : "";
        check(result.status == 0, "--help or --version alone did not end with status 0");
        check(result.out == shown(text::banner(), charset) + asked, "wrong text for --help or --version");
        check_fixtures("", "");
        return;
    }
    check((result.status == 1) == usage, "the usage text came when it should not, or not when it should");
    if (usage) {
        check(result.out == shown(text::banner(), charset) + shown(text::usage(), charset), "wrong usage text");
        check_fixtures("", "");
        return;
    }
    if (count == 0) {
        return;  // the dialogue target covers this path
    }
    const std::string input = completed_name(args[count - 2]);
    const std::string output = completed_name(args[count - 1]);
    check_fixtures(input, output);
    if (result.status == 255) {
        check(ends_with_fatal(result.out, {input, output, ""}, charset), "a failure without a fatal message");
    } else {
        check(file_exists(output.c_str()), "a successful run left no output file");
    }
}

}  // namespace
}  // namespace swaygen::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    swaygen::fuzz::make_private_folder("command-line");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swaygen::fuzz;
    const InPrivateFolder inside;
    lay_out_fixtures();
    check_run(split_input(data, size));
    return 0;
}
