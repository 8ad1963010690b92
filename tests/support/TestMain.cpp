// The main of every test binary: a QApplication on the offscreen platform when no display is set
// (ctest discovery runs the binaries without the test environment), the scripted dialogs installed
// as the default so that an unexpected message box fails the test instead of waiting for a click.
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Allocations that the system libraries keep for the life of the process, and the path glibc keeps of
// each locale it loaded from LOCPATH: not leaks of ours. Built in, so every way of starting a test
// binary (ctest, by hand, as its own child) gets them.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libQt6Gui\n"
           "leak:__argz_add_sep\n";
}

namespace {

void PrepareHeadlessEnvironment() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!std::getenv("QT_QPA_PLATFORM") && (!display || !*display) && (!wayland || !*wayland))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The C library's de_DE as the test build compiled it (empty when it could not): set before
    // any thread exists, since setenv is not safe beside a running getenv.
    const char* builtLocales = TESSORAL_TEST_LOCALES;
    if (*builtLocales && !std::getenv("LOCPATH") && access(builtLocales, R_OK) == 0)
        setenv("LOCPATH", builtLocales, 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt insists on a private runtime folder; root has none in a container.
        std::string folder = QDir::tempPath().toStdString() + "/tessoral-runtime-" + std::to_string(getuid());
        mkdir(folder.c_str(), 0700);
        chmod(folder.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareHeadlessEnvironment();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tessoral_test::ScriptedDialogs dialogs;
    platform::InstallDialogs(&dialogs);
    ::testing::UnitTest::GetInstance()->listeners().Append(new tessoral_test::ScriptedDialogsCheck(dialogs));
    int result = RUN_ALL_TESTS();
    platform::InstallDialogs(nullptr);
    return result;
}
