#pragma once
// The heat map of a two-input sweep: net profit by the two values, drawn with QPainter on an
// image (Qt GUI, like the equity picture).

#include <QByteArray>
#include <QImage>

#include <vector>

#include "formula/Sweep.h"

namespace corvane {

// One cell per combination: the first input across, the second down; green for profit, red
// for loss (stronger the further from zero), grey for a combination without figures. Labels
// only when a QGuiApplication exists. Needs two inputs; a blank image otherwise.
QImage DrawSweepHeatMap(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                        int width = 900, int height = 600);

// The same picture as PNG bytes (empty when encoding fails).
QByteArray SweepHeatMapPng(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                           int width = 900, int height = 600);

}  // namespace corvane
