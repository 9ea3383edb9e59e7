#pragma once
// The heat map of a two-input sweep: net profit by the two values, drawn with QPainter on an
// image (Qt GUI, like the equity picture).

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <array>
#include <vector>

#include "formula/Sweep.h"

namespace corvane {

// The words of the picture (a window passes them in the screen's language) and how its
// amounts are written.
struct SweepHeatMapTexts {
    QString title = QStringLiteral("Net profit by %1 and %2");          // the two inputs
    QString best = QStringLiteral("Best (framed): %1, net profit %2");  // values, amount
    FigureFormat format;
};

// Where the cells of a drawn heat map are, to find the combination under a point.
struct SweepHeatMapGrid {
    QRectF plot;              // the cells' area; empty when nothing was drawn
    std::vector<int> across;  // the first input's values, left to right
    std::vector<int> down;    // the second input's values, top to bottom

    // The cell of a combination; an empty rectangle when its values are not on the grid.
    QRectF Cell(int acrossValue, int downValue) const;
    // The combination under a point; false off the cells.
    bool ValuesAt(QPointF point, std::array<int, 2>& values) const;
};

// One cell per combination: the first input across, the second down, both axes named with
// their inputs and values; green for profit, red for loss (stronger the further from zero),
// grey for a combination without figures; the combination of the largest net profit framed.
// Beside it, the colour scale from the smallest to the largest net profit, its ends
// labelled. Labels only when a QGuiApplication exists. Needs two inputs; a blank image
// otherwise. grid, when given, receives where the cells are.
QImage DrawSweepHeatMap(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                        int width = 900, int height = 600, const SweepHeatMapTexts& texts = {},
                        SweepHeatMapGrid* grid = nullptr);

// The row of the largest net profit (the first of equals); -1 when no row has one.
int BestSweepRow(const std::vector<SweepRow>& rows);

// The same picture as PNG bytes (empty when encoding fails).
QByteArray SweepHeatMapPng(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                           int width = 900, int height = 600);

}  // namespace corvane
