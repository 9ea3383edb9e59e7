/*
 * Draws a scrolling grid of fixed-size quote tiles, one per product symbol, and turns clicks on a
 * tile into the panel's trade, chart and selection signals. TKvRatePanel owns the tiles as
 * children of an inner canvas widget. It keeps them both in creation order and in a hash keyed by
 * upper-case symbol, and lays them out again when products are set, when grouping changes and when
 * the viewport resizes. Each tile paints from its own copy of the last tick and asks the panel
 * whether quotes are stale. Ticks reach a tile by symbol through UpdateTick, and tiles write the
 * panel's selected symbol directly through friend access.
 */
#include "ui/main/KvRatePanel.h"

#include <QFontDatabase>
#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <mutex>

#include "core/Utils.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "ui/main/KvRateGrid.h"

namespace corvane {

namespace {

// The family is chosen once, on the first call: a preferred sans-serif family when it is
// installed, otherwise the system's general font. Every later call reuses it and only changes size
// and weight.
QFont TileFont(int pointSize, bool bold = false) {
    static const QString family = [] {
        const QString wanted = QStringLiteral("Microsoft Sans Serif");
        return QFontDatabase::hasFamily(wanted)
                   ? wanted
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    QFont font(family);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// A rectangle given by its left, top, right and bottom edges (right and bottom exclusive).
QRect Edges(int l, int t, int r, int b) {
    // Negative extents clamp to zero, so reversed edges give an empty rectangle that contains no
    // point; for example, Edges(10, 0, 5, 4) is 0 pixels wide.
    return QRect(l, t, std::max(r - l, 0), std::max(b - t, 0));
}

// The pitch is one pixel more than the 198 x 112 tile, which leaves a one-pixel gap between
// neighbours; kMargin is the gap around the whole grid.
constexpr int kPitchX = 199;
constexpr int kPitchY = 113;
constexpr int kMargin = 3;

}  // namespace

// ---- Tile ----

TKvTickControl::TKvTickControl(TKvRatePanel& panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    // A fixed size keeps every tile at kWidth x kHeight, which the pitch arithmetic in
    // ArrangeTiles relies on.
    setFixedSize(kWidth, kHeight);
    // Needed so mouseMoveEvent runs without a button held, to switch the cursor over the clickable
    // areas.
    setMouseTracking(true);
    // PaintTo fills the whole rectangle itself, so Qt need not erase the tile first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Resets the tick to a fresh record seeded from the product's current bid and ask. High and low
// both start at the bid until the first real tick replaces the record.
void TKvTickControl::Init(const TProductItem& product, const QString& bidLabel,
                          const QString& askLabel, const QString& lowLabel,
                          const QString& highLabel) {
    symbol_ = product.Symbol;
    setObjectName(QStringLiteral("tile_") + product.Symbol);
    name_ = product.sName;
    bidLabel_ = bidLabel;
    askLabel_ = askLabel;
    lowLabel_ = lowLabel;
    highLabel_ = highLabel;
    digits_ = product.Digit;
    // Only a product state of 1 makes the tile's sell and buy halves clickable.
    tradable_ = product.State == 1;
    tick_ = TTickRecord{};
    tick_.SetSymbol(product.Symbol);
    tick_.bid = product.Bid;
    tick_.ask = product.Ask;
    tick_.high = product.Bid;
    tick_.low = product.Bid;
    text_ = Qt::white;
    fontSize_ = 8;
    smallFontSize_ = 7;
    update();
}

void TKvTickControl::SetTick(const TTickRecord& tick) {
    tick_ = tick;
    update();
}

// The tile splits at half its width; for a width of 198, h is 99. Sell covers x 1 to 98 and buy
// covers x 99 to 196, both on y 20 to 69. The chart button is the 19-pixel square at the top
// right, and the title is the top strip to its left. Points on the one-pixel border or below y 70
// give None.
TKvTickControl::TArea TKvTickControl::AreaAt(const QPoint& point) const {
    const int w = width();
    const int h = w / 2;
    if (Edges(1, 20, h, 70).contains(point)) return TArea::Sell;
    if (Edges(h, 20, w - 1, 70).contains(point)) return TArea::Buy;
    if (Edges(w - 20, 1, w - 1, 20).contains(point)) return TArea::Chart;
    if (Edges(1, 1, w - 21, 20).contains(point)) return TArea::Title;
    return TArea::None;
}

void TKvTickControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTo(painter);
}

void TKvTickControl::PaintTo(QPainter& painter) const {
    const int W = width();
    const int H = height();
    const int h = W / 2;
    painter.fillRect(rect(), background_);
    painter.setPen(frame_);
    painter.setBrush(background_);
    painter.drawRect(1, 1, W - 3, H - 3);
    painter.setBrush(Qt::NoBrush);
    // While stale, the gradient and the direction arrows are left out and all price text turns
    // grey.
    const bool stale = panel_.Stale();
    if (!stale)
        painter.drawImage(QPoint(2, 2),
                          TKvRatePanel::Background(tick_.direction == 1, QSize(W - 4, H - 4)));
    const QColor text = stale ? QColor(0x80, 0x80, 0x80) : text_;

    const auto price = [this](double value) {
        return FormatPrice(digits_, false, QString(), value);
    };
    painter.setFont(TileFont(fontSize_));
    // A product that cannot be traded has its name in a yellowish colour, even while stale.
    painter.setPen(tradable_ ? text : QColor(0xB0, 0xB0, 0x40));
    // The top strip holds the name in its left half and the last tick's time in its right half.
    painter.drawText(Edges(1, 7, (W - 2) / 2, 20), Qt::AlignCenter | Qt::TextSingleLine, name_);
    painter.drawText(Edges((W - 2) / 2, 7, W - 1, 20), Qt::AlignCenter | Qt::TextSingleLine,
                     UnixDateTimeText(tick_.time, QStringLiteral("hh:nn:ss"), QStringLiteral("-")));

    painter.setPen(text);
    painter.setFont(TileFont(10, true));
    painter.drawText(Edges(11, 25, h, 50), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     bidLabel_);
    painter.drawText(Edges(h + 16, 25, W, 50),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, askLabel_);
    painter.setFont(TileFont(fontSize_));
    // The high sits under the buy half and the low under the sell half.
    painter.drawText(Edges(h, 70, W - 1, 110), Qt::AlignCenter | Qt::TextSingleLine,
                     highLabel_ + QStringLiteral(":  ") + price(tick_.high));
    painter.drawText(Edges(1, 70, h, 110), Qt::AlignCenter | Qt::TextSingleLine,
                     lowLabel_ + QStringLiteral(":  ") + price(tick_.low));
    // The bid is drawn on the sell half and the ask on the buy half.
    DrawSplitPrice(painter, Edges(1, 38, h, 75), tick_.bid, text);
    DrawSplitPrice(painter, Edges(h, 38, W - 1, 75), tick_.ask, text);
    if (!stale) {
        DrawArrow(painter, Edges(h - 20, 35, h, 40));
        DrawArrow(painter, Edges(W - 20, 35, W - 1, 40));
    }

    // The chart button in the top right corner.
    if (TKvRateGrid::HasChart(symbol_))
        painter.drawPixmap(W - 19, 3,
                           TKvRateGrid::ChartPicture().scaled(14, 14, Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
}

// Splits the formatted price into a small head, large final digits and, with more than one digit,
// a small last character. For example, the text "1.23456" with 5 digits gives head "1.23", large
// "45" and small "6". With one or no digits, the last two characters are large and nothing is
// small.
void TKvTickControl::DrawSplitPrice(QPainter& painter, const QRect& r, double value,
                                    const QColor& color) const {
    const QString s = FormatPrice(digits_, false, QString(), value);
    const int n = digits_ > 1 ? 3 : 2;
    // The head clamps to empty when the text is shorter than the split length.
    const QString head = s.left(std::max<qsizetype>(s.size() - n, 0));
    const QString tail = s.right(n);
    const QString large = n == 3 ? tail.left(2) : tail;
    const QString small = n == 3 ? s.right(1) : QString();
    const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
    // The split point sits 8 pixels left of the rectangle's centre. The head is right-aligned up
    // to it, and the large digits start there.
    const int mid = L + (R - L) / 2 - 8;
    painter.setPen(color);
    painter.setFont(TileFont(10));
    painter.drawText(Edges(L, T, mid, B), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     head);
    const QFont big = TileFont(22, true);
    painter.setFont(big);
    painter.drawText(Edges(mid, T - 3, R, B), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     large);
    if (!small.isEmpty()) {
        // The small character starts right after the large digits' width. Its rectangle's bottom
        // shrinks by half that width, which lifts it above the large digits' centre line.
        const int w = QFontMetrics(big).horizontalAdvance(large);
        painter.setFont(TileFont(smallFontSize_));
        painter.drawText(Edges(mid + w, T - 3, R, B - w / 2),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, small);
    }
}

// A triangle 10 wide and 6 high, pointing up when the tick's direction is 1 and down otherwise. It
// is always drawn in the normal text colour, because PaintTo calls this only when not stale.
void TKvTickControl::DrawArrow(QPainter& painter, const QRect& r) const {
    const int x0 = r.left() + r.width() / 4 - 8;
    const int y0 = r.top() + r.height() / 2 - 6;
    QPolygon triangle;
    if (tick_.direction == 1)
        triangle << QPoint(x0 + 5, y0) << QPoint(x0, y0 + 6) << QPoint(x0 + 10, y0 + 6);
    else
        triangle << QPoint(x0, y0) << QPoint(x0 + 10, y0) << QPoint(x0 + 5, y0 + 6);
    painter.setPen(text_);
    painter.setBrush(text_);
    painter.drawPolygon(triangle);
    painter.setBrush(Qt::NoBrush);
}

void TKvTickControl::mouseMoveEvent(QMouseEvent* event) {
    const TArea area = AreaAt(event->position().toPoint());
    // The chart button always shows a hand cursor; the sell and buy halves show one only for a
    // tradable product.
    const bool hand =
        area == TArea::Chart || (tradable_ && (area == TArea::Sell || area == TArea::Buy));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Acts on the release position alone; the press position and the button are not checked. The
// signals are emitted on the panel.
void TKvTickControl::mouseReleaseEvent(QMouseEvent* event) {
    const TArea area = AreaAt(event->position().toPoint());
    if (tradable_ && area == TArea::Sell) {
        Q_EMIT panel_.OnSymbolTrade(symbol_, ttSell);
    } else if (tradable_ && area == TArea::Buy) {
        Q_EMIT panel_.OnSymbolTrade(symbol_, ttBuy);
    } else if (area == TArea::Chart) {
        // Chart requests for the symbols USDCNY and USDX are ignored. The comparison is
        // case-sensitive.
        if (symbol_ != QLatin1String("USDCNY") && symbol_ != QLatin1String("USDX")) {
            panel_.selectedSymbol_ = symbol_;
            Q_EMIT panel_.OnSymbolNewChart(symbol_);
        }
    } else if (area == TArea::Title) {
        panel_.selectedSymbol_ = symbol_;
        Q_EMIT panel_.OnSymbolSelected(symbol_);
    }
}

// ---- Panel ----

TKvRatePanel::TKvRatePanel(QWidget* parent) : QScrollArea(parent), canvas_(new QWidget) {
    setObjectName(QStringLiteral("KvRatePanel"));
    canvas_->setObjectName(QStringLiteral("KvRatePanelCanvas"));
    QPalette p = canvas_->palette();
    p.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    canvas_->setPalette(p);
    canvas_->setAutoFillBackground(true);
    // The panel uses the same grey as the canvas, so any area outside the canvas matches it.
    setPalette(p);
    setWidget(canvas_);
    setWidgetResizable(false);
    // Only vertical scrolling is offered; a canvas wider than the viewport is clipped.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    resize(300, 300);
}

TKvRatePanel::~TKvRatePanel() = default;

// Each (rising, size) pair is painted once and kept in a static hash for the program's life. The
// key packs rising at bit 40, the width at bits 20 and up, and the height below. For a tile of 198
// x 112, the size is 194 x 108, so the key is (1<<40)|(194<<20)|108 for a rising price.
const QImage& TKvRatePanel::Background(bool rising, const QSize& size) {
    static QHash<quint64, QImage> cache;
    const quint64 key =
        (quint64(rising) << 40) | (quint64(size.width()) << 20) | quint64(size.height());
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Widening to at least 1 x 1 keeps an empty size from giving a null image to paint on.
        QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, 0, image.height());
        gradient.setColorAt(0, rising ? QColor(0x0E, 0x2A, 0x5C) : QColor(0x5C, 0x12, 0x12));
        gradient.setColorAt(0.55, rising ? QColor(0x06, 0x12, 0x28) : QColor(0x26, 0x06, 0x06));
        gradient.setColorAt(1, QColor(0x02, 0x02, 0x04));
        p.fillRect(image.rect(), gradient);
        p.end();
        it = cache.insert(key, image);
    }
    return it.value();
}

// Uses the panel's resource section. The built-in default is returned when no resources are set or
// the key is absent.
QString TKvRatePanel::Res(const char* key, const char16_t* def) const {
    const QString fallback = QString::fromUtf16(def);
    return SYSResources ? SYSResources->GetRes(ResSection, QLatin1String(key), fallback) : fallback;
}

// Destroys every existing tile and clears the selection before building new tiles. A null product
// list leaves the panel empty.
void TKvRatePanel::SetProducts(TProducts* products) {
    products_ = products;
    for (TKvTickControl* tile : tiles_) delete tile;
    tiles_.clear();
    tileBySymbol_.clear();
    selectedSymbol_.clear();
    if (!products_) return;
    // The labels are looked up once and shared by every tile.
    const QString bid = Res("Bid", u"卖");
    const QString ask = Res("Ask", u"买");
    const QString low = Res("Low", u"最低");
    const QString high = Res("High", u"最高");
    {
        // Holds the product list's lock for the whole walk, so the list cannot change between
        // Count and At.
        std::lock_guard<std::recursive_mutex> guard(products_->Mutex());
        for (int i = 0; i < products_->Count(); ++i) {
            const TProductItem& product = *products_->At(i);
            // Symbols that differ only in case share one tile; the first product wins.
            if (TileOf(product.Symbol)) continue;
            auto* tile = new TKvTickControl(*this, canvas_);
            tile->Init(product, bid, ask, low, high);
            // Replaces the raw name that Init set with the list's display name.
            tile->SetName(products_->DisplayName(product));
            tile->show();
            tiles_.push_back(tile);
            tileBySymbol_.insert(tile->Symbol().toUpper(), tile);
        }
    }
    ArrangeTiles();
    // The first tile in creation order becomes the selection.
    if (!tiles_.empty()) selectedSymbol_ = tiles_.front()->Symbol();
}

void TKvRatePanel::RenameTiles() {
    if (!products_) return;
    std::lock_guard<std::recursive_mutex> guard(products_->Mutex());
    // Tiles whose symbol is no longer in the list keep their current name.
    for (TKvTickControl* tile : tiles_)
        if (const TProductItem* product = products_->ItemBySymbol(tile->Symbol()))
            tile->SetName(products_->DisplayName(*product));
}

void TKvRatePanel::SetGroupByTradable(bool on) {
    GroupByTradable = on;
    ArrangeTiles();
}

TKvTickControl* TKvRatePanel::TileOf(const QString& symbol) const {
    const auto it = FindUpperCaseKey(tileBySymbol_, symbol);
    return it == tileBySymbol_.constEnd() ? nullptr : it.value();
}

void TKvRatePanel::SetStale(bool stale) {
    // Tiles repaint only when the state actually changes.
    if (stale_ == stale) return;
    stale_ = stale;
    for (TKvTickControl* tile : tiles_) tile->update();
}

void TKvRatePanel::UpdateTick(const TTickRecord& tick) {
    // Ticks for symbols without a tile are dropped.
    if (TKvTickControl* tile = TileOf(tick.Symbol())) tile->SetTick(tick);
}

void TKvRatePanel::ArrangeTiles() {
    const int clientWidth = viewport()->width();
    // The column count is the viewport width divided by the tile width; for example, 400 pixels
    // gives 2 columns.
    const int cols = clientWidth / TKvTickControl::kWidth;
    int right = 0, bottom = 0;
    auto place = [&](TKvTickControl* tile, int left, int top) {
        tile->move(left, top);
        right = std::max(right, left + TKvTickControl::kWidth);
        bottom = std::max(bottom, top + TKvTickControl::kHeight);
    };
    // With exactly two columns and grouping on, tradable tiles stack on the left at x 3 and the
    // rest on the right at x 202. Each column counts its own rows.
    if (cols == 2 && GroupByTradable) {
        int k[2] = {0, 0};
        for (TKvTickControl* tile : tiles_) {
            const int side = tile->Tradable() ? 0 : 1;
            place(tile, side == 0 ? kMargin : 202, kMargin + kPitchY * k[side]++);
        }
    } else if (cols <= 1) {
        // One column (also when the panel is narrower than a tile): tradable tiles first.
        int k = 0;
        // Each pass keeps the tiles' creation order within its group.
        for (bool tradable : {true, false})
            for (TKvTickControl* tile : tiles_)
                if (tile->Tradable() == tradable) place(tile, kMargin, kMargin + kPitchY * k++);
    } else {
        // Row-major in creation order. With 3 columns, for example, tile index 4 lands in column 1
        // of row 1, at (202, 116). Two columns without grouping also take this path.
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            place(tiles_[i],
                  kMargin + kPitchX * static_cast<int>(i % static_cast<std::size_t>(cols)),
                  kMargin + kPitchY * static_cast<int>(i / static_cast<std::size_t>(cols)));
    }
    // The canvas covers the last tile plus the margin and is at least as wide as the viewport; its
    // height follows the tiles only.
    canvas_->resize(std::max(right + kMargin, clientWidth), bottom + kMargin);
}

void TKvRatePanel::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Lays the tiles out after the base class has updated the viewport's size.
    ArrangeTiles();
}

}  // namespace corvane
