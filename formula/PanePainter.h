#pragma once
// Paints one chart pane from its formula engine: frame, title line with legend values, price
// axis, date axis, the K-line, every command of the engine's drawing list, the cross-hair and
// the user's drawing objects. Also the helpers for gradient bars, boxes, axis label formats
// and line attributes. Colours of the engine are 0x00BBGGRR values.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>

class QPainter;

namespace corvane {

class TGS;

// Converts an engine colour (0x00BBGGRR) to a Qt colour, and back.
inline QColor BgrColor(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
inline std::uint32_t ToBgr(const QColor& c) {
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) |
           (std::uint32_t(c.blue()) << 16);
}

// The system button face, used behind value labels.
constexpr std::uint32_t kButtonFace = 0xF0F0F0;

// The pen, brush and font state of one paint, in the manner of a window canvas.
struct TPaneCanvas;

class TPanePainter {
public:
    // Paints the pane of the engine into the bitmap (already filled with the background).
    // cursorY: -1 no cursor in this pane, -2 cursorX is a bar index (keyboard cursor), else
    // the cursor's row; cursorX: the cursor's column, or a bar index with -2.
    static void DrawPane(TGS& gs, QImage& bitmap, std::uint32_t background, const QFont& font,
                         int firstBar, int cursorY, int cursorX, double barWidth);

    // Fills the whole bitmap with a gradient from colour 1 to colour 2: style 0 plain, 1 left
    // to right, 2 right to left, 3 top to bottom, 4 bottom to top, 5 to 8 diagonal from the
    // top-left, bottom-left, top-right and bottom-right corner, 9 from the edge to the centre.
    static void GradientFill(QImage& bitmap, std::uint32_t colour1, std::uint32_t colour2,
                             int style);

    // The label format (printf style) and divisor for values of that size shown in width
    // characters.
    static QString LabelFormat(int width, double value, int& divisor);
};

}  // namespace corvane
