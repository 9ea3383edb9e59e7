#pragma once
// The equity curve of a signal test as a picture, drawn with QPainter on an image (no screen
// needed). Separate from the Qt-Core-only engine library because it needs Qt GUI.

#include <QByteArray>
#include <QImage>

#include "formula/SignalTester.h"

namespace corvane {

// The equity at each close as a line over the bars, with the capital as a dashed level and
// the largest drawdown shaded. Labels are drawn only when a QGuiApplication exists (fonts
// need one).
QImage DrawEquityPicture(const BarTable& bars, const BacktestResult& result, double capital,
                         int width = 900, int height = 360);

// The same picture as PNG bytes (empty when encoding fails).
QByteArray EquityPicturePng(const BarTable& bars, const BacktestResult& result, double capital,
                            int width = 900, int height = 360);

}  // namespace corvane
