// The checker window of CHECK .FIL: picks a filterbank file, runs the filterbank checker and shows its
// report; a file without errors becomes the current analysis file. Created and shown modally by the
// main window's handler.
#pragma once

#include "forms/InspectionForms.h"

#include <QDialog>

class TFormFilterbankReaderTest : public QDialog, public TFormFilterbankReaderTestLayout {
public:
    explicit TFormFilterbankReaderTest(QWidget* owner = nullptr);

    // False when the user cancels the file dialog; true once a file was checked, whatever the verdict.
    bool OpenAndCheck();
};
