// The program as built, but with every list read back from the cleaned
// text file: the end-to-end tests run it beside the real program and
// compare the two byte for byte.
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    drombix::Console con{std::cout, std::cerr, drombix::clrscr, drombix::getch, drombix::stdoutisterminal()};
    return drombix::run(args, con, drombix::ListSource::readback);
}
