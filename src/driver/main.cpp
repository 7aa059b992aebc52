// The entry point: hands the arguments and the real console to the run.
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    // Every message goes through std::cout alone, so it need not keep in step
    // with C stdio; unsynchronised it buffers the trace lines of big runs.
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    drombix::Console con{std::cout, std::cerr, drombix::clrscr, drombix::getch, drombix::stdoutisterminal()};
    return drombix::run(args, con);
}
