/*
 * Checks that ProgramWindows::Create builds all six entry windows hidden and wires form1's release
 * notes window to form2. Two clicks on the revision history button must show that same form2 and
 * must not create another TForm2 under form1. StartupComplete tracks the main window's start-up
 * and shutdown around the scope.
 */
#include "app/ProgramWindows.h"

#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Spectruminspector.h"
#include "filterbank/Waterfalltest.h"
#include "forms/Form2.h"
#include "forms/FormMainV2.h"
#include "tests/forms/MainWindowFixture.h"

#include <QPushButton>
#include <QTest>

using namespace tessoral_test;

TEST_F(MainWindowTest, TheEntrysWindowsStartHiddenAndShareOneReleaseNotesWindow) {
    WriteCatalogue(ValidCatalogueText());
    {
        ProgramWindows windows;
        windows.Create();
        // The main window ran its start-up as it was created.
        EXPECT_TRUE(StartupComplete);
        const QWidget* all[] = {
            windows.form1.get(),         windows.formMainV2.get(),        windows.filterbankReaderTest.get(),
            windows.waterfallTest.get(), windows.spectrumInspector.get(), windows.form2.get()};
        // ASSERT_NE ends the test at a null window before isVisible would dereference it; the
        // object name tells which window failed.
        for (const QWidget* window : all) {
            ASSERT_NE(window, nullptr);
            EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
        }
        EXPECT_EQ(windows.form1->ReleaseNotesWindow, windows.form2.get());

        // The second click checks that an already open release notes window is reused, not
        // replaced by a new one.
        QTest::mouseClick(windows.form1->BtnRevHistory, Qt::LeftButton);
        QTest::mouseClick(windows.form1->BtnRevHistory, Qt::LeftButton);
        EXPECT_TRUE(windows.form2->isVisible());
        EXPECT_EQ(windows.form1->ReleaseNotesWindow, windows.form2.get());
        EXPECT_TRUE(windows.form1->findChildren<TForm2*>().isEmpty());
        EXPECT_FALSE(windows.formMainV2->isVisible());
    }
    // The main window went last, through its shutdown.
    EXPECT_FALSE(StartupComplete);
}
