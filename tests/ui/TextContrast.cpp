/*
 * Renders a widget through a paint device of its own whose engine sends every drawing call except
 * text, through a second QPainter, onto a QImage, and notes each text run with its clipped
 * device-space box and its effective pen colour. MeasureTexts then takes, for each noted box, the
 * most frequent pixel colour of that image as the text's background. It blends the pen over it by
 * the pen's alpha and turns the pair into a contrast ratio from relative luminance. The engine
 * copies painter state as it changes and sets clip and transform again before each draw call, so
 * the image matches what the widget would show.
 */
#include "TextContrast.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <algorithm>
#include <cmath>

namespace corvane::test {

namespace {

// Converts one sRGB channel in 0..1 to linear light: the low range is scaled, the rest raised to
// 2.4, e.g. 0.04 gives about 0.0031 and 1.0 stays 1.0.
double Channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Mixes each channel by alpha and rounds, e.g. red 255 at alpha 0.5 over red 0 gives lround(127.5)
// = 128; the result is opaque, since only red, green and blue are passed on.
QColor Blend(const QColor& top, double alpha, const QColor& below) {
    auto mix = [&](int a, int b) {
        return static_cast<int>(std::lround(a * alpha + b * (1 - alpha)));
    };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()));
}

struct TNotedText {
    QString text;
    QRectF box;  // device coordinates, already clipped
    QColor pen;  // with the painter's opacity in its alpha
};

// Paints everything but texts onto an image through a painter of its own, in device
// coordinates, honouring the clip of the painter and the system clip of the widget being
// painted; texts are noted instead.
class TTextlessEngine : public QPaintEngine {
public:
    // Declaring every feature lets QPainter hand all calls to this engine rather than emulating
    // some of them with other primitives.
    explicit TTextlessEngine(QImage& image)
        : QPaintEngine(QPaintEngine::AllFeatures), image_(image) {}

    // Filled in painting order, one entry per text run that survives the checks in drawTextItem.
    std::vector<TNotedText> texts;

    // The device argument is ignored: drawing always goes to image_ through painter_, which is not
    // the QPainter driving this engine.
    bool begin(QPaintDevice*) override { return painter_.begin(&image_); }
    bool end() override { return painter_.end(); }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged dirty are copied. The transform is kept in transform_ rather than set
    // on painter_, because Prepare must install the clip under an identity transform before
    // restoring it.
    void updateState(const QPaintEngineState& state) override {
        const DirtyFlags flags = state.state();
        if (flags & DirtyPen) painter_.setPen(state.pen());
        if (flags & DirtyBrush) painter_.setBrush(state.brush());
        if (flags & DirtyBrushOrigin) painter_.setBrushOrigin(state.brushOrigin());
        if (flags & DirtyFont) painter_.setFont(state.font());
        if (flags & DirtyBackground) painter_.setBackground(state.backgroundBrush());
        if (flags & DirtyBackgroundMode) painter_.setBackgroundMode(state.backgroundMode());
        if (flags & DirtyHints) painter_.setRenderHints(state.renderHints());
        if (flags & DirtyCompositionMode) painter_.setCompositionMode(state.compositionMode());
        if (flags & DirtyOpacity) painter_.setOpacity(state.opacity());
        if (flags & DirtyTransform) transform_ = state.transform();
    }

    void drawRects(const QRectF* rects, int count) override {
        Prepare();
        painter_.drawRects(rects, count);
    }
    void drawLines(const QLineF* lines, int count) override {
        Prepare();
        painter_.drawLines(lines, count);
    }
    void drawEllipse(const QRectF& rect) override {
        Prepare();
        painter_.drawEllipse(rect);
    }
    void drawPath(const QPainterPath& path) override {
        Prepare();
        painter_.drawPath(path);
    }
    void drawPoints(const QPointF* points, int count) override {
        Prepare();
        painter_.drawPoints(points, count);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        Prepare();
        // Polyline mode draws an open outline; the other modes pick the fill rule that matches.
        if (mode == PolylineMode)
            painter_.drawPolyline(points, count);
        else
            painter_.drawPolygon(points, count,
                                 mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        Prepare();
        painter_.drawPixmap(r, pm, sr);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override {
        Prepare();
        painter_.drawTiledPixmap(r, pm, s);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags flags) override {
        Prepare();
        painter_.drawImage(r, image, sr, flags);
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // Called although nothing is painted here, so that clip_ and clipNow_ are current for the
        // box clipping below.
        Prepare();
        const QString text = item.text();
        // Runs of only white space are skipped, as they have no colour to measure.
        if (text.trimmed().isEmpty()) return;
        // The box is built from the baseline point: a baseline at y=20 with ascent 12 and descent
        // 3 spans y 8 to 23.
        const QRectF logical(p.x(), p.y() - item.ascent(), item.width(),
                             item.ascent() + item.descent());
        // Mapped into device pixels, then cut to the image; the clip's bounding rectangle is used,
        // which can be larger than a region that is not rectangular.
        QRectF box = transform_.mapRect(logical) & QRectF(image_.rect());
        if (clipNow_) box &= QRectF(clip_.boundingRect());
        // Boxes thinner than a pixel in either direction are dropped.
        if (box.width() < 1 || box.height() < 1) return;
        QColor pen = painter_.pen().color();
        // Painter opacity is folded into the pen's alpha, e.g. an opaque pen at opacity 0.5 is
        // noted with alpha 0.5.
        pen.setAlphaF(static_cast<float>(pen.alphaF() * painter_.opacity()));
        texts.push_back({text, box, pen});
    }

private:
    // The clip of the painter (as the painter reports it: what it hands to the engine is not
    // always in the engine's coordinates) and the system clip of the widget being painted,
    // in device pixels; then the painter's transform.
    void Prepare() {
        // The driving painter's clip region is in its logical coordinates, so it is mapped through
        // its device transform to reach device pixels.
        QRegion region;
        bool on = false;
        if (QPainter* source = painter(); source && source->hasClipping()) {
            region = source->deviceTransform().map(source->clipRegion());
            on = true;
        }
        // The system clip narrows drawing to the part of the widget being rendered; with a painter
        // clip as well, the two are intersected.
        const QRegion system = systemClip();
        if (!system.isEmpty()) {
            region = on ? region.intersected(system) : system;
            on = true;
        }
        // The clip is set again only when it changed. The transform is reset first because
        // QPainter interprets a clip region in its current transform, and this region is already
        // in device pixels.
        if (on != clipNow_ || region != clip_) {
            clipNow_ = on;
            clip_ = region;
            painter_.setTransform(QTransform());
            if (on)
                painter_.setClipRegion(region);
            else
                painter_.setClipping(false);
        }
        // Restored on every call, since the clip step above leaves painter_ on the identity
        // transform.
        painter_.setTransform(transform_);
    }

    // Refers to the device's image; the device declares its image before its engine, so the image
    // exists when the engine is built.
    QImage& image_;
    QPainter painter_;
    QTransform transform_;
    QRegion clip_;
    bool clipNow_ = false;
};

class TTextlessDevice : public QPaintDevice {
public:
    // Members are set up in declaration order, image_ before engine_, which the engine's reference
    // to the image depends on.
    TTextlessDevice(QSize size, int dpiX, int dpiY)
        : image_(size, QImage::Format_ARGB32_Premultiplied),
          engine_(image_),
          dpiX_(dpiX),
          dpiY_(dpiY) {
        image_.fill(QColor(0xFF, 0x00, 0xFF));  // anything unpainted shows
    }
    // QPaintDevice declares paintEngine const, but the engine has to note texts, hence the cast.
    QPaintEngine* paintEngine() const override { return const_cast<TTextlessEngine*>(&engine_); }
    const QImage& Image() const { return image_; }
    const std::vector<TNotedText>& Texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return image_.width();
            case PdmHeight:
                return image_.height();
            case PdmWidthMM:
                // Integer form of pixels × 25.4 / dpi: 960 pixels at 96 dpi give 960 × 254 / 960 =
                // 254 mm.
                return image_.width() * 254 / (dpiX_ * 10);
            case PdmHeightMM:
                return image_.height() * 254 / (dpiY_ * 10);
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return dpiX_;
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return dpiY_;
            case PdmDevicePixelRatio:
                // A ratio of 1 makes one logical pixel one image pixel, so the image is exactly
                // the widget's size.
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        // Metrics not listed above report 0.
        return 0;
    }

private:
    QImage image_;
    TTextlessEngine engine_;
    int dpiX_;
    int dpiY_;
};

}  // namespace

// Weighted sum of the linearised channels; green weighs most, so pure green reads far lighter than
// pure blue.
double RelativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * Channel(c.redF()) + 0.7152 * Channel(c.greenF()) + 0.0722 * Channel(c.blueF());
}

// Order of the arguments does not matter: black and white give (1 + 0.05) / (0 + 0.05) = 21, and a
// colour against itself gives 1.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Builds a line such as "Buy" #000000 on #ffffff (21.00:1) at 10,4, with the ratio to two decimals
// and the box's top-left corner.
QString TTextSample::Describe() const {
    return QStringLiteral("\"%1\" %2 on %3 (%4:1) at %5,%6")
        .arg(text, color.name(), background.name())
        .arg(ratio, 0, 'f', 2)
        .arg(box.x())
        .arg(box.y());
}

std::vector<TTextSample> MeasureTexts(QWidget& widget, const std::vector<QWidget*>& skip) {
    // Polishing first applies style and palette, so the render uses the colours the widget would
    // show.
    widget.ensurePolished();
    // Uses the widget's logical DPI so that fonts are laid out as on screen.
    TTextlessDevice device(widget.size(), widget.logicalDpiX(), widget.logicalDpiY());
    {
        // The painter lives in its own scope so that painting has ended before the image and the
        // noted texts are read.
        QPainter painter(&device);
        // The window background is drawn too, or the image would keep its fill colour under texts;
        // the empty region renders the whole widget.
        widget.render(&painter, QPoint(), QRegion(),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Skipped areas are rectangles in the rendered widget's coordinates; a skipped widget that is
    // hidden excludes nothing.
    std::vector<QRect> skipped;
    for (QWidget* w : skip)
        if (w && w->isVisible()) skipped.emplace_back(w->mapTo(&widget, QPoint(0, 0)), w->size());

    const QImage& image = device.Image();
    std::vector<TTextSample> samples;
    for (const TNotedText& noted : device.Texts()) {
        // Rounded outward to whole pixels and cut to the image; a box with no pixels left is
        // ignored.
        const QRect box = noted.box.toAlignedRect() & image.rect();
        if (box.isEmpty()) continue;
        // A text is left out when the centre of its box lies in a skipped widget's area.
        if (std::any_of(skipped.begin(), skipped.end(),
                        [&](const QRect& r) { return r.contains(box.center()); }))
            continue;
        // The background is the colour most of the box has.
        QHash<QRgb, int> counts;
        // Counts every pixel colour in the box; glyphs were never painted, so the counts hold only
        // what lies under the text.
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) ++counts[image.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        // On a tie the colour met first in the hash's iteration order wins, because only a
        // strictly larger count replaces it.
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        TTextSample sample;
        sample.text = noted.text;
        sample.box = box;
        // The background is built from a QRgb, whose alpha QColor ignores, so it is always opaque.
        sample.background = QColor(background);
        // A translucent pen is judged by the colour it actually yields on that background.
        sample.color = Blend(noted.pen, noted.pen.alphaF(), sample.background);
        sample.ratio = ContrastRatio(sample.color, sample.background);
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace corvane::test
