// The whole program: the main window first, then the data module, then the
// message loop until the main window closes.
#pragma once

#include <functional>

namespace app {

class MainWindow;

// Runs the program and answers its exit code. `shown`, when given, is called
// once the main window is shown and its message loop runs (the start-up
// benchmark ends the program there); the program itself passes none.
int runProgram(int argc, char** argv, const std::function<void(MainWindow&)>& shown = {});

} // namespace app
