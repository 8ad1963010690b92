// The executable: the main window unit's process-wide objects around the program entry.
#include "app/MainWindowGlobals.h"
#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    InitMainWindowGlobals();
    int result = ProgramMain(argc, argv);
    DoneMainWindowGlobals();
    return result;
}
