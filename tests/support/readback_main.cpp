// The program as built, but with every list read back from the cleaned
// text file: the end-to-end tests run it beside the real program and
// compare the two byte for byte.
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/cleanup.h"
#include "platform/cmdline.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    drombix::prepareprocess();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args = drombix::commandwords(argc, argv);
    drombix::Console con{std::cout, std::cerr, drombix::clrscr, drombix::getch, drombix::stdoutisterminal()};
    return drombix::run(args, con, drombix::ListSource::readback);
}
