// Fuzz target: the command line. The input is an argument list, arguments
// separated by NUL bytes. The run happens in a private folder holding a few
// songs; the two name arguments are kept inside it.
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fuzz_support.h"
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

std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    if (size == 0) {
        return args;
    }
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
            if (args.size() == MAX_ARGS) {
                return args;
            }
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    return args;
}

void check_run(std::vector<std::string> args) {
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
    const RunResult result = run_in_process(args, "", 1);
    check(result.out.starts_with(piped(text::banner())), "the output does not begin with the banner");
    check(result.status == 0 || result.status == 1 || result.status == 255, "an undocumented status");
    check((result.status == 1) == usage, "the usage text came when it should not, or not when it should");
    if (usage) {
        check(result.out == piped(text::banner()) + piped(text::usage()), "wrong usage text");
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
        check(ends_with_fatal(result.out, {input, output, ""}), "a failure without a fatal message");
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
    check_run(split_arguments(data, size));
    return 0;
}
