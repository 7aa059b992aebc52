// The program as built, but with every list read back from the cleaned
// text file: the end-to-end tests run it beside the real program and
// compare the two byte for byte. Its console is the program's own.
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/run.h"
#include "machinery/speedplan.h"
#include "support/testplan.h"
#include "platform/cleanup.h"
#include "platform/cmdline.h"
#include "platform/console.h"
#include "platform/consoleout.h"
#include "platform/ioerror.h"

int main(int argc, char** argv) {
    drombix::prepareprocess();
    drombix::tuneheap();
    static drombix::ConsoleOut out;
    static drombix::ErrorOut err;
    const std::vector<std::string> args = drombix::commandwords(argc, argv);
    drombix::Console con{out, err, drombix::clrscr, drombix::getch, drombix::stdoutisterminal(),
                         drombix::stderristerminal()};
    drombix::test::readback = true;
    int status = drombix::run(args, con);
    out.flush();
    if (out.error() != 0) {
        err << drombix::stderrline(drombix::consoleerror(out.error()));
        status = 1;
    }
    return status;
}
