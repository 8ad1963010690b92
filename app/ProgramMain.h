// The program entry: the GUI application, the six windows in their order and the message loop.
#pragma once

// Runs until the main window closes. 0 after a normal end; 1 when start-up failed with an
// exception, which has been shown to the user.
int ProgramMain(int& argc, char** argv);
