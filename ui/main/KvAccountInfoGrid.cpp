/*
 * Shows one customer's account in two columns, with labels in column 0 and values in column 1. The
 * constructor fixes both column widths, turns scroll bars off and loads the labels. SetCustomer
 * stores the pointer and calls Reload, which writes the title and the customer id, then the
 * values. UpdateValues rewrites only the value column, so it can run alone on every recomputation.
 * Without a customer, Reload and UpdateValues leave the cells as they were.
 */
#include "ui/main/KvAccountInfoGrid.h"

#include <QHeaderView>

#include "model/Customer.h"
#include "ui/main/GridFormats.h"

namespace corvane {

namespace {

// Row 0 has an empty label because LoadTitles starts at 1. Row 0 instead shows the customer id and
// first name.
const char16_t* const kLabels[TKvAccountInfoGrid::kRows] = {
    u"", u"余额", u"净值", u"冻结", u"浮动盈亏", u"已用保证金", u"可用保证金", u"风险率"};
const char16_t kTitle[] = u"基本信息资料";

}  // namespace

TKvAccountInfoGrid::TKvAccountInfoGrid(QWidget* parent)
    : TKvColGrid(parent, QStringLiteral("TKvAccountInfoGrid")) {
    setObjectName(QStringLiteral("KvAccountInfoGrid"));
    SetDataColCount(2);
    SetDataRowCount(kRows);
    SetColumnWidthEx(0, 105);
    SetColumnWidthEx(1, 110);
    SetColumnAlignment(0, Qt::AlignLeft, Qt::AlignLeft);
    SetColumnAlignment(1, Qt::AlignRight, Qt::AlignRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(105 + 110 + 2, height());
    SetColumnTitle(0, QString::fromUtf16(kTitle));
    LoadTitles();
}

void TKvAccountInfoGrid::SetCustomer(TCustomerItem* customer) {
    customer_ = customer;
    Reload();
}

void TKvAccountInfoGrid::LoadTitles() {
    for (int n = 1; n < kRows; ++n)
        SetDataCell(0, n, GetClassResText(TitleKey(n), QString::fromUtf16(kLabels[n])));
}

void TKvAccountInfoGrid::Reload() {
    SetColumnTitle(0, GetClassResText(TitleKey(0), QString::fromUtf16(kTitle)));
    if (!customer_) return;
    SetDataCell(0, 0, customer_->CustId);
    UpdateValues();
}

void TKvAccountInfoGrid::UpdateValues() {
    if (!customer_) return;
    const TCustomerItem& c = *customer_;
    SetDataCell(1, 0, c.FirstName);
    SetDataCell(1, 1, MoneyText(c.Balance));
    SetDataCell(1, 2, MoneyText(c.Equity));
    SetDataCell(1, 3, MoneyText(c.MC));
    SetDataCell(1, 4, MoneyText(c.MTMpl));
    SetDataCell(1, 5, MoneyText(c.usedMrg));
    SetDataCell(1, 6, MoneyText(c.usblMrg));
    // The risk rate is formatted like money, with two decimals, and a percent sign is appended.
    SetDataCell(1, 7, MoneyText(c.GetRiskRate()) + QLatin1Char('%'));
}

void TKvAccountInfoGrid::ApplyStyleStandard() {
    TKvColGrid::ApplyStyleStandard();
    // No row can be selected or highlighted.
    SetSelectionColor(QColor(), false);
    setSelectionMode(QAbstractItemView::NoSelection);
    SetTitleRowHeight(22);
    QFont title = horizontalHeader()->font();
    title.setBold(true);
    SetTitleFont(title);
}

void TKvAccountInfoGrid::CellLook(int dataRow, int dataCol, QColor& background, QColor& foreground,
                                  QFont& font) const {
    TKvColGrid::CellLook(dataRow, dataCol, background, foreground, font);
    if (dataCol == 0) font.setBold(true);
}

}  // namespace corvane
