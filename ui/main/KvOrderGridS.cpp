/*
 * Implements two grids over a TCustBills list: positions (TKvOrderGridS) and pending orders
 * (TKvPendOrderGridS), both built on TKvBillGrid. The base Reload clears the grid, then, under the
 * list's mutex, copies each bill's id and symbol into vectors indexed by data row, records the
 * rows of each upper-case symbol, and calls the virtual FillRow for every row before restoring the
 * selection. The positions grid also keeps each bill's stype, reselects the bill it last reported
 * and emits OnBillSelected; UpdateTick rewrites only the tick-dependent cells of the rows of the
 * ticked symbol. Double-clicks are turned into signals carrying the bill id.
 */
#include "ui/main/KvOrderGridS.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>

#include <algorithm>

#include <QMetaMethod>

#include <mutex>

#include "core/TickRecord.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "ui/main/GridFormats.h"

namespace corvane {

namespace {

// Default titles indexed by column; both FillRow methods write cells in this order (5 close price,
// 8 margin, 9 profit, 12 time).
const char16_t* const kTitles[TKvBillGrid::kColumnCount] = {
    u"订单", u"商品",   u"类型", u"数量",   u"建仓价", u"平仓价", u"止损",
    u"止盈", u"保证金", u"利润", u"加工费", u"利息",   u"时间"};
constexpr int kPositionWidths[TKvBillGrid::kColumnCount] = {80, 60, 40, 50, 55, 55, 55,
                                                            55, 50, 50, 55, 55, 130};
// Differs from the position widths only in the type column (50) and the time column (120).
constexpr int kPendingWidths[TKvBillGrid::kColumnCount] = {80, 60, 50, 50, 55, 55, 55,
                                                           55, 50, 50, 55, 55, 120};

QString PriceText(int digits, double value, bool blankZero = false) {
    return FormatPrice(digits, blankZero, QString(), value);
}

}  // namespace

// ---- Shared ----

TKvBillGrid::TKvBillGrid(QWidget* parent, const QString& className,
                         const int (&widths)[kColumnCount])
    : TKvColGrid(parent, className) {
    SetDataColCount(kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) {
        const Qt::Alignment alignment = c <= 1 ? Qt::AlignLeft : Qt::AlignRight;
        SetColumnAlignment(c, alignment, alignment);
        SetColumnWidthEx(c, widths[c]);
        SetColumnTitle(c, QString::fromUtf16(kTitles[c]));
    }
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TKvBillGrid::SetBills(TCustBills* bills) {
    bills_ = bills;
    Reload();
}

void TKvBillGrid::LoadTitles() {
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnTitle(c, GetClassResText(TitleKey(c), QString::fromUtf16(kTitles[c])));
}

// The row caches are emptied along with the cells, so BillIdAt, RestoreSelection and UpdateTick
// never see rows from the previous fill.
void TKvBillGrid::ClearData() {
    TKvColGrid::ClearData();
    billIds_.clear();
    symbols_.clear();
    rowsBySymbol_.clear();
}

QString TKvBillGrid::BillIdAt(int dataRow) const {
    // Any row out of range, including -1 when there is no current index, yields an empty id, which
    // callers treat as no bill.
    if (dataRow < 0 || static_cast<std::size_t>(dataRow) >= billIds_.size()) return {};
    return billIds_[static_cast<std::size_t>(dataRow)];
}

void TKvBillGrid::Reload() {
    setUpdatesEnabled(false);
    // The selection stays on its bill; when that bill left the list, on the bill that took
    // its place (the next one, or the last), so a menu command after a close acts on a
    // neighbour and never jumps to the top; an empty list selects nothing.
    const QModelIndex current = currentIndex();
    // The current row and its bill id are read before ClearData, which empties billIds_.
    const int oldRow = current.isValid() ? current.row() : -1;
    const QString oldId = BillIdAt(oldRow);
    ClearData();
    if (bills_) {
        std::lock_guard<std::recursive_mutex> guard(bills_->Mutex());
        const int count = bills_->Count();
        SetDataRowCount(count);
        // Sized to every bill even when FillRow leaves a row blank, so vector indexes always equal
        // data rows.
        billIds_.resize(static_cast<std::size_t>(count));
        symbols_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const TCustBillItem& bill = *bills_->At(i);
            billIds_[static_cast<std::size_t>(i)] = bill.BillId;
            symbols_[static_cast<std::size_t>(i)] = bill.Symbol;
            // Keys are upper-cased to match FindUpperCaseKey in UpdateTick; a symbol held in
            // several bills collects all of their rows.
            rowsBySymbol_[bill.Symbol.toUpper()].push_back(i);
            FillRow(i, bill);
        }
    }
    RestoreSelection(oldRow, oldId, current.isValid() ? current.column() : 0);
    FitColumnsToContents();
    setUpdatesEnabled(true);
}

void TKvBillGrid::RestoreSelection(int oldRow, const QString& oldId, int column) {
    QItemSelectionModel* selection = selectionModel();
    // Selection-model signals are blocked for the rest of this method, so restoring the selection
    // triggers no row-selected handling.
    const QSignalBlocker blocker(selection);
    const int count = static_cast<int>(billIds_.size());
    if (oldRow < 0 || count == 0) {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const auto same = std::find(billIds_.begin(), billIds_.end(), oldId);
    // Worked case: row 4 held bill B7, B7 was closed and four rows remain; B7 is not found, so row
    // = min(4, 3) = 3, the last one. If B7 had only moved, the selection follows it to its new
    // row.
    const int row = same != billIds_.end() ? static_cast<int>(same - billIds_.begin())
                                           : std::min(oldRow, count - 1);
    selection->setCurrentIndex(model()->index(row, std::max(column, 0)),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- Positions ----

TKvOrderGridS::TKvOrderGridS(QWidget* parent)
    : TKvBillGrid(parent, QStringLiteral("TKvOrderGridS"), kPositionWidths) {
    setObjectName(QStringLiteral("KvOrderGridS"));
}

void TKvOrderGridS::SetCustomer(TCustomerItem* customer) {
    customer_ = customer;
    Reload();
}

void TKvOrderGridS::Reload() {
    // The last reported bill and row are taken before the refill and decide the row chosen
    // afterwards.
    const QString selected = selectedBill_;
    const int selectedRow = selectedRow_;
    stypes_.clear();
    TKvBillGrid::Reload();
    if (bills_) {
        std::lock_guard<std::recursive_mutex> guard(bills_->Mutex());
        // The stypes are collected in a second locked pass after the base refill; index i is still
        // data row i.
        stypes_.resize(static_cast<std::size_t>(bills_->Count()));
        for (int i = 0; i < bills_->Count() && static_cast<std::size_t>(i) < stypes_.size(); ++i)
            stypes_[static_cast<std::size_t>(i)] = bills_->At(i)->stype;
    }
    // Nothing is emitted when the grid is empty.
    if (billIds_.empty()) {
        // Nothing to act on: no selected row, no selected bill.
        selectedBill_.clear();
        selectedRow_ = -1;
        viewport()->update();
        return;
    }
    // The selected bill, or when it has gone the one that took its row (the last row when it
    // was the last): a menu command after a close acts on a neighbour, not on the top row.
    const int count = static_cast<int>(billIds_.size());
    const auto found = std::find(billIds_.begin(), billIds_.end(), selected);
    // The choice follows selectedBill_, which only DoDataRowSelected sets, not the view's current
    // index. When nothing was ever selected it falls back to row 0, so a non-empty grid always
    // ends with a selection. Example: selected row 2 is gone and two rows remain, giving min(2, 1)
    // = 1.
    const int row = found != billIds_.end() ? static_cast<int>(found - billIds_.begin())
                    : selectedRow >= 0      ? std::min(selectedRow, count - 1)
                                            : 0;
    // With the signals blocked, the direct DoDataRowSelected call below emits OnBillSelected
    // exactly once for the chosen row, even when the row did not change.
    const QSignalBlocker blocker(selectionModel());
    selectionModel()->setCurrentIndex(
        model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    viewport()->update();
    DoDataRowSelected(row);
}

void TKvOrderGridS::FillRow(int row, const TCustBillItem& bill) {
    const TProductItem* product = Products ? Products->ItemBySymbol(bill.Symbol) : nullptr;
    // When the product list is missing or the product is unknown, the row stays blank, but
    // billIds_ still holds its id, so the row can be selected and double-clicked.
    if (!product) return;
    // The sell and buy texts are looked up once, on the first row that has a product, and then
    // cached.
    if (sellText_.isEmpty()) {
        sellText_ = GetResText(QStringLiteral("Sell"), QStringLiteral("卖出"));
        buyText_ = GetResText(QStringLiteral("Buy"), QStringLiteral("买入"));
    }
    const int digits = product->Digit;
    SetDataCell(0, row, bill.BillId);
    SetDataCell(1, row, Products->DisplayName(*product));
    SetDataCell(2, row, bill.itype == 0 ? sellText_ : buyText_);
    // Only the still-open part is shown: Amount 100000 with CloseAmount 40000 shows the lots of
    // 60000.
    SetDataCell(3, row,
                LotsText(Products->AmountToLots(bill.Symbol, bill.Amount - bill.CloseAmount)));
    SetDataCell(4, row, PriceText(digits, bill.OpenPrice));
    // StopMark is optional; a non-empty mark is appended to the stop price as " (mark)".
    const QString mark = StopMark ? StopMark(bill.BillId) : QString();
    SetDataCell(6, row,
                PriceText(digits, bill.Stop, true) +
                    (mark.isEmpty() ? QString() : QStringLiteral(" (") + mark + u')'));
    SetDataCell(7, row, PriceText(digits, bill.Limit, true));
    SetDataCell(10, row, MoneyText(bill.Comm));
    SetDataCell(11, row, MoneyText(bill.Prms));
    SetDataCell(12, row, GridTimeText(bill.dtOpen));
    // The cells that change with prices are written by the same helper UpdateTick uses, so both
    // produce the same format.
    FillTickCells(row, bill, digits);
}

void TKvOrderGridS::FillTickCells(int row, const TCustBillItem& bill, int digits) {
    SetDataNumber(5, row, bill.ClosePrice, nkPrice, digits, true);
    // Margin and profit always use two decimals, whatever the product's price digits.
    SetDataNumber(8, row, bill.usedMrg, nkAmount, 2);
    SetDataNumber(9, row, bill.MTMpl, nkAmount, 2);
}

void TKvOrderGridS::UpdateTick(const TTickRecord& tick) {
    if (!bills_ || !Products) return;
    const QString symbol = tick.Symbol();
    // The lookup returns early when no row of the last fill holds this symbol.
    const auto rows = FindUpperCaseKey(rowsBySymbol_, symbol);
    if (rows == rowsBySymbol_.constEnd()) return;
    const TProductItem* product = Products->ItemBySymbol(symbol);
    if (!product) return;
    std::lock_guard<std::recursive_mutex> guard(bills_->Mutex());
    for (const int i : rows.value()) {
        // The row lists date from the last reload and the list may have shrunk since, so rows past
        // its end are skipped.
        if (i >= bills_->Count()) continue;
        const TCustBillItem& bill = *bills_->At(i);
        // A list changed since the last reload is redrawn by that reload, not here.
        if (bill.BillId != billIds_[static_cast<std::size_t>(i)]) continue;
        FillTickCells(i, bill, product->Digit);
    }
}

void TKvOrderGridS::DoDataCellDblClick(int dataRow, int dataCol) {
    const QString billId = BillIdAt(dataRow);
    if (billId.isEmpty() || dataRow >= DataRowCount()) return;
    // Double-clicking the stop or limit column (6 or 7) asks to edit that value; any other column
    // asks to close the bill.
    if (dataCol == 6 || dataCol == 7) {
        Q_EMIT OnBillStopLimit(billId, dataCol == 6 ? tpStop : tpLimit);
        return;
    }
    Q_EMIT OnBillCloseTradeEvent(billId);
}

void TKvOrderGridS::DoDataRowSelected(int dataRow) {
    const QString billId = BillIdAt(dataRow);
    // An empty id (a row out of range) is ignored, so the last reported bill stays in place.
    if (billId.isEmpty()) return;
    selectedBill_ = billId;
    selectedRow_ = dataRow;
    // The stype is empty when stypes_ has no entry for the row.
    const QString stype = static_cast<std::size_t>(dataRow) < stypes_.size()
                              ? stypes_[static_cast<std::size_t>(dataRow)]
                              : QString();
    Q_EMIT OnBillSelected(billId, stype);
}

void TKvOrderGridS::ApplyStyleStandard() {
    TKvColGrid::ApplyStyleStandard();
    SetSelectionColor(QColor(0xFF, 0x80, 0x00));
}

// ---- Pending orders ----

TKvPendOrderGridS::TKvPendOrderGridS(QWidget* parent)
    : TKvBillGrid(parent, QStringLiteral("TKvPendOrderGridS"), kPendingWidths) {
    setObjectName(QStringLiteral("KvPendOrderGridS"));
}

// Pending rows leave the close price, margin, profit, commission and interest columns (5 and 8 to
// 11) empty.
void TKvPendOrderGridS::FillRow(int row, const TCustBillItem& bill) {
    const TProductItem* product = Products ? Products->ItemBySymbol(bill.Symbol) : nullptr;
    if (!product) return;
    const int digits = product->Digit;
    QString kind;
    // Only stype "ES" and "EL" get a type text; any other stype leaves column 2 empty.
    if (bill.stype == QLatin1String("ES"))
        kind = bill.itype == 0 ? GetResText(QStringLiteral("SellES"), QStringLiteral("卖出止损"))
                               : GetResText(QStringLiteral("BuyES"), QStringLiteral("买入止损"));
    else if (bill.stype == QLatin1String("EL"))
        kind = bill.itype == 0 ? GetResText(QStringLiteral("SellEL"), QStringLiteral("卖出止盈"))
                               : GetResText(QStringLiteral("BuyEL"), QStringLiteral("买入止盈"));
    SetDataCell(0, row, bill.BillId);
    SetDataCell(1, row, Products->DisplayName(*product));
    SetDataCell(2, row, kind);
    SetDataCell(3, row,
                LotsText(Products->AmountToLots(bill.Symbol, bill.Amount - bill.CloseAmount)));
    SetDataCell(4, row, PriceText(digits, bill.OpenPrice));
    SetDataCell(6, row, PriceText(digits, bill.Stop, true));
    SetDataCell(7, row, PriceText(digits, bill.Limit, true));
    SetDataCell(12, row, GridTimeText(bill.dtOpen));
}

// Every column opens the same view; the column is not used.
void TKvPendOrderGridS::DoDataCellDblClick(int dataRow, int) {
    const QString billId = BillIdAt(dataRow);
    if (!billId.isEmpty() && dataRow < DataRowCount()) Q_EMIT OnBillPendViewEvent(billId);
}

}  // namespace corvane
