/*
 * Builds the release notes window. It is a two-column list without tree branch markers, filled
 * from a fixed table of date and change texts, one row per entry in table order.
 */
#include "forms/Form2.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {
constexpr int kClientWidth = 840;
constexpr int kClientHeight = 462;
constexpr int kDateColumnWidth = 110;
constexpr int kChangeColumnWidth = 800;

struct ReleaseNote {
    const char* date;
    const char* change;
};
// Each entry becomes one row in this order; the loop below reads the whole array, so adding an
// entry needs no other change.
constexpr ReleaseNote kReleaseNotes[] = {
    {"18 October 2026", "Release 1.0.0"},
    {"18 October 2026", "First release"},
};
} // namespace

TForm2::TForm2(QWidget* owner) : QDialog(owner) {
    setObjectName("Form2");
    setWindowTitle("Form2");
    setFont(QFont("DejaVu Sans", 8));
    resize(kClientWidth, kClientHeight);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    // 8 + 825 = 833 and 8 + 446 = 454, so the list fits inside the 840 by 462 client size set
    // above with a margin of 7 to 8 pixels.
    ListView1->setGeometry(8, 8, 825, 446);
    ListView1->setRootIsDecorated(false);
    ListView1->clear();
    ListView1->setColumnCount(2);
    // The date title carries trailing blanks, as it always has.
    ListView1->setHeaderLabels({"Date           ", "Change"});
    ListView1->setColumnWidth(0, kDateColumnWidth);
    ListView1->setColumnWidth(1, kChangeColumnWidth);
    // The Change header and each row's change cell are left aligned and vertically centred; the
    // date column keeps its default alignment.
    ListView1->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    for (const ReleaseNote& note : kReleaseNotes) {
        auto* row = new QTreeWidgetItem(ListView1, {note.date, note.change});
        row->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    }
}
