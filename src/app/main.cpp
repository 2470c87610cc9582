// Program entry. The program takes no arguments and has no options.
#include "app/program.h"
#include "data/firebird/fb.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int status = app::runProgram(argc, argv);
    // Every file is written and every connection closed by now. A thread left
    // stuck on a dead link inside the client library must not meet the
    // library's own end: the process ends here, without running it.
    if (fb::callsAbandoned() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
