/*
 * Keeps a quote grid with one row per product, plus a TRowDatas entry per data row and a map from
 * upper-case symbol to row. LoadProducts rebuilds the rows under the product list's mutex and
 * starts the shared timer. UpdateTick writes the bid and ask of the ticked row and resets its
 * FlickerCount to kFlickerStart; each timer step, DecayFlicker lowers every count by kFlickerStep.
 * CellLook paints the direction colour while a count is at least 501, so a tick stays highlighted
 * for two decay steps (1200, then 700, then 200). DrawCell adds the direction triangle in column
 * 0, and double-clicks become trade or chart signals.
 */
#include "ui/main/KvRateGrid.h"

#include <QHeaderView>
#include <QMetaMethod>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include "core/TickRecord.h"
#include "core/Utils.h"
#include "model/Products.h"

namespace corvane {

namespace {

// Per column: default title, width, maximum width passed to SetColumnWidthEx, cell alignment
// (titles are always centred) and whether the column flickers (only bid and ask do).
struct TColumnDef {
    const char16_t* title;
    int width;
    int maximum;
    Qt::Alignment alignment;
    bool flicker;
};

// Listed in column order; there must be kColumnCount entries, since the loops index by column.
const TColumnDef kColumns[] = {
    {u"", 16, 16, Qt::AlignHCenter, false},     {u"商品", 90, 0, Qt::AlignLeft, false},
    {u"卖价", 50, 0, Qt::AlignRight, true},     {u"买价", 50, 0, Qt::AlignRight, true},
    {u"图表", 25, 25, Qt::AlignHCenter, false},
};
constexpr int kColumnCount = 5;
constexpr int kBidCol = 2;
constexpr int kAskCol = 3;
constexpr int kChartCol = 4;

}  // namespace

TKvRateGrid::TKvRateGrid(QWidget* parent)
    : TKvColGrid(parent, QStringLiteral("TKvRateGrid")), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("KvRateGrid"));
    SetDataColCount(kColumnCount);
    int width = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        const TColumnDef& def = kColumns[c];
        SetColumnWidthEx(c, def.width, def.maximum);
        SetColumnAlignment(c, def.alignment, Qt::AlignHCenter);
        SetColumnFlicker(c, def.flicker);
        SetColumnTitle(c, QString::fromUtf16(def.title));
        width += def.width;
    }
    // Width is the sum of the default widths plus 2: 16+90+50+50+25 = 231, so 233.
    resize(width + 2, height());
    // Name and prices share what the quote area has beyond the fixed columns.
    for (int c : {1, kBidCol, kAskCol})
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The timer is created and wired here but started only by LoadProducts.
    timer_->setInterval(kFlickerStep);
    connect(timer_, &QTimer::timeout, this, &TKvRateGrid::DecayFlicker);
}

TKvRateGrid::~TKvRateGrid() {
    timer_->stop();
}

// The comparison ignores case, so "usdx" has no chart either; every other symbol has one.
bool TKvRateGrid::HasChart(const QString& symbol) {
    return symbol.compare(QLatin1String("USDCNY"), Qt::CaseInsensitive) != 0 &&
           symbol.compare(QLatin1String("USDX"), Qt::CaseInsensitive) != 0;
}

QPixmap TKvRateGrid::ChartPicture() {
    // Drawn once, on the first call, and shared afterwards.
    static const QPixmap picture = [] {
        QPixmap icon(16, 16);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, 14.5));
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        p.setPen(QPen(QColor(0x00, 0x60, 0xC0), 1.6));
        p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(6, 7), QPointF(9, 9), QPointF(13, 3)}));
        return icon;
    }();
    return picture;
}

void TKvRateGrid::SetProducts(TProducts* products) {
    products_ = products;
    LoadProducts();
}

void TKvRateGrid::LoadProducts() {
    if (!products_) return;
    {
        std::lock_guard<std::recursive_mutex> guard(products_->Mutex());
        ClearData();
        const int count = products_->Count();
        rows_.reserve(static_cast<std::size_t>(count));
        SetDataRowCount(count);
        const QPixmap chart = ChartPicture();
        for (int i = 0; i < count; ++i) {
            const TProductItem& product = *products_->At(i);
            TRowDatas row;
            row.Symbol = product.Symbol;
            row.Name = products_->DisplayName(product);
            // Clamped to fit the byte field: a Digit of -1 becomes 0 and 300 becomes 255.
            row.Digits = static_cast<std::uint8_t>(std::clamp(product.Digit, 0, 255));
            row.Tradable = static_cast<std::uint8_t>(product.State);
            rows_.push_back(row);
            // QHash::insert replaces an existing key, so of two symbols that differ only in case,
            // the later row wins.
            rowBySymbol_.insert(product.Symbol.toUpper(), i);
            SetDataCell(1, i, row.Name);
            if (HasChart(product.Symbol)) SetDataPicture(kChartCol, i, chart);
        }
    }
    FlickerActive = true;
    timer_->start();
    // Reports the first product as selected through OnSymbolSelected.
    if (!rows_.empty()) DoDataRowSelected(0);
}

void TKvRateGrid::RenameProducts() {
    if (!products_) return;
    std::lock_guard<std::recursive_mutex> guard(products_->Mutex());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rows are matched by symbol; a row whose product is no longer listed keeps its old name.
        const TProductItem* product = products_->ItemBySymbol(rows_[i].Symbol);
        if (!product) continue;
        rows_[i].Name = products_->DisplayName(*product);
        SetDataCell(1, static_cast<int>(i), rows_[i].Name);
    }
}

int TKvRateGrid::RowOf(const QString& symbol) const {
    const auto it = FindUpperCaseKey(rowBySymbol_, symbol);
    return it == rowBySymbol_.constEnd() ? -1 : it.value();
}

void TKvRateGrid::UpdateTick(const TTickRecord& tick) {
    const int i = RowOf(tick.Symbol());
    // Ticks for symbols not in the grid are ignored.
    if (i < 0) return;
    TRowDatas& row = rows_[static_cast<std::size_t>(i)];
    row.Direction = tick.direction;
    row.FlickerCount = kFlickerStart;
    SetDataNumber(kBidCol, i, tick.bid, nkPrice, row.Digits);
    SetDataNumber(kAskCol, i, tick.ask, nkPrice, row.Digits, true);
    // Arrow and highlight colours follow the new direction.
    InvalidateCell(0, i);
    InvalidateCell(kBidCol, i);
    InvalidateCell(kAskCol, i);
}

void TKvRateGrid::DecayFlicker() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        TRowDatas& row = rows_[i];
        if (row.Direction != 0) {
            const int before = row.FlickerCount;
            // Example with a nonzero direction: 1200 becomes 700, then 200, and stays at the 200
            // floor. Only the step from 700 to 200 crosses 500 and repaints the two cells.
            row.FlickerCount = std::max(row.FlickerCount - kFlickerStep, kFlickerFloor);
            // Only a cell whose highlight changes needs a repaint.
            if ((before > kFlickerStep) != (row.FlickerCount > kFlickerStep)) {
                InvalidateCell(kBidCol, static_cast<int>(i));
                InvalidateCell(kAskCol, static_cast<int>(i));
            }
        } else {
            // A row with no direction drops straight to 0.
            row.FlickerCount = 0;
        }
    }
}

int TKvRateGrid::GetRowFlicker(int dataRow) const {
    if (dataRow < 0 || static_cast<std::size_t>(dataRow) >= rows_.size()) return 0;
    const TRowDatas& row = rows_[static_cast<std::size_t>(dataRow)];
    // Only a row with Tradable 1 passes its direction to the base grid; every other value returns
    // 100.
    return row.Tradable == 1 ? row.Direction : 100;
}

void TKvRateGrid::DoDataCellDblClick(int dataRow, int dataCol) {
    if (dataRow < 0 || dataRow >= DataRowCount() ||
        static_cast<std::size_t>(dataRow) >= rows_.size())
        return;
    const TRowDatas& row = rows_[static_cast<std::size_t>(dataRow)];
    // The chart column opens a chart only when OnSymbolNewChart has a receiver; otherwise a
    // double-click there falls through to a trade request with ttAll.
    if (dataCol == kChartCol &&
        isSignalConnected(QMetaMethod::fromSignal(&TKvRateGrid::OnSymbolNewChart))) {
        if (HasChart(row.Symbol)) Q_EMIT OnSymbolNewChart(row.Symbol);
        return;
    }
    // The bid column requests a sell, the ask column a buy and any other column ttAll; a row with
    // Tradable 0 emits nothing.
    if (row.Tradable != 0)
        Q_EMIT OnSymbolTrade(row.Symbol, dataCol == kBidCol   ? ttSell
                                         : dataCol == kAskCol ? ttBuy
                                                              : ttAll);
}

void TKvRateGrid::DoDataRowSelected(int dataRow) {
    if (dataRow < 0 || static_cast<std::size_t>(dataRow) >= rows_.size()) return;
    selectedSymbol_ = rows_[static_cast<std::size_t>(dataRow)].Symbol;
    Q_EMIT OnSymbolSelected(selectedSymbol_);
}

void TKvRateGrid::ClearData() {
    TKvColGrid::ClearData();
    rows_.clear();
    rowBySymbol_.clear();
    selectedSymbol_.clear();
}

void TKvRateGrid::ApplyStyleStandard() {
    TKvColGrid::ApplyStyleStandard();
    SetDefaultRowHeight(30);
    SetTitleRowHeight(18);
    SetCellFont(GridFont(QStringLiteral("宋体"), 12, true));
    SetSelectionColor(QColor(0xFF, 0xEC, 0xEC));
}

void TKvRateGrid::LoadTitles() {
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnTitle(c, GetClassResText(TitleKey(c), QString::fromUtf16(kColumns[c].title)));
    // The chart column is as narrow as its picture, unless its title needs more.
    const int title =
        horizontalHeader()->fontMetrics().horizontalAdvance(ColumnTitle(kChartCol)) + 8;
    const int width = std::max(kColumns[kChartCol].width, title);
    SetColumnWidthEx(kChartCol, width, width);
}

void TKvRateGrid::CellLook(int dataRow, int dataCol, QColor& background, QColor& foreground,
                           QFont& font) const {
    TKvColGrid::CellLook(dataRow, dataCol, background, foreground, font);
    if (dataRow < 0 || static_cast<std::size_t>(dataRow) >= rows_.size()) return;
    const TRowDatas& row = rows_[static_cast<std::size_t>(dataRow)];
    if (dataCol == kBidCol || dataCol == kAskCol) {
        // Light tints on a light grid; on a dark one (the dark style) dark tints, so that the
        // prices in the flicker colours stay readable.
        if (GridColor().lightness() < 128)
            background = dataCol == kBidCol ? QColor(0x10, 0x2A, 0x40) : QColor(0x40, 0x16, 0x16);
        else
            background = dataCol == kBidCol ? QColor(0xC8, 0xE6, 0xFB) : QColor(0xFF, 0xE8, 0xE8);
        // Only counts above the 200 floor, 1200 and 700, reach 501; a Direction below 1, including
        // 0, gets the down colour, and a Stale() grid shows no highlight.
        if (row.FlickerCount >= 501 && !Stale()) {
            background = row.Direction < 1 ? FlickerDownColor : FlickerUpColor;
            foreground = GridColor();
        }
    } else if (row.Tradable == 0) {
        foreground = GreyText();
    }
}

void TKvRateGrid::DrawCell(QPainter& painter, const QRect& rect, int dataRow, int dataCol) const {
    // Draws only in column 0 and only for rows that exist.
    if (dataCol != 0 || dataRow < 0 || static_cast<std::size_t>(dataRow) >= rows_.size()) return;
    if (Stale()) return;  // no direction while the prices are not live
    const TRowDatas& row = rows_[static_cast<std::size_t>(dataRow)];
    const int cx = rect.left() + rect.width() / 2;
    const int cy = rect.top() + rect.height() / 2;
    // The triangle sits in an 11 by 11 box centred in the cell: pointing up for a positive
    // Direction, otherwise pointing down, including when Direction is 0.
    const int l = cx - 5, t = cy - 5, b = cy + 5;
    QPolygon triangle;
    QColor color;
    if (row.Direction > 0) {
        triangle << QPoint(l + 5, t) << QPoint(l, b) << QPoint(l + 10, b);
        color = FlickerUpColor;
    } else {
        triangle << QPoint(l, t) << QPoint(l + 10, t) << QPoint(l + 5, b);
        color = FlickerDownColor;
    }
    // Saving and restoring the painter keeps this pen and brush from carrying over into the grid's
    // other painting.
    painter.save();
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawPolygon(triangle);
    painter.restore();
}

}  // namespace corvane
