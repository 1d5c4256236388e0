#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "run/run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return swaygen::run(args, std::cin, std::cout, [] { return std::time(nullptr); });
}
