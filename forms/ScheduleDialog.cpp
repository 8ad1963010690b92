/*
 * Lays out a fixed-size dialog with a date picker, an hours-and-minutes time picker, a note and
 * two buttons wired to accept and reject. SetStart loads both pickers from one date-time and Start
 * joins them back.
 */
#include "forms/ScheduleDialog.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

namespace {
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 180;
} // namespace

TScheduleDialog::TScheduleDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Schedule recording - PC local time");
    // A fixed size, because every control sits at an absolute position inside the 440 by 180 area.
    setFixedSize(kClientWidth, kClientHeight);
    lblStart = new QLabel("Start date and time (PC LOCAL TIME, hours and minutes)", this);
    lblStart->setGeometry(16, 12, 400, 20);
    dtpDate = new QDateEdit(this);
    dtpDate->setDisplayFormat("yyyy-MM-dd");
    dtpDate->setCalendarPopup(true);
    dtpDate->setGeometry(16, 40, 220, 26);
    dtpTime = new QTimeEdit(this);
    // The HH:mm format only hides seconds; a time set through SetStart can still carry them, and
    // Start drops them.
    dtpTime->setDisplayFormat("HH:mm");
    dtpTime->setGeometry(252, 40, 170, 26);
    lblNote =
        new QLabel("Keep the PC awake and this program open. Device startup adds a short delay; a start "
                   "missed by over 5 s is cancelled.",
                   this);
    lblNote->setWordWrap(true);
    lblNote->setGeometry(16, 80, 405, 36);
    btnOk = new QPushButton("Schedule", this);
    btnOk->setGeometry(190, 132, 110, 30);
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setGeometry(310, 132, 110, 30);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TScheduleDialog::SetStart(const QDateTime& start) {
    dtpDate->setDate(start.date());
    dtpTime->setTime(start.time());
}

QDateTime TScheduleDialog::Start() const {
    const QTime time = dtpTime->time();
    // Example: a picked time of 14:30 that still holds 25 seconds from SetStart comes back as
    // 14:30:00 on the picked day.
    return QDateTime(dtpDate->date(), QTime(time.hour(), time.minute()));
}
