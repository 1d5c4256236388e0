#include <gtest/gtest.h>

#include "run/value_list.h"

namespace swaygen {
namespace {

TEST(ReadNumber, FollowsTheOneRule) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"", 0},      {"x", 0},       {"12", 12},      {"  \t-7", -7},   {"+5", 5},
        {"- 5", 0},   {"48abc", 48},  {"32767", 32767}, {"40000", -25536}, {"65536", 0},
        {"-32768", -32768}, {"1 2", 1}, {" 9", 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_number(c.text), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace swaygen
