// String grids as the pages use them: row 0 is a fixed title row inside the grid (the exports and
// the archive read it like any other row), data rows start at row 1.
#pragma once

#include <span>

class QTableWidget;

struct GridColumn {
    const char* title;
    int width; // pixels; 0 keeps a column filled but out of sight
};

// Empties every cell, sets the columns with their titles and widths and `rowCount` rows in all.
void ResetStringGrid(QTableWidget* grid, std::span<const GridColumn> columns, int rowCount);
