// The entry point: prepares the process, hands the arguments and the real
// console to the run, and reports a console that could not be written.
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/run.h"
#include "machinery/speedplan.h"
#include "platform/cleanup.h"
#include "platform/cmdline.h"
#include "platform/console.h"
#include "platform/consoleout.h"
#include "platform/ioerror.h"

int main(int argc, char** argv) {
    drombix::prepareprocess();
    drombix::tuneheap();
    // Every message goes through this one stream, which buffers the trace
    // lines of big runs and keeps the error of a console gone away.
    static drombix::ConsoleOut out;
    static drombix::ErrorOut err;
    const std::vector<std::string> args = drombix::commandwords(argc, argv);
    drombix::Console con{out, err, drombix::clrscr, drombix::getch, drombix::stdoutisterminal(),
                         drombix::stderristerminal()};
    int status = drombix::run(args, con);
    out.flush();
    if (out.error() != 0) {
        // Every file is finished by now; the run still did not reach its user.
        err << drombix::stderrline(drombix::consoleerror(out.error()));
        status = 1;
    }
    return status;
}
