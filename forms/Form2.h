// The release notes window: one list of dated changes, shown (not modally) by "Rev. History".
#pragma once

#include <QDialog>

class QTreeWidget;

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* owner = nullptr);

    QTreeWidget* ListView1 = nullptr;
};
