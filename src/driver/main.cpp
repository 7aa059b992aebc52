// The entry point: hands the arguments and the real console to the run.
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/cmdline.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    // Every message goes through std::cout alone, so it need not keep in step
    // with C stdio; unsynchronised it buffers the trace lines of big runs.
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args = drombix::commandwords(argc, argv);
    drombix::Console con{std::cout, std::cerr, drombix::clrscr, drombix::getch, drombix::stdoutisterminal()};
    return drombix::run(args, con);
}
