/*
 * Resets a table to the grid form the pages use. Both headers are hidden, and row 0 gets one bold
 * title cell per column.
 */
#include "forms/StringGrid.h"

#include <QFont>
#include <QHeaderView>
#include <QTableWidget>

void ResetStringGrid(QTableWidget* grid, std::span<const GridColumn> columns, int rowCount) {
    grid->clearContents();
    grid->setColumnCount(static_cast<int>(columns.size()));
    grid->setRowCount(rowCount);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    QFont titleFont = grid->font();
    titleFont.setBold(true);
    for (int column = 0; column < grid->columnCount(); ++column) {
        auto* title = new QTableWidgetItem(QString::fromUtf8(columns[column].title));
        title->setFont(titleFont);
        // With only the enabled flag, the title cells can be neither selected nor edited.
        title->setFlags(Qt::ItemIsEnabled);
        grid->setItem(0, column, title);
        grid->setColumnWidth(column, columns[column].width);
    }
}
