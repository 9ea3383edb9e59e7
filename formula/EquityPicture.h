#pragma once
// The equity curve of a signal test as a picture, drawn with QPainter on an image (no screen
// needed). Separate from the Qt-Core-only engine library because it needs Qt GUI.

#include <QByteArray>
#include <QImage>

class QPainter;

#include "formula/SignalTester.h"

namespace corvane {

// The words of the picture (a window passes them in the screen's language) and how its
// amounts are written.
struct EquityPictureTexts {
    QString title = QStringLiteral("Equity (net profit %1, max drawdown %2)");
    FigureFormat format;
};

// The equity at each close as a line over the bars, with the capital as a dashed level and
// the largest drawdown shaded. Labels are drawn only when a QGuiApplication exists (fonts
// need one); a title longer than the picture is drawn smaller rather than cut.
QImage DrawEquityPicture(const BarTable& bars, const BacktestResult& result, double capital,
                         int width = 900, int height = 360, const EquityPictureTexts& texts = {});

// The same picture as PNG bytes (empty when encoding fails).
QByteArray EquityPicturePng(const BarTable& bars, const BacktestResult& result, double capital,
                            int width = 900, int height = 360);

// Draws a line of text in a box: at the painter's font when it fits, otherwise smaller (down
// to 8 pixels), and only then shortened with an ellipsis.
void DrawFittedText(QPainter& painter, const QRectF& box, int flags, const QString& text);

}  // namespace corvane
