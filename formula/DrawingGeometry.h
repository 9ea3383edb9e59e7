#pragma once
// The one geometry of the user's drawing objects: where a drawing's anchors fall on the price
// pane (bar times to columns, prices to rows), the lines, half ellipses and labels each kind is
// made of, how they are painted and how far a mouse position is from them. The pane painter
// draws the stored objects with it and the chart control its live preview and selection.

#include <QFont>
#include <QPoint>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "formula/DrawingModel.h"

class QPainter;

namespace corvane {

class TGS;

// The start times of a pane's bars, read from its "date" (YYYYMMDD) and "time" (HHMM)
// series, turned into positions on the bar axis and back. Times before the first bar or after
// the last are placed by the bars' usual spacing, so objects reaching beyond the loaded bars
// keep their slope.
class TBarClock {
public:
    TBarClock() = default;
    TBarClock(const double* dates, const double* times, int count);
    static TBarClock Of(const TGS& gs);

    int Count() const { return count_; }
    // The position of a time in bars: the index of the bar it falls in, plus how far into
    // that bar it lies (0 at the bar's start).
    double Position(std::int64_t time) const;
    // The start time of a bar (also of bars before the first and after the last).
    std::int64_t TimeOf(int bar) const;
    // The usual distance between two bars in seconds.
    std::int64_t BarSeconds() const { return barSeconds_; }
    // Seconds since 1970 of a YYYYMMDD date and an HHMM time.
    static std::int64_t Seconds(double date, double time);

private:
    std::int64_t At(int i) const { return Seconds(dates_[i], times_ ? times_[i] : 0); }
    const double* dates_ = nullptr;
    const double* times_ = nullptr;
    int count_ = 0;
    std::int64_t barSeconds_ = 60;
};

// The plot of the price pane as its last paint laid it out.
struct TDrawingFrame {
    int left = 0, top = 0;      // the plot's left column and top row
    int right = 0, bottom = 0;  // one past the plot's right column, the plot's bottom row
    double max = 1, min = 0;    // prices at the top and at the bottom row
    double barWidth = 1;        // pixels per bar
    double body = 1;            // width of a bar's body
    int first = 0;              // the leftmost bar shown
    int digits = -1;            // decimals of prices in labels; -1: three
    int textHeight = 12;        // height of "H" in the pane's font
    QString baseText = QStringLiteral("Base");  // the label of a retracement's first level

    bool Valid() const { return bottom > top && max > min && barWidth > 0; }
    // Row of a price and price of a row.
    int Row(double price) const;
    double PriceAt(double y) const;
    // Column of the centre of a bar position, and the bar under a column.
    int Column(double barPosition) const;
    int BarAt(int x) const;
    QString Price(double value) const;
};

// What a drawing is made of on the screen.
struct TDrawingShape {
    struct Segment {
        QPoint from, to;
        bool dotted = false;
    };
    struct HalfEllipse {
        QRectF box;
        int start16 = 0;  // sixteenths of a degree, counter-clockwise from three o'clock
        int span16 = 0;
    };
    struct Label {
        QPoint at;  // top-left corner
        QString text;
        int fontSize = 0;  // points; 0 for the pane's font
    };
    std::vector<Segment> lines;
    std::vector<HalfEllipse> arcs;
    std::vector<Label> labels;
    bool Empty() const { return lines.empty() && arcs.empty() && labels.empty(); }
};

// The screen points of a drawing's three anchors.
std::array<QPoint, 3> DrawingPoints(const XXLine& o, const TBarClock& clock,
                                    const TDrawingFrame& f);
// The shape of a drawing through those points; a preview (while the mouse places the object)
// leaves out the labels and the text and shows an arc's chord.
TDrawingShape LayOutDrawing(const XXLine& o, const std::array<QPoint, 3>& points,
                            const TDrawingFrame& f, bool preview);
// Paints the shape in the drawing's colour, pen and font size (labels in the pane's font).
void PaintDrawing(QPainter& painter, const XXLine& o, const TDrawingShape& shape,
                  const QFont& paneFont);
// Small squares on the anchors of a selected drawing.
void PaintHandles(QPainter& painter, const XXLine& o, const std::array<QPoint, 3>& points,
                  std::uint32_t background);
// Pixels from a point to the nearest line, arc or label of the shape (a large number for an
// empty shape).
double DrawingDistance(const TDrawingShape& shape, QPoint at, const QFont& paneFont);
// The pixel size of a font of that many points (96 dots per inch).
int PointsToPixels(int points);

}  // namespace corvane
