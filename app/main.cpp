// Program entry: the GUI application, the dialog service and the main window.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::InstallDialogs(&platform::QtDialogsInstance());
    QMainWindow window;
    window.setWindowTitle("Tessoral");
    window.resize(1024, 720);
    window.show();
    return application.exec();
}
