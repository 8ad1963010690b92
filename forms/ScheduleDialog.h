// The "Schedule recording - PC local time" dialog: a date picker, a time picker (hours and minutes)
// and the Schedule and Cancel buttons. The main window shows it from "Schedule recording..." and
// reads the picked start; it validates nothing itself.
#pragma once

#include <QDateTime>
#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

class TScheduleDialog : public QDialog {
public:
    explicit TScheduleDialog(QWidget* owner);

    void SetStart(const QDateTime& start);
    // The picked day plus the picked hours and minutes, seconds 0.
    QDateTime Start() const;

    QLabel* lblStart = nullptr;
    QDateEdit* dtpDate = nullptr;
    QTimeEdit* dtpTime = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};
