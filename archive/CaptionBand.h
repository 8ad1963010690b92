// The caption band under a page image: a white strip with a silver line on its first row and one
// line of text naming the program, the page, the source, the DM, the bins and the file.
#pragma once

#include <string>

class QImage;

inline constexpr int kCaptionBandRows = 28;

// Fills the bitmap white from `row` to its bottom, draws the silver line along `row` and writes the
// text in black at (8, row + 6) without a background. Draws nothing without a bitmap or when the row
// lies outside it.
void DrawCaptionBand(QImage* bitmap, int row, const std::string& text);
