#include "formula/PanePainter.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>

#include "core/MessageBoxes.h"
#include "formula/DrawingGeometry.h"
#include "formula/GS.h"
#include "formula/TextTools.h"

namespace corvane {

namespace {

// Sets n pixels of a 32-bit image line. Where wide characters are 32 bits, the C library's
// wide-character fill is the widest store loop at hand; a plain loop stores one pixel a time.
void FillPixels(QRgb* line, int n, QRgb value) {
    if (n <= 0) return;
    if constexpr (sizeof(wchar_t) == sizeof(QRgb))
        std::wmemset(reinterpret_cast<wchar_t*>(line), static_cast<wchar_t>(value),
                     static_cast<std::size_t>(n));
    else
        std::fill(line, line + n, value);
}

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kCyan = 0xFFFF00;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kCandleDown = 0x00C900;
constexpr std::uint32_t kBarDown = 0x804000;
constexpr std::uint32_t kTitleHighlight = 0x800040;
const QString kTahoma = QStringLiteral("Tahoma");

// Rounds toward zero into a range that pixel arithmetic survives.
int Trunc(double v) {
    if (!(v == v)) return 0;
    if (v > 1e7) return 10000000;
    if (v < -1e7) return -10000000;
    return static_cast<int>(v);
}

QFont SizedFont(const QFont& base, const QString& family, int points) {
    QFont f(base);
    f.setFamily(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, (points * 96 + 36) / 72));  // points at 96 dots per inch
    return f;
}

}  // namespace

// A window canvas: pen (colour, width, style), brush (colour or clear), font and its colour.
// Lines leave out their end point and rectangles their right and bottom edge, as the
// drawing code expects.
struct TPaneCanvas {
    explicit TPaneCanvas(QImage& image) : owned(std::make_unique<QPainter>(&image)), p(*owned) {
        p.setRenderHint(QPainter::Antialiasing, false);
        // The painter has made the image its own; its pixels are written in place from here
        // (one pixel a unit: a high-density image is scaled by the painter).
        if (p.isActive() && image.format() == QImage::Format_RGB32 &&
            image.devicePixelRatio() == 1) {
            bits = reinterpret_cast<QRgb*>(image.bits());
            stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
            imageW = image.width();
            imageH = image.height();
        }
    }
    explicit TPaneCanvas(QPainter& painter) : p(painter) {
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    std::unique_ptr<QPainter> owned;
    QPainter& p;
    std::uint32_t penColour = kWhite;
    int penWidth = 1;
    Qt::PenStyle penStyle = Qt::SolidLine;
    std::uint32_t brushColour = kBlack;
    bool brushClear = false;
    std::uint32_t fontColour = kBlack;
    QFont font;
    int penX = 0, penY = 0;
    // When a pane is painted again only in part: the part; what lies wholly outside it is
    // not drawn at all. Asked for every bar and segment, so the part's rectangles are kept
    // at hand.
    bool clipped = false;
    QRect clipBounds;
    std::vector<QRect> clipRects;
    // Most of a chart is filled boxes and solid lines one pixel wide along a row or a column
    // (bodies, wicks, ticks, frames, panels). Over an image of its own in the 32-bit RGB
    // format, the canvas sets those pixels itself, as the painter would set them: a painter
    // call costs thousands of instructions, most of all under a clip of several rectangles.
    // Null where the canvas paints through a painter it was handed, or into another format.
    QRgb* bits = nullptr;
    qsizetype stride = 0;  // pixels from one line of the image to the next
    int imageW = 0, imageH = 0;
    // Fills left..right-1, top..bottom-1 within the image and the part being painted.
    void FillPixelBox(int l, int t, int r, int b, QRgb colour) {
        l = std::max(l, 0);
        t = std::max(t, 0);
        r = std::min(r, imageW);
        b = std::min(b, imageH);
        if (l >= r || t >= b) return;
        auto fill = [this, colour](int l, int t, int r, int b) {
            for (int y = t; y < b; ++y) FillPixels(bits + y * stride + l, r - l, colour);
        };
        if (!clipped) return fill(l, t, r, b);
        for (const QRect& part : clipRects) {
            if (part.top() >= b) break;
            const int pl = std::max(l, part.left()), pr = std::min(r, part.right() + 1);
            const int pt = std::max(t, part.top()), pb = std::min(b, part.bottom() + 1);
            if (pl < pr && pt < pb) fill(pl, pt, pr, pb);
        }
    }
    // Whether the pen's lines can be set straight into the pixels: solid and one pixel wide.
    bool PlainPen() const { return bits && penWidth <= 1 && penStyle == Qt::SolidLine; }
    // A line in the pen along a row or a column set straight into the pixels; false when the
    // painter must draw it (no pixels at hand, a wide or broken pen, a slanted line). The
    // painter's thin flat-capped line covers the pixels from the lower end up to, not
    // including, the higher one, and a single pixel when both ends meet.
    bool StraightLine(int x1, int y1, int x2, int y2) {
        if (!PlainPen() || (x1 != x2 && y1 != y2)) return false;
        const QRgb colour = BgrColor(penColour).rgba();
        const int l = std::min(x1, x2), t = std::min(y1, y2);
        FillPixelBox(l, t, std::max(std::max(x1, x2), l + 1), std::max(std::max(y1, y2), t + 1),
                     colour);
        return true;
    }
    void ClipTo(const QRegion& region) {
        p.setClipRegion(region);
        clipped = true;
        clipBounds = region.boundingRect();
        clipRects.assign(region.begin(), region.end());
        // Top to bottom, so that a look-up stops at the first part below the box.
        std::sort(clipRects.begin(), clipRects.end(),
                  [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    }
    bool Visible(int l, int t, int r, int b, int margin = 1) const {
        if (!clipped) return true;
        const int left = std::min(l, r) - margin, right = std::max(l, r) + margin;
        const int top = std::min(t, b) - margin, bottom = std::max(t, b) + margin;
        if (clipBounds.left() > right || clipBounds.right() < left || clipBounds.top() > bottom ||
            clipBounds.bottom() < top)
            return false;
        for (const QRect& part : clipRects) {
            if (part.top() > bottom) break;
            if (part.bottom() >= top && part.left() <= right && part.right() >= left) return true;
        }
        return false;
    }
    // The painter's pen is set only when it changes; the pen is compared by what makes it,
    // since making a QPen allocates.
    void UsePen() {
        if (penSet && penColour == setColour && penWidth == setWidth && penStyle == setStyle)
            return;
        p.setPen(Pen());
        setColour = penColour;
        setWidth = penWidth;
        setStyle = penStyle;
        penSet = true;
    }
    std::uint32_t setColour = 0;
    int setWidth = 0;
    Qt::PenStyle setStyle = Qt::SolidLine;
    bool penSet = false;

    QPen Pen() const {
        QPen pen(BgrColor(penColour));
        pen.setWidth(penWidth <= 1 ? 0 : penWidth);
        pen.setStyle(penStyle);
        pen.setCapStyle(Qt::FlatCap);
        return pen;
    }
    void MoveTo(int x, int y) {
        penX = x;
        penY = y;
    }
    void LineTo(int x, int y) {
        if ((x != penX || y != penY) && Visible(penX, penY, x, y, penWidth > 1 ? penWidth : 0)) {
            UsePen();
            // The end point is left out: step back one pixel along the main direction.
            const int dx = x - penX, dy = y - penY;
            int ex = x, ey = y;
            if (std::abs(dx) >= std::abs(dy))
                ex -= dx > 0 ? 1 : -1;
            else
                ey -= dy > 0 ? 1 : -1;
            if (std::abs(dx) >= std::abs(dy) && dy != 0)
                ey = penY + Trunc(double(dy) * (ex - penX) / dx);
            else if (std::abs(dy) > std::abs(dx) && dx != 0)
                ex = penX + Trunc(double(dx) * (ey - penY) / dy);
            if (!StraightLine(penX, penY, ex, ey)) p.drawLine(penX, penY, ex, ey);
        }
        penX = x;
        penY = y;
    }
    void Line(int x1, int y1, int x2, int y2) {
        MoveTo(x1, y1);
        LineTo(x2, y2);
    }
    // Outline in the pen, inside in the brush; covers left..right-1, top..bottom-1.
    void Rectangle(int l, int t, int r, int b) {
        if (r < l) std::swap(l, r);
        if (b < t) std::swap(t, b);
        if (r - l < 1 || b - t < 1 || !Visible(l, t, r, b)) return;
        if (!brushClear) Fill(l, t, r, b, brushColour);
        if (penStyle == Qt::NoPen) return;
        if (r - l == 1 || b - t == 1) {
            if (StraightLine(l, t, r - 1, b - 1)) return;
        } else if (PlainPen()) {
            // The painter's outline covers both ends of every side.
            const QRgb colour = BgrColor(penColour).rgba();
            FillPixelBox(l, t, r, t + 1, colour);
            FillPixelBox(l, b - 1, r, b, colour);
            FillPixelBox(l, t + 1, l + 1, b - 1, colour);
            FillPixelBox(r - 1, t + 1, r, b - 1, colour);
            return;
        }
        UsePen();
        p.setBrush(Qt::NoBrush);
        if (r - l == 1 || b - t == 1)
            p.drawLine(l, t, r - 1, b - 1);
        else
            p.drawRect(l, t, r - l - 1, b - t - 1);
    }
    void FillRect(int l, int t, int r, int b, std::uint32_t colour) {
        if (r < l) std::swap(l, r);
        if (b < t) std::swap(t, b);
        if (r > l && b > t && Visible(l, t, r, b)) Fill(l, t, r, b, colour);
    }
    // left..right-1, top..bottom-1 in a colour, whatever the pen and brush.
    void Fill(int l, int t, int r, int b, std::uint32_t colour) {
        if (bits)
            FillPixelBox(l, t, r, b, BgrColor(colour).rgba());
        else
            p.fillRect(l, t, r - l, b - t, BgrColor(colour));
    }
    void Ellipse(int l, int t, int r, int b) {
        if (!Visible(l, t, r, b, penWidth > 1 ? penWidth : 0)) return;
        UsePen();
        if (brushClear)
            p.setBrush(Qt::NoBrush);
        else
            p.setBrush(BgrColor(brushColour));
        p.drawEllipse(l, t, std::max(0, r - l - 1), std::max(0, b - t - 1));
    }
    int TextWidth(const QString& text) const {
        // The same few texts (dates, prices, titles) are measured on every paint, each kind in
        // a font of its own: the widths are kept per font, for the last few fonts used.
        struct Widths {
            QFont font;
            QHash<QString, int> of;
        };
        thread_local std::vector<Widths> fonts;
        auto known = std::find_if(fonts.begin(), fonts.end(),
                                  [this](const Widths& w) { return w.font == font; });
        if (known == fonts.end()) {
            if (fonts.size() >= 8) fonts.erase(fonts.begin());
            known = fonts.insert(fonts.end(), Widths{font, {}});
        }
        QHash<QString, int>& widths = known->of;
        if (widths.size() > 4096) widths.clear();
        const auto it = widths.constFind(text);
        if (it != widths.constEnd()) return *it;
        const int width = QFontMetrics(font).horizontalAdvance(text);
        widths.insert(text, width);
        return width;
    }
    int TextHeight(const QString&) const {
        if (!heightKnown || heightOf != font) {
            heightOf = font;
            heightKnown = true;
            height = QFontMetrics(font).height();
        }
        return height;
    }
    mutable QFont heightOf;
    mutable int height = 0;
    mutable bool heightKnown = false;
    // Text with its top-left corner at (x, y); on the brush colour unless the brush is clear.
    void TextOut(int x, int y, const QString& text) {
        // A generous box first (no glyph is wider than 24 pixels nor the line higher than
        // 48), then the text's own with room for ink beyond its advance and line.
        if (clipped && (!Visible(x, y, x + 24 * int(text.size() + 1), y + 48) ||
                        !Visible(x, y, x + TextWidth(text), y + TextHeight(text), 8)))
            return;
        const QFontMetrics m(font);
        if (!brushClear) Fill(x, y, x + TextWidth(text), y + m.height(), brushColour);
        p.setFont(font);
        p.setPen(BgrColor(fontColour));
        penSet = false;
        p.drawText(x, y + m.ascent(), text);
    }
};

// ---- Helpers ----

void TPanePainter::GradientFill(QImage& bitmap, std::uint32_t colour1, std::uint32_t colour2,
                                int style) {
    const int w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) return;
    const int r1 = colour1 & 0xFF, g1 = (colour1 >> 8) & 0xFF, b1 = (colour1 >> 16) & 0xFF;
    const int r2 = colour2 & 0xFF, g2 = (colour2 >> 8) & 0xFF, b2 = (colour2 >> 16) & 0xFF;
    auto mix = [&](double f) {
        f = std::clamp(f, 0.0, 1.0);
        return qRgb(int(std::lround(r1 + (r2 - r1) * f)), int(std::lround(g1 + (g2 - g1) * f)),
                    int(std::lround(b1 + (b2 - b1) * f)));
    };
    if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32 &&
        bitmap.format() != QImage::Format_ARGB32_Premultiplied)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    const double fw = std::max(1, w - 1), fh = std::max(1, h - 1);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double f = 0;
            switch (style) {
                case 1:
                    f = x / fw;
                    break;
                case 2:
                    f = 1 - x / fw;
                    break;
                case 3:
                    f = y / fh;
                    break;
                case 4:
                    f = 1 - y / fh;
                    break;
                case 5:
                    f = (x / fw + y / fh) / 2;
                    break;
                case 6:
                    f = (x / fw + (1 - y / fh)) / 2;
                    break;
                case 7:
                    f = ((1 - x / fw) + y / fh) / 2;
                    break;
                case 8:
                    f = ((1 - x / fw) + (1 - y / fh)) / 2;
                    break;
                case 9: {
                    // Concentric rectangles: 0 at the edge, 1 in the middle.
                    const double dx = std::min(x, w - 1 - x) / (fw / 2);
                    const double dy = std::min(y, h - 1 - y) / (fh / 2);
                    f = std::min(dx, dy);
                    break;
                }
                default:
                    f = 0;
                    break;
            }
            line[x] = mix(f);
        }
    }
}

QString TPanePainter::LabelFormat(int width, double value, int& divisor) {
    divisor = 1;
    const QString s = QString::asprintf("%.0f", value);
    const int n = static_cast<int>(s.size());
    // Values this large are shown with two decimals, whatever the width.
    if (n >= 13) return QStringLiteral("%8.2f");
    if (n > width) divisor = static_cast<int>(std::pow(10.0, n - width));
    if (n < width - 1) return QString::asprintf("%%%d.%df", n, std::min(width - n, 2));
    return QString::asprintf("%%%d.0f", width);
}

double TPanePainter::PriceStep(double min, double max, int maxLabels, int digits) {
    const double unit = std::pow(10.0, -std::clamp(digits, 0, 10));
    const double range = max - min;
    if (!(range > 0) || !std::isfinite(range)) return unit;
    const double wanted = range / std::max(1, maxLabels);
    double power = std::pow(10.0, std::floor(std::log10(wanted)));
    if (!(power > 0) || !std::isfinite(power)) return unit;
    double step = power;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        // A little give, so that a step the range divides exactly is taken.
        if (step >= wanted * (1 - 1e-9)) break;
    }
    return std::max(step, unit);
}

QString TPanePainter::DateText(double date, double time, int periodType, bool withYear) {
    const long long ymd = std::isfinite(date) ? static_cast<long long>(date) : 0;
    const long long hm = std::isfinite(time) ? static_cast<long long>(time) : 0;
    const int y = int(ymd / 10000 % 100000), m = int(ymd / 100 % 100), d = int(ymd % 100);
    if (periodType == 7 || periodType == 8) return QString::asprintf("%d.%.2d.%.2d", y, m, d);
    if (periodType == 9) return QString::asprintf("%d.%.2d", y, m);
    const QString clock = QString::asprintf("%.2d:%.2d", int(hm / 100 % 100), int(hm % 100));
    return (withYear ? QString::asprintf("%d.%.2d.%.2d ", y, m, d)
                     : QString::asprintf("%.2d.%.2d ", m, d)) +
           clock;
}

namespace {

// The format with at least the decimals that show a difference of step.
QString WidenFormat(const QString& format, double step) {
    const qsizetype dot = format.indexOf(u'.');
    if (!format.startsWith(u'%') || dot < 0 || !format.endsWith(u'f') || !(step > 0) ||
        !std::isfinite(step))
        return format;
    const int width = format.mid(1, dot - 1).toInt();
    const int decimals = format.mid(dot + 1, format.size() - dot - 2).toInt();
    int needed = 0;
    while (needed < 6 && step * std::pow(10.0, needed) < 1) ++needed;
    if (needed <= decimals) return format;
    return QString::asprintf("%%%d.%df", width, needed);
}

// Share of the visible range left free above and below the values.
constexpr double kRangePadding = 0.05;

// The colour, or a light grey when it would hardly show on the background (the dark frame
// colour on a black chart).
std::uint32_t ReadableOn(std::uint32_t colour, std::uint32_t background) {
    auto luma = [](std::uint32_t c) {
        return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF);
    };
    if (std::fabs(luma(colour) - luma(background)) >= 90) return colour;
    return luma(background) < 128 ? 0xC0C0C0 : 0x404040;
}

// A value as the pane's format shows it. The axis labels and legend values repeat from one
// paint to the next: each thread keeps the texts it made last, by value and format.
QString Formatted(const QString& format, double value) {
    struct Made {
        std::uint64_t bits = 0;
        QString format;
        QString text;
    };
    thread_local std::array<Made, 128> made;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint64_t key = bits ^ static_cast<std::uint64_t>(format.size());
    if (!format.isEmpty()) key ^= std::uint64_t(format.back().unicode()) << 7;
    key *= 0x9E3779B97F4A7C15ull;
    Made& slot = made[key >> 57];
    if (slot.bits == bits && !slot.format.isNull() && slot.format == format) return slot.text;
    slot.bits = bits;
    slot.format = format;
    slot.text = QString::asprintf(format.toLatin1().constData(), value);
    return slot.text;
}

// Pen style, colour and width from an attribute text ("colorred,linethick2,linedot").
void ApplyAttributes(TPaneCanvas& c, const TGS& gs, const QString& text) {
    c.penStyle = Qt::SolidLine;
    c.penColour = kWhite;
    c.fontColour = kWhite;
    c.penWidth = 1;
    c.brushClear = true;
    for (const QString& raw : text.split(u',')) {
        const QString item = raw.trimmed().toLower();
        if (item.startsWith(QLatin1String("linedashdotdot")))
            c.penStyle = Qt::DashDotDotLine;
        else if (item.startsWith(QLatin1String("linedashdot")))
            c.penStyle = Qt::DashDotLine;
        else if (item.startsWith(QLatin1String("linedash")))
            c.penStyle = Qt::DashLine;
        else if (item.startsWith(QLatin1String("linedot")))
            c.penStyle = Qt::DotLine;
        if (item.startsWith(QLatin1String("color"))) c.penColour = c.fontColour = gs.ColorOf(item);
        if (item.startsWith(QLatin1String("linethick")) && item.size() > 9) {
            const QChar d = item.at(9);
            if (d >= u'1' && d <= u'9') c.penWidth = d.unicode() - '0';
        }
    }
}

struct Pane {
    Pane(TGS& g, TPaneView& v, TPaneCanvas& canvas, std::uint32_t back)
        : gs(g), view(v), c(canvas), background(back) {}
    TGS& gs;
    TPaneView& view;
    TPaneCanvas& c;
    std::uint32_t background;
    int W = 0, H = 0;
    int top = 0, bottom = 0, left = 0, right = 0, R = 0, th = 0;
    double bw = 5;
    int first = 0, last = 0;
    double max = 0, min = 0, scale = 1;
    double E = 1;
    int divisor = 1;
    QString format;
    bool ranged = false;
    // What a later paint compares to find out whether only the newest bar changed.
    std::uint64_t history = 0;
    bool incremental = false;
    int closeRow = -1;
    QString closeText;
    std::vector<int> dateLabels;  // the bars whose dates the date axis shows
    int hiBar = -1, loBar = -1;
    QStringList axisTexts;  // the price axis' labels and their rows
    std::vector<int> axisRows;
    int axisLabelHeight = 0;
    int tagTop = 0, tagBottom = 0;
    int from = 0;  // the first bar the commands draw: first, or the newest few in a part-paint

    int Y(double v) const { return H - Trunc((v - min) * scale) - bottom; }
    void Save(TPaneLayout& l, const QString& title, int legendStart,
              std::vector<TPaneLayout::Legend> items) const {
        l.ranged = ranged;
        l.W = W, l.H = H, l.top = top, l.bottom = bottom, l.left = left, l.right = right;
        l.R = R, l.th = th, l.bw = bw, l.first = first, l.last = last;
        l.max = max, l.min = min, l.scale = scale, l.E = E, l.divisor = divisor;
        l.format = format;
        l.background = background;
        l.title = title;
        l.legendStart = legendStart;
        l.legend = std::move(items);
        l.history = history;
        l.incremental = incremental;
        l.closeRow = closeRow;
        l.closeText = closeText;
        l.dateLabels = dateLabels;
        l.hiBar = hiBar;
        l.loBar = loBar;
        l.axisTexts = axisTexts;
        l.axisRows = axisRows;
        l.axisLabelHeight = axisLabelHeight;
        l.tagTop = tagTop;
        l.tagBottom = tagBottom;
    }
    void Load(const TPaneLayout& l) {
        ranged = l.ranged;
        W = l.W, H = l.H, top = l.top, bottom = l.bottom, left = l.left, right = l.right;
        R = l.R, th = l.th, bw = l.bw, first = l.first, last = l.last;
        max = l.max, min = l.min, scale = l.scale, E = l.E, divisor = l.divisor;
        format = l.format;
    }
    int X(int i) const { return Trunc(bw * (i - first)) + left; }
    Tbian* Series(const QString& name) const {
        Tbian* s = gs.FindSeries(name);
        return s;
    }
    // A value of a series at a bar, or false when the bar lies outside it or is no number.
    static bool At(const Tbian* s, int i, double& v) {
        if (!s || i < 0 || i >= s->Count || i >= kSeriesCapacity) return false;
        v = s->Values[i];
        return std::isfinite(v);
    }
};

// A gradient strip (colour to black, left to right) stretched over a rectangle.
void GradientBox(Pane& p, int l, int t, int r, int b, std::uint32_t colour) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (r - l < 1 || b - t < 1 || !p.c.Visible(l, t, r, b)) return;
    QImage strip(r - l, 1, QImage::Format_RGB32);
    TPanePainter::GradientFill(strip, colour, kBlack, 1);
    p.c.p.drawImage(QRect(l, t, r - l, b - t), strip);
}

// A box of the box charts: the rows may come in either order; the closing line lies on the
// row given as bottom.
void FillBox(Pane& p, int l, int t, int r, int b, std::uint32_t colour) {
    if (t == b) t -= 2;
    if (p.view.Bars3D && r - l > 1) {
        GradientBox(p, l, std::min(t, b), r, std::max(t, b), colour);
        p.c.penColour = colour;
        p.c.penStyle = Qt::SolidLine;
        p.c.Line(l, b, r - 1, b);
    } else {
        p.c.FillRect(l, std::min(t, b), r, std::max(t, b), colour);
    }
}

// ---- Commands of the drawing list ----

bool HasStickAttribute(const QString& attributes) {
    for (const QString& item : attributes.split(u','))
        if (item.trimmed().compare(QLatin1String("stick"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

void DrawSyline(Pane& p, const QString& arg, const QString& attributes) {
    ApplyAttributes(p.c, p.gs, attributes);
    Tbian* series = p.Series(arg);
    if (series && HasStickAttribute(attributes)) {
        // An output with the STICK attribute: a stick from zero to the value at every bar.
        const int half = Trunc(p.E / 2), y0 = p.Y(0);
        for (int i = p.from; i < p.last; ++i) {
            double v;
            if (Pane::At(series, i, v) && v != kNoValue)
                p.c.Line(p.X(i) + half, y0, p.X(i) + half, p.Y(v));
        }
        return;
    }
    if (Tbian* s = series) {
        // The line breaks where the series has no value. The pen is the output's from the
        // first piece on.
        p.c.UsePen();
        const int half = Trunc(p.bw / 2);
        int points = 0;
        QPolygon line;
        for (int i = p.from; i < p.last; ++i) {
            double v;
            if (!Pane::At(s, i, v) || v == kNoValue) {
                if (line.size() > 1) p.c.p.drawPolyline(line);
                line.clear();
                continue;
            }
            const QPoint at(p.X(i) + half, p.Y(v));
            // Painting a part of the pane: pieces wholly outside it are left out.
            if (p.c.clipped && !line.isEmpty() &&
                !p.c.Visible(line.back().x(), line.back().y(), at.x(), at.y(), p.c.penWidth)) {
                if (line.size() > 1) p.c.p.drawPolyline(line);
                line.clear();
            }
            line << at;
            ++points;
        }
        if (line.size() > 1) p.c.p.drawPolyline(line);
        if (points == 1 && line.size() == 1) p.c.p.drawPoint(line.front());
        return;
    }
    double value = 0;
    if (p.gs.GetNumber(arg, value) && std::isfinite(value))
        p.c.Line(p.left, p.Y(value), p.R, p.Y(value));
}

void DrawPloyline(Pane& p, const QStringList& a) {
    Tbian* cond = p.Series(a.value(0));
    Tbian* price = p.Series(a.value(1));
    if (!cond || !price) return;
    p.c.penColour = kWhite;
    const int half = Trunc(p.bw / 2);
    bool have = false;
    for (int i = std::min(p.first, cond->Count - 1); i >= 0; --i) {
        double cv, pv;
        if (Pane::At(cond, i, cv) && cv != 0 && Pane::At(price, i, pv)) {
            p.c.MoveTo(p.X(i) + half, p.Y(pv));
            have = true;
            break;
        }
    }
    for (int i = p.first; i < p.last; ++i) {
        double cv, pv;
        if (i == p.first && have) continue;  // the start point itself
        if (!Pane::At(cond, i, cv) || cv == 0 || !Pane::At(price, i, pv)) continue;
        if (have)
            p.c.LineTo(p.X(i) + half, p.Y(pv));
        else
            p.c.MoveTo(p.X(i) + half, p.Y(pv));
        have = true;
    }
}

void DrawStickline(Pane& p, const QStringList& a) {
    Tbian* p1 = p.Series(a.value(0));
    Tbian* p2 = p.Series(a.value(1));
    if (!p1 || !p2) return;
    const std::uint32_t up = p.gs.ColorOf(a.value(2)), down = p.gs.ColorOf(a.value(3));
    const int half = Trunc(p.E / 2);
    for (int i = p.from; i < p.last; ++i) {
        double u, v;
        if (!Pane::At(p1, i, u) || !Pane::At(p2, i, v)) continue;
        p.c.penColour = u > v ? up : down;
        p.c.Line(p.X(i) + half, p.Y(u), p.X(i) + half, p.Y(v));
    }
}

void DrawPartline(Pane& p, const QStringList& a) {
    Tbian* s = p.Series(a.value(0));
    if (!s) return;
    const std::uint32_t up = p.gs.ColorOf(a.value(1)), down = p.gs.ColorOf(a.value(2));
    const int half = Trunc(p.bw / 2);
    bool have = false;
    double prev = 0;
    for (int i = p.from; i < p.last; ++i) {
        double v;
        if (!Pane::At(s, i, v) || v == kNoValue) {
            have = false;
            continue;
        }
        if (have) {
            p.c.penColour = v > prev ? up : down;
            p.c.LineTo(p.X(i) + half, p.Y(v));
        } else {
            p.c.MoveTo(p.X(i) + half, p.Y(v));
        }
        have = true;
        prev = v;
    }
}

void DrawColorstick(Pane& p, const QStringList& a) {
    Tbian* s = p.Series(a.value(0));
    if (!s) return;
    const std::uint32_t up = p.gs.ColorOf(a.value(1)), down = p.gs.ColorOf(a.value(2));
    p.c.penColour = kWhite;
    p.c.Line(p.left, p.Y(0), p.R, p.Y(0));
    const int e = Trunc(p.E), half = Trunc(p.E / 2);
    for (int i = p.from; i < p.last; ++i) {
        double v;
        if (!Pane::At(s, i, v)) continue;
        const int x = p.X(i), y0 = p.Y(0), y = p.Y(v);
        if (p.view.Bars3D) {
            if (y == y0) {
                p.c.penColour = down;
                p.c.Line(x, y0, x + e, y0);
            } else {
                GradientBox(p, x, y, x + e, y0, v > 0 ? up : down);
            }
        } else {
            p.c.penColour = v > 0 ? up : down;
            p.c.Line(x + half, y0, x + half, y);
        }
    }
}

void DrawVolstick(Pane& p, const QStringList& a) {
    Tbian* x = p.Series(a.value(0));
    Tbian* o = p.Series(a.value(1));
    Tbian* cl = p.Series(a.value(2));
    if (!x || !o || !cl) return;
    const std::uint32_t up = p.gs.ColorOf(a.value(3)), down = p.gs.ColorOf(a.value(4));
    const int e = Trunc(p.E), half = Trunc(p.E / 2), floor = p.H - p.bottom;
    for (int i = p.from; i < p.last; ++i) {
        double v, ov, cv;
        if (!Pane::At(x, i, v) || !Pane::At(o, i, ov) || !Pane::At(cl, i, cv)) continue;
        const bool rising = cv > ov;
        const int xi = p.X(i), y = p.Y(v);
        p.c.penColour = rising ? up : down;
        p.c.brushClear = false;
        p.c.brushColour = rising ? p.background : down;
        if (p.bw < 1) {
            p.c.Line(xi, floor, xi, y);
        } else if (p.view.Bars3D && p.E >= 2) {
            GradientBox(p, xi, y, xi + e, floor, rising ? up : down);
        } else if (!p.view.TimeShare || p.view.MainWindow) {
            p.c.Rectangle(xi, y, xi + e, floor);
        } else {
            p.c.Line(xi + half, floor, xi + half, y);
        }
    }
    p.c.brushClear = true;
}

void DrawKline(Pane& p, const QStringList& a) {
    Tbian* hs = p.Series(a.value(0));
    Tbian* ls = p.Series(a.value(1));
    Tbian* os = p.Series(a.value(2));
    Tbian* cs = p.Series(a.value(3));
    if (!hs || !ls || !os || !cs) return;
    const bool candles = p.view.BarStyle == 0;
    const int e = Trunc(p.E), half = Trunc(p.E / 2);
    int hiBar = -1, loBar = -1;
    double hi = 0, lo = 0;
    // The highest high and the lowest low of the view (a part-paint draws fewer bars).
    for (int i = p.first; i < p.last; ++i) {
        double h, l, o, c;
        if (!Pane::At(hs, i, h) || !Pane::At(ls, i, l) || !Pane::At(os, i, o) ||
            !Pane::At(cs, i, c))
            continue;
        if (hiBar < 0 || h > hi) hi = h, hiBar = i;
        if (loBar < 0 || l < lo) lo = l, loBar = i;
    }
    for (int i = p.from; i < p.last; ++i) {
        double h, l, o, c;
        if (!Pane::At(hs, i, h) || !Pane::At(ls, i, l) || !Pane::At(os, i, o) ||
            !Pane::At(cs, i, c))
            continue;
        const bool rising = c > o;
        p.c.penStyle = Qt::SolidLine;
        p.c.penWidth = 1;
        if (rising) {
            p.c.penColour = candles ? kRed : kBlue;
            p.c.brushColour = p.background;
        } else {
            p.c.penColour = candles ? kCandleDown : kBarDown;
            p.c.brushColour = kCandleDown;
        }
        p.c.brushClear = false;
        const int x = p.X(i);
        p.c.Line(x + half, p.Y(h), x + half, p.Y(l));
        if (candles) {
            int yo = p.Y(o), yc = p.Y(c);
            if (p.view.Bars3D && p.E >= 2) {
                if (yo == yc)
                    p.c.Line(x, yo, x + e, yo);
                else
                    GradientBox(p, x, std::min(yo, yc), x + e, std::max(yo, yc),
                                rising ? kRed : kCyan);
            } else {
                if (yo == yc) yc = yo + 1;  // at least one pixel high
                p.c.Rectangle(x, std::min(yo, yc), std::max(x + e, x + 1), std::max(yo, yc));
            }
        } else {
            p.c.Line(x, p.Y(c), x + half, p.Y(c));
            p.c.Line(x + half, p.Y(o), x + e, p.Y(o));
        }
    }
    p.c.brushClear = true;
    if (hiBar < 0) return;
    // The highest high and the lowest low of the view, in the product's decimals when known.
    const int digits = std::min(p.view.Digits, 10);
    auto price = [digits](double v) {
        return digits >= 0 ? QString::number(v, 'f', digits) : QString::number(v, 'g', 15);
    };
    p.c.penColour = p.c.fontColour = kCyan;
    const int hx = p.X(hiBar) + half, hy = p.Y(hi);
    p.c.MoveTo(hx, hy);
    p.c.LineTo(hx + 15, hy + 20);
    p.c.LineTo(hx + 60, hy + 20);
    p.c.TextOut(hx + 17, hy + 5, price(hi));
    const int lx = p.X(loBar) + half, ly = p.Y(lo);
    p.c.Line(lx, ly, lx + 60, ly);
    p.c.TextOut(lx + 2, ly - 15, price(lo));
}

// The pictures of DRAWICON: small marks drawn in code (1 up arrow, 2 down arrow, others a
// dot with the number's colour).
void DrawIconPicture(Pane& p, int x, int y, int n) {
    QPainter& q = p.c.p;
    q.save();
    q.setRenderHint(QPainter::Antialiasing, true);
    QPolygon shape;
    QColor colour;
    if (n == 1) {
        shape << QPoint(x + 6, y) << QPoint(x + 12, y + 8) << QPoint(x, y + 8);
        colour = QColor(255, 0, 0);
    } else if (n == 2) {
        shape << QPoint(x, y) << QPoint(x + 12, y) << QPoint(x + 6, y + 8);
        colour = QColor(0, 200, 0);
    } else {
        colour = QColor::fromHsv((n * 47) % 360, 200, 255);
    }
    q.setPen(Qt::NoPen);
    q.setBrush(colour);
    if (shape.isEmpty())
        q.drawEllipse(x, y, 10, 10);
    else
        q.drawPolygon(shape);
    q.restore();
}

void DrawIcon(Pane& p, const QStringList& a) {
    Tbian* cond = p.Series(a.value(0));
    Tbian* price = p.Series(a.value(1));
    if (!cond || !price) return;
    const int n = a.value(2).toInt();
    for (int i = p.first; i < p.last; ++i) {
        double cv, pv;
        if (Pane::At(cond, i, cv) && cv == 1 && Pane::At(price, i, pv))
            DrawIconPicture(p, p.X(i), p.Y(pv), n);
    }
}

void DrawText(Pane& p, const QStringList& a, const QString& attributes) {
    ApplyAttributes(p.c, p.gs, attributes);
    Tbian* cond = p.Series(a.value(0));
    Tbian* price = p.Series(a.value(1));
    if (!cond || !price) return;
    const QString text = a.value(2);
    for (int i = p.first; i < p.last; ++i) {
        double cv, pv;
        if (Pane::At(cond, i, cv) && cv == 1 && Pane::At(price, i, pv))
            p.c.TextOut(p.X(i), p.Y(pv), text);
    }
}

void DrawTwr(Pane& p, const QStringList& a) {
    Tbian* s = p.Series(a.value(0));
    if (!s) return;
    const int e = Trunc(p.E);
    constexpr std::uint32_t kGreen = 0x00FF00;
    for (int i = p.first; i < p.last; ++i) {
        const int x = Trunc(p.bw * (i - p.first)) + p.left;
        double c0, c1, c2;
        if (!Pane::At(s, i, c0)) continue;
        if (i - p.first >= 1 && Pane::At(s, i - 1, c1))
            FillBox(p, x, p.Y(c0), x + e, p.Y(c1), c0 >= c1 ? kRed : kGreen);
        if (i - p.first > 2 && Pane::At(s, i - 1, c1) && Pane::At(s, i - 2, c2)) {
            const double j = std::max(c0, c2);
            if (c1 >= c2 && c0 < c1)
                FillBox(p, x, p.Y(c1), x + e, p.Y(j), kRed);
            else if (c1 < c2 && c0 >= c1)
                FillBox(p, x, p.Y(c1), x + e, p.Y(j), kGreen);
        }
    }
}

void DrawBtx(Pane& p, const QStringList& a) {
    Tbian* s = p.Series(a.value(0));
    if (!s) return;
    const int e = Trunc(p.E);
    for (int i = std::max(p.first, 4); i < p.last; ++i) {
        double c[5];
        bool ok = true;
        for (int k = 0; k < 5; ++k) ok = ok && Pane::At(s, i - k, c[k]);
        if (!ok) continue;
        const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
        const double mx = std::max({c0, c1, c2, c3}), mn = std::min({c0, c1, c2, c3});
        const int x = Trunc(p.bw * (i - p.first)) + p.left;
        auto box = [&](double u, double v, std::uint32_t colour) {
            const int ru = p.Y(u), rv = p.Y(v);
            FillBox(p, x, std::max(ru, rv), x + e, std::min(ru, rv), colour);
        };
        if ((c0 == mx && (c1 >= c2 || c1 >= c3)) ||
            (c1 == mx && (c2 == mn || c3 == mn) && c0 >= c2) ||
            (c2 == mx && c3 == mn && c0 >= c1) || (c3 == mx && c0 >= c1 && c0 >= c2))
            box(c1, c0, 0x0221F7);
        if (c1 == mx && c0 == mn) box(c2, c0, 0x009900);
        if (c0 == mx && c1 == mn) box(c2, c0, 0xEE00EE);
        if ((c0 == mn && (c1 < c2 || c1 < c3)) || (c1 == mn && (c2 == mn || c3 == mn) && c0 < c2) ||
            (c2 == mn && c3 == mn && c0 < c1) || (c3 == mn && c0 < c1 && c0 < c2))
            box(c1, c0, 0x03F163);
        if ((c1 == mn && c0 >= c2) ||
            (((c2 == mn && c1 <= c3) || (c3 == mn && c1 <= c2)) && c2 < c4 && c0 >= c1))
            box(c1, c2, 0xFCFCFC);
        if ((c1 == mx && c0 < c2) ||
            (((c2 == mx && c1 > c3) || (c3 == mx && c1 > c2)) && c2 >= c4 && c0 < c1))
            box(c1, c2, 0x00FFFF);
    }
}

// The title's legend: every output's value at the bar (the last visible bar when the bar is
// outside the view).
// The legend's texts at a bar, one per item (empty for an item without a value there).
QStringList LegendTexts(const Pane& p, const TPaneLayout& l, int bar) {
    QStringList texts;
    if (!p.view.ShowTitle || !p.ranged) return texts;
    if (bar < l.first || bar >= l.last) bar = l.last - 1;
    for (const TPaneLayout::Legend& item : l.legend) {
        Tbian* s = p.gs.FindSeries(item.name);
        texts << (!s || bar < 0 || bar >= s->Count
                      ? QString()
                      : item.name.toUpper() + u':' + Formatted(p.format, s->Values[bar]));
    }
    return texts;
}

// The part of the title line that changes when the legend's texts become `texts`: from the
// first item that differs to the end of the longer of the two legends (with a pixel or two
// for glyphs that reach past their advance).
QRect LegendBand(const Pane& p, const TPaneLayout& l, const QStringList& texts, int rows) {
    const QStringList& before = l.legendTexts;
    auto width = [&p](const QString& text) { return text.isEmpty() ? 0 : p.c.TextWidth(text) + 3; };
    int x = p.left + l.legendStart + 2;
    qsizetype k = 0;
    for (; k < texts.size() && k < before.size() && texts[k] == before[k]; ++k)
        x += width(texts[k]);
    int oldEnd = x, newEnd = x;
    for (qsizetype j = k; j < before.size(); ++j) oldEnd += width(before[j]);
    for (qsizetype j = k; j < texts.size(); ++j) newEnd += width(texts[j]);
    const int from = std::max(0, x - 2), to = std::min(l.W, std::max(oldEnd, newEnd) + 2);
    if (to <= from) return {};
    return QRect(from, 0, to - from, rows);
}

// Returns the column after the legend's last text.
// newest: the texts of the newest bar (bar -1) when the caller has them.
int DrawLegend(Pane& p, const TPaneLayout& l, int bar, const QStringList* newest = nullptr) {
    if (!p.view.ShowTitle || !p.ranged) return 0;
    const QStringList texts = bar == -1 && newest ? *newest : LegendTexts(p, l, bar);
    int x = l.legendStart;
    for (std::size_t k = 0; k < l.legend.size(); ++k) {
        const TPaneLayout::Legend& item = l.legend[k];
        const QString& text = texts[static_cast<qsizetype>(k)];
        if (text.isEmpty()) continue;
        p.c.fontColour = item.colour;
        p.c.brushClear = true;
        p.c.TextOut(p.left + x + 2, 2, text);
        x += p.c.TextWidth(text) + 3;
    }
    return p.left + x + 2;
}

// The cross-hair: lines, the value at the row and the date of the bar.
// The colour of the axis panels on a background.
std::uint32_t PanelColour(std::uint32_t background) {
    return (((background & 0xFF) + 60) & 0xFF) | (((((background >> 8) & 0xFF) + 60) & 0xFF) << 8) |
           (((((background >> 16) & 0xFF) + 60) & 0xFF) << 16);
}

// Clears the price axis' labels that rows top..bottom-1 would cover in part (the cursor's
// value box), so that no label shows half under it.
void ClearAxisLabelsUnder(Pane& p, int top, int bottom) {
    if (p.axisLabelHeight <= 0) return;
    const bool left = p.view.ShowLeftAxis;
    const int x0 = left ? 1 : p.R + 1, x1 = left ? p.left : p.R + p.right - 1;
    for (const int y : p.axisRows) {
        const int row = std::max(0, std::min(y - 6, p.H - p.axisLabelHeight - 1));
        if (row < bottom && top < row + p.axisLabelHeight)
            p.c.FillRect(x0, row, x1, row + p.axisLabelHeight, PanelColour(p.background));
    }
}

void DrawCursorLines(Pane& p, int cursorY, int cx, int keyBar) {
    TGS& gs = p.gs;
    TPaneView& view = p.view;
    TPaneCanvas& canvas = p.c;
    const std::uint32_t background = p.background;
    const int H = p.H, top = p.top, bottom = p.bottom, left = p.left, R = p.R, th = p.th;
    const double bw = p.bw, mx = p.max, mn = p.min, divisor = p.divisor;
    const int first = p.first, last = p.last, barCount = gs.BarCount();
    const bool timeSharePrice = view.TimeShare && view.MainWindow;
    Tbian* close = gs.FindSeries(QStringLiteral("close"));
    Tbian* dates = gs.BarData().Find(QStringLiteral("date"));
    Tbian* times = gs.BarData().Find(QStringLiteral("time"));
    (void)keyBar;
    canvas.penColour = background ^ 0xFFFFFF;
    int row = cursorY;
    if (cursorY == -2 && view.MainWindow && close) {
        double v;
        if (Pane::At(close, view.CursorBar, v)) row = p.Y(v);
    }
    if (top < row && row < H - bottom) {
        canvas.Line(left, row, R, row);
        const double value = mx - (row - top) / p.scale;
        const int labelRow = std::max(7, std::min(row, H - th + 3));
        if (view.ShowLeftAxis || view.ShowRightAxis) {
            view.CursorValue = value;
            const QString text = Formatted(p.format, value / divisor);
            canvas.fontColour = kBlack;
            canvas.brushClear = false;
            canvas.brushColour = kButtonFace;
            const std::uint32_t pen = canvas.penColour;
            canvas.penColour = kWhite;
            if (view.ShowLeftAxis) {
                ClearAxisLabelsUnder(p, labelRow - 7, labelRow + th - 4);
                canvas.Rectangle(1, labelRow - 7, left, labelRow + th - 4);
                canvas.TextOut(left - 2 - canvas.TextWidth(text), labelRow - 6, text);
            } else {
                ClearAxisLabelsUnder(p, labelRow - 4, labelRow + th - 6);
                canvas.Rectangle(R, labelRow - 4, R + p.right - 12, labelRow + th - 6);
                canvas.TextOut(R + 6, labelRow - 4, text);
            }
            canvas.penColour = pen;
            canvas.brushClear = true;
            if (timeSharePrice && view.ShowRightAxis && std::fabs(gs.PrevClose) > 0.001 &&
                gs.PrevClose != kNoValue) {
                const double pct = std::fabs(value - gs.PrevClose) * 100 / gs.PrevClose;
                if ((mn < gs.PrevClose && gs.PrevClose < mx) || pct < 30) {
                    canvas.penColour = kRed;
                    canvas.brushClear = false;
                    canvas.brushColour = kBlue;
                    canvas.Rectangle(R + 1, labelRow - 7, R + p.right, labelRow + th - 4);
                    canvas.fontColour = gs.PrevClose <= value ? kRed : 0x00FF00;
                    const QString t = pct > 100  ? QString::asprintf("%.1f%%", pct)
                                      : pct > 10 ? QString::asprintf("%.2f%%", pct)
                                                 : QString::asprintf("%.3f%%", pct);
                    canvas.TextOut(R + 3, labelRow - 4, t);
                    canvas.brushClear = true;
                    canvas.penColour = background ^ 0xFFFFFF;
                }
            }
        }
    }
    if (cx >= left) {
        canvas.Line(cx, top, cx, H);
        if (view.TimeShare) {
            const int s = Trunc((cx - left) / bw);
            if (s < 241 && bottom >= th) {
                const int half = canvas.TextWidth(QStringLiteral("88:88")) / 2 + 3;
                const int h = s < 121 ? 0 : 1;
                const int m = s - 150 * h + 30;
                const QString t = QString::asprintf("%.02d:%.02d", m / 60 + 4 * h + 9, m % 60);
                const int centre = std::max(cx, left + half);
                canvas.penColour = kRed;
                canvas.brushClear = false;
                canvas.brushColour = kBlue;
                canvas.Rectangle(centre - half, H - bottom, centre + half, H);
                canvas.fontColour = kWhite;
                canvas.brushClear = true;
                canvas.TextOut(std::max(cx - half + 3, left + 1), H - bottom + 2, t);
            }
        } else {
            const int b = Trunc((cx - left) / bw) + first;
            if (b < barCount && b < last && bottom >= th && dates) {
                double d = 0, t = 0;
                Pane::At(dates, b, d);
                if (times) Pane::At(times, b, t);
                const QString text = TPanePainter::DateText(d, t, view.PeriodType);
                const QFont saved = canvas.font;
                canvas.font = SizedFont(saved, kTahoma, 7);  // the date axis' font
                // A box over the whole height of the date axis, so that no axis label shows
                // around it, kept inside the plot's width.
                const int half = canvas.TextWidth(text) / 2 + 4;
                const int k =
                    std::clamp(cx, left + half + 1, std::max(left + half + 1, R - half - 1));
                const int floor = H - bottom;
                canvas.FillRect(k - half, floor + 1, k + half, H, kWhite);
                canvas.fontColour = kBlack;
                canvas.brushClear = true;
                canvas.TextOut(k - half + 4,
                               floor + 1 + std::max(0, (bottom - 1 - canvas.TextHeight(text)) / 2),
                               text);
                canvas.font = saved;
            }
        }
    }
}

// ---- The steps of a pane's paint ----

// One command of the drawing list, taken apart once per paint.
struct Command {
    QString kind;
    QStringList args;
    QString attributes;
};

Command ParseCommand(const QString& entry) {
    Command c;
    const qsizetype sep = entry.indexOf(QLatin1String("::"));
    const QString command = sep >= 0 ? entry.left(sep) : entry;
    c.attributes = sep >= 0 ? entry.mid(sep + 2) : QString();
    const qsizetype eq = command.indexOf(u'=');
    c.kind = eq >= 0 ? command.left(eq) : command;
    c.args = formula::SplitPieces(eq >= 0 ? command.mid(eq + 1) : QString(), QStringLiteral(","),
                                  101, false);
    return c;
}

// What one paint carries from step to step besides the pane's geometry.
struct PaintState {
    int cursorY = -1;
    int cx = -1;     // the cursor's column
    int keyBar = 0;  // the keyboard cursor's bar
    std::uint32_t panel = 0;
    QString title;
    int legend = 0;  // where the legend starts
    std::vector<Command> commands;
    std::vector<TPaneLayout::Legend> legendItems;
    const TPaneLayout* before = nullptr;  // a part-paint: the layout of the paint before
};

// 1. Layout: margins, plot, bar width, the visible bars and the cursor's column.
void LayOut(Pane& p, PaintState& s, int firstBar, int cursorX, double barWidth) {
    TGS& gs = p.gs;
    TPaneView& view = p.view;
    const std::uint32_t background = p.background;
    s.panel = PanelColour(background);
    p.th = p.c.TextHeight(QStringLiteral("H")) + 2;
    p.top = view.ShowTitle ? p.th : p.th / 2;
    p.bottom = view.ShowDateAxis ? 18 : p.th / 2;
    p.left = view.ShowLeftAxis ? 55 : 0;
    p.right = view.ShowRightAxis ? 55 : 0;
    p.R = p.W - p.right;
    view.PlotRect = {view.OriginX + p.left, view.OriginY + p.top, view.OriginX + p.W - p.right + 1,
                     view.OriginY + p.H - p.bottom + 1};
    const int barCount = gs.BarCount();
    double bw = barWidth > 0 && std::isfinite(barWidth) ? barWidth : 5;
    if (view.TimeShare)
        bw = double(p.W - p.left - p.right) / (view.FitAllBars && barCount > 0 ? barCount : 240);
    if (!(bw > 0)) bw = 1;
    p.bw = bw;
    int first = std::max(0, firstBar);
    int count = Trunc((p.R - p.left) / bw);
    if (view.TimeShare) count = 240, first = 0;
    p.first = first;
    p.from = first;
    p.last = std::max(first, std::min(first + count, barCount));
    s.cx = cursorX;
    s.keyBar = cursorX;
    if (s.cursorY == -2) {
        if (view.TimeShare) {
            s.cx = Trunc(bw * (s.keyBar - first)) + p.left;
        } else {
            s.keyBar = std::max(s.keyBar, first);
            if (s.keyBar >= p.last) s.keyBar = p.last - 1;
            s.cx = Trunc(bw * (s.keyBar - first)) + p.left + Trunc(bw / 2) - (bw > 8 ? 1 : 0);
        }
    }
    view.BarWidthOut = bw;
    view.FirstBarOut = first;
    view.CursorBar = 0;
    view.CursorValue = kNoValue;
}

// 2. The title line and the axis panel.
void ComposeTitle(Pane& p, PaintState& s) {
    const TGS& gs = p.gs;
    const TPaneView& view = p.view;
    s.title = gs.SymbolName.isEmpty() ? gs.SymbolCode : gs.SymbolName;
    if (!view.TimeShare) {
        if (!gs.PeriodName.isEmpty()) s.title += u'(' + gs.PeriodName + u')';
        if (!gs.TechName.isEmpty()) s.title += u' ' + gs.TechName.toUpper() + u' ';
    }
    s.legend = p.c.TextWidth(s.title);
}

void DrawTitleAndPanels(Pane& p, PaintState& s) {
    TPaneView& view = p.view;
    TPaneCanvas& canvas = p.c;
    if (view.ShowTitle) {
        canvas.fontColour = p.background ^ 0xFFFFFF;
        canvas.brushClear = !view.TitleHighlight;
        canvas.brushColour = kTitleHighlight;
        canvas.TextOut(p.left + 2, 2, s.title);
    }
    if (view.ShowLeftAxis || view.ShowRightAxis) {
        canvas.penColour = view.FrameColor;
        canvas.brushColour = s.panel;
        canvas.brushClear = false;
        const int w = (view.TimeShare && !view.MainWindow && view.ShowDateAxis) ? p.bottom : 0;
        if (view.ShowLeftAxis)
            canvas.Rectangle(0, 0, p.left + 1, p.H - w);
        else
            canvas.Rectangle(p.R, 0, p.R + p.right, p.H - w);
    }
}

// 3. The value range of the visible bars over the series the commands draw; false when the
// pane has nothing to scale (it keeps its title and panels only).
bool SetValueRange(Pane& p, PaintState& s) {
    TGS& gs = p.gs;
    TPaneView& view = p.view;
    const int H = p.H, top = p.top, bottom = p.bottom, th = p.th;
    if (H < top + bottom + 5 || gs.BarCount() <= 0) return false;
    std::vector<Tbian*> ranged;
    bool missingShown = false;
    auto collect = [&](const QString& name, bool complain) {
        if (Tbian* series = gs.FindSeries(name)) {
            ranged.push_back(series);
        } else if (complain && !missingShown) {
            missingShown = true;
            MessageRequest box;
            box.text = QStringLiteral("变量名: ") + name + QStringLiteral(" 没有定义!");
            box.icon = MessageIcon::Warning;
            ShowMessage(box);
        }
    };
    bool sticks = false;
    s.commands.reserve(static_cast<std::size_t>(gs.DrawList.size()) + 1);
    for (const QString& entry : gs.DrawList) {
        s.commands.push_back(ParseCommand(entry));
        const Command& c = s.commands.back();
        if (c.kind == u"stickline") {
            collect(c.args.value(0), false);
            collect(c.args.value(1), false);
        } else if (c.kind == u"drawkline") {
            for (int k = 0; k < 4; ++k) collect(c.args.value(k), false);
        } else if (c.kind == u"drawicon" || c.kind == u"drawtext") {
            collect(c.args.value(1), true);
        } else if (c.kind == u"ployline") {
            collect(c.args.value(1), false);
        } else {
            collect(c.args.value(0), false);
        }
        if (c.attributes.contains(QLatin1String("stick,")) || HasStickAttribute(c.attributes) ||
            c.kind == u"volstick")
            sticks = true;
    }
    if (!view.TimeShare && (gs.DrawK == 1 || (gs.DrawK == -1 && view.MainWindow)))
        for (const char* name : {"open", "close", "high", "low"})
            if (Tbian* series = gs.BarData().Find(QLatin1String(name))) ranged.push_back(series);
    if (ranged.empty()) return false;

    const bool timeSharePrice = view.TimeShare && view.MainWindow;
    double mx = -10000000000.0, mn = 10000000000.0;
    bool any = false;
    if (timeSharePrice && view.RangeWithPrevClose && gs.PrevClose != kNoValue)
        mx = mn = gs.PrevClose, any = true;
    for (Tbian* series : ranged)
        for (int i = p.first; i < p.last; ++i) {
            double v;
            if (!Pane::At(series, i, v) || v == kNoValue) continue;
            mx = std::max(mx, v);
            mn = std::min(mn, v);
            any = true;
        }
    if (!any) return false;  // nothing to scale: title and panels only
    // Room above and below the values is a share of the visible range, not of the price: a
    // currency pair that moved 20 pips fills its pane. Sticks keep their zero baseline.
    const bool baseline = sticks && mn > 0;
    if (baseline) mn = 0;
    if (mx > mn) {
        const double pad = (mx - mn) * kRangePadding;
        mx += pad;
        if (!baseline) mn -= pad;
    } else {
        // A flat series sits in the middle of its pane.
        const double half = std::max(std::fabs(mx) * 0.001, 0.0001);
        mx += half;
        mn -= half;
    }
    if (Trunc(mx * 10000) == 0 && std::fabs(mx) < 1 && mn < 0) mx = 0;
    if (Trunc(mn * 10000) == 0 && std::fabs(mn) < 1 && mx > 0) mn = std::min(mn, -0.001);
    if (!(mx > mn)) mx = mn + std::max(std::fabs(mn) * 0.01, 0.001);
    p.max = mx;
    p.min = mn;
    view.VisibleMax = mx;
    view.VisibleMin = mn;
    p.format = TPanePainter::LabelFormat(7, mx, p.divisor);
    if (view.MainWindow && view.Digits >= 0 && std::fabs(mx) < 1e9 && std::fabs(mn) < 1e9) {
        // Prices are written with the product's decimals.
        p.format = QString::asprintf("%%.%df", std::min(view.Digits, 10));
        p.divisor = 1;
    } else {
        // Enough decimals that neighbouring axis labels differ (a range of 1.08 to 1.10
        // would otherwise show "1.10" five times).
        int intervals = (H - top - bottom) / 35;
        if (intervals == 0) intervals = std::min(8, (H - top - bottom) / (th + 6) + 1);
        p.format = WidenFormat(p.format, (mx - mn) / std::max(1, intervals) / p.divisor);
    }
    p.scale = (H - top - bottom) / (mx - mn);
    p.E = p.bw > 8 ? p.bw - 2 : p.bw > 2 ? p.bw - 1 : p.bw;
    p.ranged = true;
    return true;
}

// The rows (top, one past the bottom) the last close's tag covers on the axis for a close at
// that row.
struct TagRows {
    int top, bottom;
};
TagRows CloseTagRows(const Pane& p, int row) {
    const int r = std::clamp(row, p.top + 7, std::max(p.top + 7, p.H - p.th + 4));
    return {r - 7, r + p.th - 4};
}

int CloseRow(const Pane& p);

// 4. The price axis: frame, ticks, labels and the divisor's marker.
void DrawPriceAxis(Pane& p, const PaintState& s, const QFont& font) {
    TPaneView& view = p.view;
    TPaneCanvas& canvas = p.c;
    const int H = p.H, top = p.top, bottom = p.bottom, left = p.left, R = p.R, th = p.th;
    const double mx = p.max, mn = p.min, divisor = p.divisor;
    canvas.penColour = view.FrameColor;
    canvas.Line(0, 0, R, 0);
    canvas.Line(left, 0, left, H);
    canvas.Line(R - 1, 0, R - 1, H);
    const QFont saved = canvas.font;
    canvas.font = SizedFont(font, kTahoma, 8);
    canvas.fontColour = kRed;
    int intervals = (H - top - bottom) / 35;
    if (intervals == 0) intervals = std::min(8, (H - top - bottom) / (th + 6) + 1);
    // The values labelled, top to bottom.
    std::vector<double> values;
    double tick = 0;  // the value between two small ticks; 0: ticks by pixels
    if (view.MainWindow && view.Digits >= 0 && divisor == 1) {
        // Prices: whole multiples of a step the product's decimals can show, each at its row.
        const double unit = TPanePainter::PriceStep(mn, mx, intervals, view.Digits);
        // Counted by index, so that values too large for the step still end the loops.
        const double hi = std::floor(mx / unit + 1e-9), lo = std::ceil(mn / unit - 1e-9);
        for (int i = 0; i <= intervals + 1 && hi - i >= lo; ++i) values.push_back((hi - i) * unit);
        tick = unit / 5;
        const double from = std::ceil(mn / tick - 1e-9);
        for (int i = 0; tick * p.scale >= 3 && i <= H && (from + i) * tick <= mx; ++i) {
            const int y = p.Y((from + i) * tick);
            canvas.Line(R, y, R + 4, y);
        }
        for (const double v : values) canvas.Line(R, p.Y(v), R + 8, p.Y(v));
    } else {
        const double step = double(H - top - bottom) / intervals;
        for (int k = 0; k <= intervals; ++k) {
            const int y = Trunc(k * step) + top;
            canvas.Line(R, y, R + 8, y);
            for (int i = 1; i <= 4; ++i)
                canvas.Line(R, y + Trunc(i * step / 5), R + 4, y + Trunc(i * step / 5));
            double v = mx - k * step / p.scale;
            if (k == 0) v = mx;
            if (k == intervals) v = mn;
            values.push_back(v);
        }
    }
    canvas.brushColour = view.LightPanels ? s.panel : p.background;
    canvas.brushClear = true;
    canvas.fontColour = kButtonFace;
    const int closeRow = CloseRow(p);
    const TagRows tag = CloseTagRows(p, closeRow);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const QString text = Formatted(p.format, values[k] / divisor);
        const int y =
            tick > 0 ? p.Y(values[k]) : Trunc(k * (double(H - top - bottom) / intervals)) + top;
        // Labels stay inside the pane, clear of the next one.
        const int row = std::max(0, std::min(y - 6, H - canvas.TextHeight(text) - 1));
        // A label the last close's tag would cover in part is left out.
        if (closeRow >= 0 && row < tag.bottom && tag.top < row + canvas.TextHeight(text)) continue;
        p.axisTexts << text;
        p.axisRows.push_back(y);
        p.axisLabelHeight = canvas.TextHeight(text);
        if (view.ShowLeftAxis)
            canvas.TextOut(left - 2 - canvas.TextWidth(text), row, text);
        else if (view.ShowRightAxis)
            canvas.TextOut(R + 6, row, text);
    }
    if (p.divisor > 1) {
        const QString marker = p.divisor > 9999 ? QString::asprintf("×%d万", p.divisor / 10000)
                                                : QString::asprintf("×%d", p.divisor);
        canvas.penColour = kRed;
        canvas.brushClear = true;
        canvas.fontColour = kRed;
        if (view.ShowLeftAxis) {
            canvas.Rectangle(1, H - th - 2, left, H - 1);
            canvas.TextOut((left - canvas.TextWidth(marker)) / 2, H - th, marker);
        } else if (view.ShowRightAxis) {
            canvas.Rectangle(R + 1, H - th - 2, R + p.right, H - 1);
            canvas.TextOut(R + 1, H - th, marker);
        }
    }
    canvas.font = saved;
}

// 5. The price series: the K-line command (or dots of the close) and the last close's line
// and label.
bool ShowsKLine(const TGS& gs, const TPaneView& view) {
    return gs.DrawK == 1 || (gs.DrawK == -1 && view.MainWindow && !view.TimeShare);
}

bool HasBars(TGS& gs) {
    auto exists = [&](const char* n) {
        return gs.BarData().Find(QLatin1String(n)) || gs.Variables().Find(QLatin1String(n));
    };
    return exists("high") && exists("low") && exists("open") && exists("close");
}

// The K-line is the first command of a price window.
void InsertKLine(Pane& p, PaintState& s) {
    TGS& gs = p.gs;
    const QString kline = QStringLiteral("drawkline=high,low,open,close");
    if (ShowsKLine(gs, p.view) && HasBars(gs) &&
        (gs.DrawList.isEmpty() || gs.DrawList.first() != kline)) {
        gs.DrawList.prepend(kline);
        s.commands.insert(s.commands.begin(), ParseCommand(kline));
    }
}

void DrawPriceSeries(Pane& p) {
    TGS& gs = p.gs;
    TPaneView& view = p.view;
    TPaneCanvas& canvas = p.c;
    const int left = p.left, R = p.R;
    Tbian* close = gs.FindSeries(QStringLiteral("close"));
    if (ShowsKLine(gs, p.view) && !HasBars(gs)) {
        if (close && p.E > 1) {
            const int e = Trunc(p.E), half = e / 2;
            canvas.brushClear = false;
            for (int i = p.from; i < p.last; ++i) {
                double v, prev;
                if (!Pane::At(close, i, v)) continue;
                const bool rose = Pane::At(close, i - 1, prev) && v > prev;
                canvas.penColour = canvas.brushColour = rose ? kRed : kCyan;
                const int x = p.X(i), y = p.Y(v);
                canvas.Ellipse(x, y - half, x + e, y + half);
            }
            canvas.brushClear = true;
        }
    }
    if (view.MainWindow && close) {
        double v;
        if (Pane::At(close, p.last - 1, v) && p.min <= v && v <= p.max) {
            const int y = p.Y(v);
            canvas.penColour = kBlue;
            canvas.penStyle = Qt::SolidLine;
            canvas.penWidth = 1;
            canvas.Line(left, y, R, y);
            const QString text = Formatted(p.format, v / p.divisor);
            p.closeText = text;
            canvas.fontColour = kBlack;
            // The tag fills its rows of the axis panel (the axis left out the labels there).
            const TagRows tag = CloseTagRows(p, y);
            if (view.ShowLeftAxis || view.ShowRightAxis)
                p.tagTop = tag.top, p.tagBottom = tag.bottom;
            if (view.ShowLeftAxis) {
                canvas.FillRect(1, tag.top, left, tag.bottom, kButtonFace);
                canvas.brushClear = true;
                canvas.TextOut(left - 2 - canvas.TextWidth(text), tag.top + 1, text);
            } else if (view.ShowRightAxis) {
                canvas.FillRect(R + 1, tag.top, R + p.right, tag.bottom, kButtonFace);
                canvas.brushClear = true;
                canvas.TextOut(R + 6, tag.top + 1, text);
            }
        }
    }
}

// The commands of the drawing list, in order; outputs join the title's legend.
void DrawCommands(Pane& p, PaintState& s) {
    TGS& gs = p.gs;
    TPaneView& view = p.view;
    TPaneCanvas& canvas = p.c;
    for (const Command& c : s.commands) {
        const QString& kind = c.kind;
        const QStringList& args = c.args;
        canvas.penStyle = Qt::SolidLine;
        canvas.penWidth = 1;
        canvas.brushClear = true;
        if (kind == u"syline")
            DrawSyline(p, args.value(0), c.attributes);
        else if (kind == u"ployline")
            DrawPloyline(p, args);
        else if (kind == u"stickline")
            DrawStickline(p, args);
        else if (kind == u"drawkline")
            DrawKline(p, args);
        else if (kind == u"drawicon")
            DrawIcon(p, args);
        else if (kind == u"drawtext")
            DrawText(p, args, c.attributes);
        else if (kind == u"partline")
            DrawPartline(p, args);
        else if (kind == u"colorstick")
            DrawColorstick(p, args);
        else if (kind == u"volstick")
            DrawVolstick(p, args);
        else if (kind == u"twr")
            DrawTwr(p, args);
        else if (kind == u"btx")
            DrawBtx(p, args);
        if (view.ShowTitle && kind != u"drawkline" && gs.FindSeries(args.value(0)))
            s.legendItems.push_back({args.value(0), canvas.penColour});
    }
    canvas.penStyle = Qt::SolidLine;
    canvas.penWidth = 1;
}

// 6. The bar under the cursor and the date axis.
void DrawDateAxis(Pane& p, const PaintState& s, const QFont& font) {
    TGS& gs = p.gs;
    TPaneView& view = p.view;
    TPaneCanvas& canvas = p.c;
    const int first = p.first, last = p.last, H = p.H, bottom = p.bottom;
    const double bw = p.bw;
    const int barCount = gs.BarCount();
    view.FirstBarOut = first;
    view.BarWidthOut = bw;
    {
        int b =
            s.cursorY == -2 ? s.keyBar : Trunc((s.cx - p.left) / bw) + (view.TimeShare ? 0 : first);
        if (b < 0 || (!view.TimeShare && b < first)) b = view.TimeShare ? 0 : first;
        if (b >= barCount) b = barCount - 1;
        view.CursorBar = std::max(0, b);
    }
    Tbian* dates = gs.BarData().Find(QStringLiteral("date"));
    Tbian* times = gs.BarData().Find(QStringLiteral("time"));
    if (view.TimeShare || !view.ShowDateAxis || !dates) return;
    const QFont saved = canvas.font;
    canvas.font = SizedFont(font, kTahoma, 7);
    canvas.penColour = view.FrameColor;
    canvas.fontColour = ReadableOn(view.FrameColor, p.background);
    canvas.brushClear = true;
    const int floor = H - bottom;
    int labelEnd = -1000000;
    auto label = [&](int i) {
        double d = 0, t = 0;
        Pane::At(dates, i, d);
        if (times) Pane::At(times, i, t);
        return TPanePainter::DateText(d, t, view.PeriodType, false);
    };
    // A part-paint shows the dates the paint before chose (the same bars and dates).
    const bool again = s.before && canvas.clipped;
    canvas.Line(p.left, floor, p.R, floor);
    for (int i = first; i < last; ++i) {
        if (i % 4) continue;
        const int x = p.X(i) + Trunc(bw / 2);
        if (i % 8) {
            canvas.Line(x, floor, x, floor + 3);
            continue;
        }
        canvas.Line(x, floor, x, floor + 5);
        if (again) continue;
        const QString text = label(i);
        // A label that would run into the one before, or into the price axis, is left out.
        if (x - 2 < labelEnd || x - 2 + canvas.TextWidth(text) > p.R - 2) continue;
        canvas.TextOut(x - 2, floor + 6 - canvas.TextHeight(text) / 2, text);
        labelEnd = x - 2 + canvas.TextWidth(text) + 4;
        p.dateLabels.push_back(i);
    }
    if (again) {
        p.dateLabels = s.before->dateLabels;
        for (int i : p.dateLabels) {
            const int x = p.X(i) + Trunc(bw / 2);
            if (!canvas.Visible(x - 2, floor - 24, x + 240, floor + 48)) continue;
            const QString text = label(i);
            canvas.TextOut(x - 2, floor + 6 - canvas.TextHeight(text) / 2, text);
        }
    }
    canvas.font = saved;
}

// What a later paint compares to find out whether only the newest visible bar changed: a
// hash of every series a command draws at the visible bars but the last, and the bars of the
// K-line's marked high and low. A poly-line joins points far apart, so a pane with one is
// always painted whole.
void Summarise(Pane& p, const PaintState& s) {
    std::uint64_t hash = 1469598103934665603ull;
    // A word at a time (one multiply per value; a byte-wise hash costs eight in a chain).
    auto mix = [&hash](std::uint64_t v) {
        hash = (hash ^ v) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    p.incremental = !p.view.TimeShare;
    p.hiBar = p.loBar = -1;
    for (const Command& c : s.commands) {
        if (c.kind == u"ployline") p.incremental = false;
        for (const QString& arg : c.args) {
            const Tbian* series = p.gs.FindSeries(arg);
            if (!series) continue;
            mix(reinterpret_cast<std::uintptr_t>(series));
            for (int i = p.first; i < p.last - 1; ++i) {
                double v = 0;
                if (!Pane::At(series, i, v)) v = kNoValue;
                std::uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                mix(bits);
            }
        }
        if (c.kind == u"drawkline") {
            Tbian* hs = p.gs.FindSeries(c.args.value(0));
            Tbian* ls = p.gs.FindSeries(c.args.value(1));
            Tbian* os = p.gs.FindSeries(c.args.value(2));
            Tbian* cs = p.gs.FindSeries(c.args.value(3));
            double hi = 0, lo = 0;
            for (int i = p.first; hs && ls && os && cs && i < p.last; ++i) {
                double h, l, o, cl;
                if (!Pane::At(hs, i, h) || !Pane::At(ls, i, l) || !Pane::At(os, i, o) ||
                    !Pane::At(cs, i, cl))
                    continue;
                if (p.hiBar < 0 || h > hi) hi = h, p.hiBar = i;
                if (p.loBar < 0 || l < lo) lo = l, p.loBar = i;
            }
        }
    }
    // The bars' dates and times (the date axis).
    for (const char* name : {"date", "time"})
        if (const Tbian* series = p.gs.BarData().Find(QLatin1String(name)))
            for (int i = p.first; i < p.last; ++i) {
                double v = 0;
                if (!Pane::At(series, i, v)) v = kNoValue;
                std::uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                mix(bits);
            }
    p.history = hash;
}

// The row of the last close's line, -1 when the pane draws none.
int CloseRow(const Pane& p) {
    if (!p.view.MainWindow) return -1;
    const Tbian* close = p.gs.FindSeries(QStringLiteral("close"));
    double v;
    if (!close || !Pane::At(close, p.last - 1, v) || v < p.min || v > p.max) return -1;
    return p.Y(v);
}

// True when the new paint lays the pane out as the one before and draws the same at every
// visible bar but the last.
bool OnlyNewestBarChanged(const Pane& p, const PaintState& s, const TPaneLayout& l) {
    return p.ranged && l.ranged && p.incremental && l.incremental && p.W == l.W && p.H == l.H &&
           p.top == l.top && p.bottom == l.bottom && p.left == l.left && p.right == l.right &&
           p.bw == l.bw && p.first == l.first && p.last == l.last && p.max == l.max &&
           p.min == l.min && p.format == l.format && p.divisor == l.divisor &&
           p.history == l.history && p.hiBar == l.hiBar && p.loBar == l.loBar && s.title == l.title;
}

// 7. The user's drawing objects, over everything else.
void DrawObjects(Pane& p, const TPaneLayout& layout) {
    const TDrawingFrame f = TPanePainter::DrawingFrame(p.view, layout);
    if (!f.Valid()) return;
    const TBarClock clock = TBarClock::Of(p.gs);
    // Objects stay inside the plot: anchors beyond the visible prices would otherwise draw
    // over the title line, the axes and the pane below.
    QPainter& painter = p.c.p;
    painter.save();
    const QRect plot(f.left, f.top, f.right - f.left, f.bottom - f.top + 1);
    if (painter.hasClipping())
        painter.setClipRect(plot, Qt::IntersectClip);
    else
        painter.setClipRect(plot);
    for (const XXLine& o : p.view.Drawings)
        PaintDrawing(painter, o, LayOutDrawing(o, DrawingPoints(o, clock, f), f, false), p.c.font);
    painter.restore();
}

}  // namespace

// ---- The pane ----

namespace {

// True when the legend, before and after, stays in the rows above the plot and nothing the
// commands draw reaches those rows, so that a new legend needs none of the older bars drawn
// again. The legend's texts must keep to capitals, digits and the signs of numbers, whose ink
// ends on the baseline: a text is written two rows down in a line as high as the font, so with
// a descent of three rows or more its baseline lies above the plot's first row.
bool LegendStaysAbovePlot(const Pane& p, const PaintState& s, const QStringList& before,
                          const QStringList& after) {
    for (const Command& c : s.commands)
        if (!(c.kind == u"syline" || c.kind == u"drawkline" || c.kind == u"stickline" ||
              c.kind == u"colorstick" || c.kind == u"volstick"))
            return false;
    auto plain = [](const QStringList& texts) {
        for (const QString& text : texts)
            for (const QChar ch : text) {
                const char16_t u = ch.unicode();
                if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                      u == u':' || u == u'-' || u == u'+' || u == u' '))
                    return false;
            }
        return true;
    };
    if (!plain(before) || !plain(after)) return false;
    const QFontMetrics metrics(p.c.font);
    return metrics.descent() >= 3 && p.top >= metrics.height();
}

// The paint after the layout and the value range: every step that draws.
void PaintSteps(Pane& p, PaintState& s, const QFont& font, TPaneLayout& out) {
    TPaneView& view = p.view;
    DrawTitleAndPanels(p, s);
    if (!p.ranged) {
        p.Save(out, s.title, s.legend, {});
        return;
    }
    if (!view.TimeShare) DrawPriceAxis(p, s, font);
    DrawPriceSeries(p);
    DrawCommands(p, s);
    DrawDateAxis(p, s, font);
    p.closeRow = CloseRow(p);
    p.Save(out, s.title, s.legend, std::move(s.legendItems));
    out.legendTexts = LegendTexts(p, out, -1);
    // With the cross-hair on, the legend follows the cursor's bar.
    out.legendEnd = DrawLegend(
        p, out, view.ShowCrosshair && s.cx != -1 ? Trunc((s.cx - p.left) / p.bw) + p.first : -1,
        &out.legendTexts);
    if (view.ShowCrosshair || s.cursorY == -2) DrawCursorLines(p, s.cursorY, s.cx, s.keyBar);
    if (view.ShowTools && !view.Drawings.empty()) DrawObjects(p, out);
}

// What a full paint and a part-paint both set up first: the canvas over the bitmap, the
// pane, and its layout, title and value range.
struct PaneJob {
    PaneJob(TGS& gs, TPaneView& view, QImage& bitmap, std::uint32_t background, const QFont& font)
        : canvas(bitmap), pane(gs, view, canvas, background) {
        canvas.font = font;
        canvas.brushColour = background;
        pane.W = bitmap.width();
        pane.H = bitmap.height();
    }
    // False for an empty bitmap: nothing is painted.
    bool Prepare(int firstBar, int cursorY, int cursorX, double barWidth) {
        if (pane.W <= 0 || pane.H <= 0) return false;
        state.cursorY = cursorY;
        LayOut(pane, state, firstBar, cursorX, barWidth);
        ComposeTitle(pane, state);
        if (SetValueRange(pane, state)) {
            InsertKLine(pane, state);
            Summarise(pane, state);
        }
        return true;
    }
    TPaneCanvas canvas;
    Pane pane;
    PaintState state;
};

}  // namespace

void TPanePainter::DrawPane(TGS& gs, TPaneView& view, QImage& bitmap, std::uint32_t background,
                            const QFont& font, int firstBar, int cursorY, int cursorX,
                            double barWidth, TPaneLayout* layout) {
    PaneJob job(gs, view, bitmap, background, font);
    if (!job.Prepare(firstBar, cursorY, cursorX, barWidth)) return;
    // The layout is handed back however far the paint gets.
    TPaneLayout local;
    PaintSteps(job.pane, job.state, font, layout ? *layout : local);
}

QRegion TPanePainter::UpdatePane(TGS& gs, TPaneView& view, QImage& bitmap, std::uint32_t background,
                                 const QFont& font, int firstBar, double barWidth,
                                 TPaneLayout& layout) {
    PaneJob job(gs, view, bitmap, background, font);
    if (!job.Prepare(firstBar, -1, -1, barWidth)) return {};
    Pane& p = job.pane;
    PaintState& s = job.state;
    TPaneCanvas& canvas = job.canvas;
    QRegion region(0, 0, p.W, p.H);
    if (OnlyNewestBarChanged(p, s, layout)) {
        // The last close's line and label and the legend are painted again only when they
        // change; without them only the newest bars are drawn at all.
        const int row = CloseRow(p);
        double v = 0;
        const Tbian* close = gs.FindSeries(QStringLiteral("close"));
        const QString closeText = row >= 0 && Pane::At(close, p.last - 1, v)
                                      ? Formatted(p.format, v / p.divisor)
                                      : QString();
        const bool closeSame = row == layout.closeRow && closeText == layout.closeText;
        const QStringList legend = LegendTexts(p, layout, -1);
        const bool legendSame = legend == layout.legendTexts;
        // A new label on a line that stays (right axis): its tag on the axis alone.
        const bool tagOnly = !closeSame && row >= 0 && row == layout.closeRow &&
                             !p.view.ShowLeftAxis && p.view.ShowRightAxis;
        std::vector<int> rows;
        if (!closeSame && !tagOnly) rows = {layout.closeRow, row};
        region = NewestBarRegion(layout, rows, false);
        if (tagOnly) region += CloseTagBox(layout, row);
        // With the cross-hair on, the image's legend is the cursor's bar's: the whole line.
        const bool legendAbove = !legendSame && !p.view.ShowCrosshair &&
                                 LegendStaysAbovePlot(p, s, layout.legendTexts, legend);
        if (!legendSame)
            region += p.view.ShowCrosshair ? QRect(0, 0, p.W, layout.top + 1)
                                           : LegendBand(p, layout, legend,
                                                        legendAbove ? layout.top : layout.top + 1);
        s.before = &layout;
        if ((closeSame || tagOnly) && (legendSame || legendAbove))
            p.from = std::max(p.first, p.last - 4);
        canvas.ClipTo(region);
    }
    // The background of what is painted again (the canvas's fill keeps to the part; into its
    // own image it sets the pixels itself: a painter's fill of wide bands hands the work to
    // other threads, which costs more than it saves here).
    canvas.Fill(0, 0, p.W, p.H, background);
    PaintSteps(p, s, font, layout);
    return region;
}

QRegion TPanePainter::NewestBarRegion(const TPaneLayout& l, const std::vector<int>& closeRows,
                                      bool title) {
    QRegion region;
    if (!l.ranged || l.last <= l.first) return QRegion(0, 0, l.W, l.H);
    auto column = [&l](int bar) { return Trunc(l.bw * (bar - l.first)) + l.left; };
    const int from = std::max(l.first, l.last - 2);
    const int x = std::max(0, column(from) + (l.last - 2 >= l.first ? Trunc(l.bw / 2) : 0) - 1);
    // The price axis stays, but for the label of a marked high or low at the newest bar.
    const bool extreme = l.hiBar == l.last - 1 || l.loBar == l.last - 1;
    const int right = extreme ? l.W : std::min(l.W, l.R);
    region += QRect(x, 0, right - x, l.H);
    if (title) region += QRect(0, 0, l.W, l.top + 1);
    for (int row : closeRows) {
        if (row < 0) continue;
        // The line across the plot and its label's box on the axis, with the axis labels
        // the box leaves out or shows again.
        region += QRect(0, row - 1, l.W, 3);
        const int r = std::clamp(row, l.top + 7, std::max(l.top + 7, l.H - l.th + 4));
        region += QRect(0, r - 8 - l.th, l.left + 1, 3 * l.th + 6);
        region += CloseTagBox(l, row);
    }
    return region & QRect(0, 0, l.W, l.H);
}

QRect TPanePainter::CloseTagBox(const TPaneLayout& l, int row) {
    const int r = std::clamp(row, l.top + 7, std::max(l.top + 7, l.H - l.th + 4));
    return QRect(l.R - 1, r - 8 - l.th, l.W - l.R + 1, 3 * l.th + 6) & QRect(0, 0, l.W, l.H);
}

int TPanePainter::RowOf(const TPaneLayout& l, double value) {
    return l.H - Trunc((value - l.min) * l.scale) - l.bottom;
}

TDrawingFrame TPanePainter::DrawingFrame(const TPaneView& view, const TPaneLayout& l) {
    TDrawingFrame f;
    if (!l.ranged) return f;
    f.left = l.left;
    f.top = l.top;
    f.right = l.R + 1;
    f.bottom = l.H - l.bottom;
    f.max = l.max;
    f.min = l.min;
    f.barWidth = l.bw;
    f.body = l.E;
    f.first = l.first;
    f.digits = view.Digits;
    f.textHeight = l.th - 2;
    f.baseText = view.LevelBaseText;
    return f;
}

}  // namespace corvane

namespace corvane {

int TPanePainter::CursorBarAt(const TGS& gs, const TPaneView& view, const TPaneLayout& l,
                              int cursorY, int cursorX) {
    const int barCount = gs.BarCount();
    int b = 0;
    if (cursorY == -2) {
        b = cursorX;
        if (!view.TimeShare) {
            b = std::max(b, l.first);
            if (b >= l.last) b = l.last - 1;
        }
    } else {
        const double bw = l.bw > 0 ? l.bw : 1;
        b = Trunc((cursorX - l.left) / bw) + (view.TimeShare ? 0 : l.first);
        if (b < 0 || (!view.TimeShare && b < l.first)) b = view.TimeShare ? 0 : l.first;
    }
    if (b >= barCount) b = barCount - 1;
    return std::max(0, b);
}

void TPanePainter::DrawCursor(TGS& gs, TPaneView& view, QPainter& painter, const TPaneLayout& l,
                              const QFont& font, int cursorY, int cursorX) {
    TPaneCanvas canvas(painter);
    canvas.font = font;
    Pane p(gs, view, canvas, l.background);
    p.Load(l);
    p.axisRows = l.axisRows;
    p.axisLabelHeight = l.axisLabelHeight;
    view.CursorBar = CursorBarAt(gs, view, l, cursorY, cursorX);
    view.CursorValue = kNoValue;
    if (!l.ranged) return;
    int cx = cursorX;
    if (cursorY == -2) {
        const int b = view.CursorBar;
        cx = view.TimeShare
                 ? Trunc(l.bw * (b - l.first)) + l.left
                 : Trunc(l.bw * (b - l.first)) + l.left + Trunc(l.bw / 2) - (l.bw > 8 ? 1 : 0);
    }
    if (view.ShowTitle && !l.legend.empty()) {
        // The legend is written again for the cursor's bar.
        canvas.FillRect(l.left + l.legendStart + 2, 1, l.R - 1, l.top, l.background);
        DrawLegend(p, l,
                   view.ShowCrosshair && cx != -1 ? Trunc((cx - l.left) / l.bw) + l.first : -1);
    }
    if (view.ShowCrosshair || cursorY == -2) DrawCursorLines(p, cursorY, cx, view.CursorBar);
}

}  // namespace corvane
