// Today's command-line conventions, shared by the programs that follow them:
// long options as "--name value" or "--name=value", "--" ending the options,
// every other argument (a lone "-" too) an operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace swaygen::platform {

// arg is the option "--name", with or without "=value".
inline bool names_option(std::string_view arg, std::string_view name) {
    return arg.substr(0, name.size()) == name && (arg.size() == name.size() || arg[name.size()] == '=');
}

// The value of an option that takes one: "--name=value", or "--name" and the
// next argument. Moves i past what it used; nullopt when there is no value.
inline std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i,
                                               std::string_view name) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        return arg.substr(name.size() + 1);
    }
    if (i + 1 >= args.size()) {
        return std::nullopt;
    }
    return args[++i];
}

// A number of decimal digits only, at most max_digits of them.
inline std::optional<std::uint64_t> read_decimal(std::string_view digits, std::size_t max_digits) {
    if (digits.empty() || digits.size() > max_digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Splits args into operands and options, handing each option to
// read_option(args, i), which may move i past its value and returns a
// finished result (a problem, --help) or nullopt with the option taken. The
// first finished result ends the walk and is returned.
template <class Result, class ReadOption>
std::optional<Result> split_arguments(const std::vector<std::string>& args, std::vector<std::string>& operands,
                                      ReadOption read_option) {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (std::optional<Result> done = read_option(args, i)) {
            return done;
        }
    }
    return std::nullopt;
}

}  // namespace swaygen::platform
