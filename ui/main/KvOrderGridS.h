#pragma once
// The positions grid and the pending-orders grid of the trading screen. Both show one row per
// bill of their list; the positions grid refreshes its price, margin and profit cells on every
// tick that revalued a position and reports double-clicks and selections, on which the main
// window opens the close, stop/limit and pending-order dialogs.

#include <QHash>
#include <QString>

#include <functional>
#include <vector>

#include "ui/dialogs/TradeType.h"
#include "ui/main/KvColGrid.h"

namespace corvane {

class TCustBills;
class TCustBillItem;
class TCustomerItem;
class TProducts;
struct TTickRecord;

// What the two bill grids share: the list, the product list and the row filling.
class TKvBillGrid : public TKvColGrid {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 13;

    TKvBillGrid(QWidget* parent, const QString& className, const int (&widths)[kColumnCount]);

    TProducts* Products = nullptr;
    void SetBills(TCustBills* bills);
    TCustBills* Bills() const { return bills_; }
    virtual void Reload();
    void LoadTitles() override;
    void ClearData() override;
    // The bill id shown in a data row ("" for none).
    QString BillIdAt(int dataRow) const;

protected:
    // After a refill: the row of the bill that was current, or of the bill that took its row;
    // no selection when nothing was current or the grid is empty. Emits nothing.
    void RestoreSelection(int oldRow, const QString& oldId, int column);
    // Writes one row from its bill; false (row left empty) when the product is unknown.
    virtual void FillRow(int row, const TCustBillItem& bill) = 0;

    TCustBills* bills_ = nullptr;
    std::vector<QString> billIds_;
    std::vector<QString> symbols_;
    // Rows of each product (upper-case symbol), for the ticks.
    QHash<QString, std::vector<int>> rowsBySymbol_;
};

class TKvOrderGridS : public TKvBillGrid {
    Q_OBJECT
public:
    explicit TKvOrderGridS(QWidget* parent = nullptr);

    void SetCustomer(TCustomerItem* customer);
    // Refills the grid; the selected bill stays selected (when it has gone, the bill that took
    // its row; nothing when the grid is empty).
    void Reload() override;
    QString SelectedBill() const { return selectedBill_; }
    // Refreshes the close price, margin and profit cells of the tick's product.
    void UpdateTick(const TTickRecord& tick);
    void DoDataCellDblClick(int dataRow, int dataCol) override;
    void DoDataRowSelected(int dataRow) override;
    void ApplyStyleStandard() override;
    // What is shown after a position's stop (its trailing stop); none when unset or empty.
    std::function<QString(const QString& billId)> StopMark;

Q_SIGNALS:
    void OnBillCloseTradeEvent(const QString& billId);
    void OnBillStopLimit(const QString& billId, corvane::TTradePendType type);
    void OnBillSelected(const QString& billId, const QString& sType);

protected:
    void FillRow(int row, const TCustBillItem& bill) override;

private:
    void FillTickCells(int row, const TCustBillItem& bill, int digits);

    TCustomerItem* customer_ = nullptr;
    // The bill of the selected row: a reload keeps it selected while it is listed.
    QString selectedBill_;
    int selectedRow_ = -1;  // its row when it was selected
    QString sellText_;
    QString buyText_;
    std::vector<QString> stypes_;
};

class TKvPendOrderGridS : public TKvBillGrid {
    Q_OBJECT
public:
    explicit TKvPendOrderGridS(QWidget* parent = nullptr);

    // Pending orders do not change with the prices.
    void UpdateTick(const TTickRecord&) {}
    void DoDataCellDblClick(int dataRow, int dataCol) override;

Q_SIGNALS:
    void OnBillPendViewEvent(const QString& billId);

protected:
    void FillRow(int row, const TCustBillItem& bill) override;
};

}  // namespace corvane
