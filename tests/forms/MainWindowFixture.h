// A main window started in a temporary program folder, with temporary Documents and roaming
// folders, fresh process-wide objects and, unless a test says otherwise, a valid local catalogue.
#pragma once

#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "platform/KnownFolders.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCatalogue.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace tessoral_test {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitMainWindowGlobals();
        platform::SetDocumentsFolderForTesting(documents.Path());
        platform::SetRoamingAppDataFolderForTesting(roaming.Path());
    }

    void TearDown() override {
        window.reset();
        DoneMainWindowGlobals();
    }

    void WriteCatalogue(const std::string& text) { WriteFileBytes(LocalAtnfCatalogPath(), text); }

    // Creates the window and runs its start-up, as the program entry does.
    TForm1& Start() {
        window.reset();
        window = std::make_unique<TForm1>();
        window->FormCreate(window.get());
        return *window;
    }

    TForm1& StartWithCatalogue() {
        WriteCatalogue(ValidCatalogueText());
        return Start();
    }

    QStringList LogLines() const { return window->MemoLog1->toPlainText().split('\n'); }

    ProgramFolderScope program;
    TempFolder documents;
    TempFolder roaming;
    std::unique_ptr<TForm1> window;
};

} // namespace tessoral_test
