// A second main window layout that the program creates and never shows.
// Created by the program entry with the other windows; its controls join it with its tool.
#pragma once

#include <QWidget>

class TFormMainV2 : public QWidget {
public:
    explicit TFormMainV2(QWidget* owner = nullptr) : QWidget(owner) { setObjectName("FormMainV2"); }
};
