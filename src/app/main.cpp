// Program entry. The program takes no arguments and has no options.
#include "app/program.h"

int main(int argc, char** argv) {
    return app::runProgram(argc, argv);
}
