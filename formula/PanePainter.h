#pragma once
// Paints one chart pane from its formula engine and the pane's view settings: frame, title line
// with legend values, price axis, date axis, the K-line, every command of the engine's drawing
// list, the cross-hair and the user's drawing objects. Also the helpers for gradient bars, boxes,
// axis label formats and line attributes. Colours of the engine are 0x00BBGGRR values.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "formula/DrawingGeometry.h"
#include "formula/PaneView.h"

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

// What a paint decided, kept so that the cross-hair can be drawn over the finished pane
// without painting it again.
struct TPaneLayout {
    struct Legend {
        QString name;  // the series whose value the title shows
        std::uint32_t colour = 0xFFFFFF;
    };
    bool ranged = false;  // false: only the title and panels were painted
    int W = 0, H = 0, top = 0, bottom = 0, left = 0, right = 0, R = 0, th = 0;
    double bw = 1;
    int first = 0, last = 0;
    double max = 0, min = 0, scale = 1, E = 1;
    int divisor = 1;
    QString format;
    std::uint32_t background = 0;
    QString title;
    int legendStart = 0;
    std::vector<Legend> legend;
    // For painting again only what a change of the newest bar touched: a hash of the drawn
    // series at the visible bars but the last, whether the commands allow it at all, the row
    // of the last close's line (-1 none) and the bars of the K-line's marked high and low.
    std::uint64_t history = 0;
    bool incremental = false;
    int closeRow = -1;
    QString closeText;            // the last close's label
    QStringList legendTexts;      // the legend as painted
    int legendEnd = 0;            // the column after the legend's last text
    std::vector<int> dateLabels;  // the bars whose dates the date axis shows
    int hiBar = -1, loBar = -1;
    // The price axis' labels as painted, top to bottom, the rows their values sit at and the
    // labels' height (a label's text starts 6 rows above its value's row); the rows of the
    // last close's tag on the axis (top, one past the bottom; equal when there is none).
    QStringList axisTexts;
    std::vector<int> axisRows;
    int axisLabelHeight = 0;
    int tagTop = 0, tagBottom = 0;
};

class TPanePainter {
public:
    // Paints the pane of the engine as the view shows it into the bitmap (already filled with the
    // background). cursorY: -1 no cursor in this pane, -2 cursorX is a bar index (keyboard cursor),
    // else the cursor's row; cursorX: the cursor's column, or a bar index with -2.
    static void DrawPane(TGS& gs, TPaneView& view, QImage& bitmap, std::uint32_t background,
                         const QFont& font, int firstBar, int cursorY, int cursorX, double barWidth,
                         TPaneLayout* layout = nullptr);

    // Paints the pane again after its bars changed, over the image painted before with that
    // layout (filled with the plain background colour). When only the newest visible bar
    // changed and the view, the value range and everything else drawn stayed, only the strip
    // of the newest bars, the title line and the rows of the last close are painted again;
    // otherwise the whole pane. Returns what was painted (pane coordinates).
    static QRegion UpdatePane(TGS& gs, TPaneView& view, QImage& bitmap, std::uint32_t background,
                              const QFont& font, int firstBar, double barWidth,
                              TPaneLayout& layout);

    // What a change of the newest bar paints again in a pane laid out so: the strip from the
    // centre of the bar before it to the plot's right edge, the title line with the legend,
    // and the rows of the last close's line and label (before and after the change; -1 for
    // none); without title, the title line stays.
    static QRegion NewestBarRegion(const TPaneLayout& layout, const std::vector<int>& closeRows,
                                   bool title = true);
    // The last close's tag at that row on the right axis, with the axis labels it leaves out
    // or shows again.
    static QRect CloseTagBox(const TPaneLayout& layout, int row);
    // The row of a value in a pane laid out so.
    static int RowOf(const TPaneLayout& layout, double value);

    // Draws the cross-hair (and the legend of the cursor's bar) over a pane painted before
    // with that layout; sets the view's CursorBar and CursorValue. The painter's origin is
    // the pane's top-left corner.
    static void DrawCursor(TGS& gs, TPaneView& view, QPainter& painter, const TPaneLayout& layout,
                           const QFont& font, int cursorY, int cursorX);
    // The plot of a pane painted with that layout, as the drawing objects are laid out in.
    static TDrawingFrame DrawingFrame(const TPaneView& view, const TPaneLayout& layout);
    // The bar under a cursor column (or the keyboard cursor's bar with cursorY -2).
    static int CursorBarAt(const TGS& gs, const TPaneView& view, const TPaneLayout& layout,
                           int cursorY, int cursorX);

    // Fills the whole bitmap with a gradient from colour 1 to colour 2: style 0 plain, 1 left
    // to right, 2 right to left, 3 top to bottom, 4 bottom to top, 5 to 8 diagonal from the
    // top-left, bottom-left, top-right and bottom-right corner, 9 from the edge to the centre.
    static void GradientFill(QImage& bitmap, std::uint32_t colour1, std::uint32_t colour2,
                             int style);

    // The label format (printf style) and divisor for values of that size shown in width
    // characters.
    static QString LabelFormat(int width, double value, int& divisor);

    // The step between two price axis labels over min to max with at most maxLabels steps: 1,
    // 2 or 5 times a power of ten, and at least the product's smallest price step 10^-digits,
    // so every label is a whole multiple of it and no two read the same in those decimals.
    static double PriceStep(double min, double max, int maxLabels, int digits);

    // A bar's date (YYYYMMDD) and time (HHMM) as the chart writes it, in the order and with
    // the separators of the bar hint: "2024.03.01 09:30" within the day, "2024.03.01" for days
    // and weeks, "2024.03" for months (periodType as TPaneView::PeriodType). Without the
    // year (the date axis within the day): "03.01 09:30".
    static QString DateText(double date, double time, int periodType, bool withYear = true);
};

}  // namespace corvane
