/*
 * Fills a thirteen-column grid with one row per closed trade from a TCustHistorys list. The
 * constructor sets the default titles, widths and alignments, and LoadTitles later swaps in
 * resource texts that fall back to the same defaults. SetHistory stores the list and calls Reload,
 * which rebuilds every row while holding the list's mutex. The public Products pointer supplies
 * display names, price digits and lot conversion; without it, rows still fill, using the raw
 * symbol, four digits and zero lots.
 */
#include "ui/main/KvHistOrderGrid.h"

#include <QPainter>

#include <mutex>

#include "model/CustHistorys.h"
#include "model/Products.h"
#include "ui/main/GridFormats.h"

namespace corvane {

namespace {

// Default title and starting width of one column.
struct TColumnDef {
    const char16_t* title;
    int width;
};
// Indexed by column number, so the order must match the cell indexes written in Reload.
const TColumnDef kColumns[TKvHistOrderGrid::kColumnCount] = {
    {u"订单", 80},   {u"商品", 60},   {u"类型", 40}, {u"数量", 50},      {u"开仓时间", 100},
    {u"建仓价", 55}, {u"止损", 55},   {u"止盈", 55}, {u"平仓时间", 100}, {u"平仓价", 50},
    {u"利润", 83},   {u"加工费", 50}, {u"利息", 50}};

}  // namespace

TKvHistOrderGrid::TKvHistOrderGrid(QWidget* parent)
    : TKvColGrid(parent, QStringLiteral("TKvHistOrderGrid")) {
    setObjectName(QStringLiteral("KvHistOrderGrid"));
    SetDataColCount(kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) {
        // Only the order and product columns (0 and 1) are left-aligned; every numeric column is
        // right-aligned.
        const Qt::Alignment alignment = c <= 1 ? Qt::AlignLeft : Qt::AlignRight;
        SetColumnAlignment(c, alignment, alignment);
        SetColumnWidthEx(c, kColumns[c].width);
        SetColumnTitle(c, QString::fromUtf16(kColumns[c].title));
    }
}

// Both pictures are drawn once, on the first call, as function-local statics and are shared
// afterwards; up gives the green triangle pointing up, false gives the red one pointing down.
QPixmap TKvHistOrderGrid::ArrowPicture(bool up) {
    const auto triangle = [](const QColor& color, const QPolygon& corners) {
        QPixmap p(9, 9);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(corners);
        return p;
    };
    static const QPixmap down =
        triangle(QColor(0xD0, 0x00, 0x00), QPolygon({QPoint(0, 2), QPoint(8, 2), QPoint(4, 7)}));
    static const QPixmap rising =
        triangle(QColor(0x00, 0x90, 0x00), QPolygon({QPoint(4, 1), QPoint(0, 6), QPoint(8, 6)}));
    return up ? rising : down;
}

void TKvHistOrderGrid::SetHistory(TCustHistorys* history) {
    history_ = history;
    Reload();
}

void TKvHistOrderGrid::LoadTitles() {
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnTitle(c, GetClassResText(TitleKey(c), QString::fromUtf16(kColumns[c].title)));
}

void TKvHistOrderGrid::Reload() {
    // Updates stay off while the grid is cleared and refilled and are switched on once at the end,
    // followed by one viewport repaint.
    setUpdatesEnabled(false);
    ClearData();
    if (history_) {
        // The lock covers the whole loop, so Count and every At(i) read the same list.
        std::lock_guard<std::recursive_mutex> guard(history_->Mutex());
        const int count = history_->Count();
        SetDataRowCount(count);
        const QString sell = GetResText(QStringLiteral("Sell"), QStringLiteral("卖出"));
        const QString buy = GetResText(QStringLiteral("Buy"), QStringLiteral("买入"));
        for (int i = 0; i < count; ++i) {
            const TCustHistoryItem& h = *history_->At(i);
            // An unknown symbol or a missing product list falls back to four price digits and
            // shows the raw symbol in column 1.
            const TProductItem* product = Products ? Products->ItemBySymbol(h.SYMBOL) : nullptr;
            const int digits = product ? product->Digit : 4;
            // The flag is passed on to FormatAmount; only the optional prices (stop, limit and
            // close) set it.
            const auto price = [digits](double value, bool blankZero = false) {
                return FormatAmount(digits, blankZero, QString(), value);
            };
            const double lots = Products ? Products->AmountToLots(h.SYMBOL, h.AMOUNT) : 0;
            // A profit of zero counts as up: MTMPL 0 gets the green arrow, and only a negative
            // result gets the red one.
            SetDataPicture(0, i, ArrowPicture(h.MTMPL >= 0));
            SetDataCell(0, i, h.OPENBILLID);
            SetDataCell(1, i, product && Products ? Products->DisplayName(*product) : h.SYMBOL);
            // ITYPE 0 shows the sell text; any other value shows buy.
            SetDataCell(2, i, h.ITYPE == 0 ? sell : buy);
            SetDataCell(3, i, LotsText(lots));
            SetDataCell(4, i, GridTimeText(h.OPENDT));
            SetDataCell(5, i, price(h.OPENPRICE));
            SetDataCell(6, i, price(h.Stop, true));
            SetDataCell(7, i, price(h.Limit, true));
            SetDataCell(8, i, GridTimeText(h.CLOSEDT));
            SetDataCell(9, i, price(h.CLOSEPRICE, true));
            SetDataCell(10, i, MoneyText(h.MTMPL));
            SetDataCell(11, i, MoneyText(h.Comm, true));
            SetDataCell(12, i, MoneyText(h.Prms, true));
        }
    }
    FitColumnsToContents();
    setUpdatesEnabled(true);
    viewport()->update();
}

}  // namespace corvane
