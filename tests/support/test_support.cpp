#include "test_support.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <system_error>

#include "run/run.h"

namespace swaygen::testing {

RunResult run_in_process(const std::vector<std::string>& args, const std::string& input, long long clock_seconds) {
    std::istringstream in(input);
    std::ostringstream out;
    RunResult result;
    result.status = run(args, in, out, [clock_seconds] { return static_cast<std::time_t>(clock_seconds); });
    result.out = out.str();
    return result;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("swaygen-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

}  // namespace swaygen::testing
