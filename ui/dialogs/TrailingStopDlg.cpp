/*
 * Shows the trailing-stop window for one open position, built around a TTrailingStopEdit without
 * its check box. Prepare finds the position, binds the editor to it, writes the caption and
 * enables "remove" only when a trail already exists. OK applies the editor's setting and closes,
 * or shows an error line if applying fails. The remove button deletes the trail and closes with
 * Accepted.
 */
#include "ui/dialogs/TrailingStopDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/CustBills.h"
#include "model/Products.h"
#include "session/AppDM.h"
#include "session/TrailingStops.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/dialogs/TrailingStopEdit.h"

namespace corvane {

TfrmTrailingStopDlg::TfrmTrailingStopDlg(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmTrailingStopDlg"));
    setWindowTitle(QStringLiteral("跟踪止损"));
    auto* layout = new QVBoxLayout(this);
    lblTrailBill = new QLabel(this);
    lblTrailBill->setObjectName(QStringLiteral("lblTrailBill"));
    // With checkable false, the editor's box is hidden and stays checked. Apply can therefore only
    // set a trail; ending one goes through btnRemove alone.
    edtTrail = new TTrailingStopEdit(dm, false, this);
    lblTrailError = new QLabel(this);
    lblTrailError->setObjectName(QStringLiteral("lblTrailError"));
    lblTrailError->setStyleSheet(QStringLiteral("color: #C00000;"));
    lblTrailError->setWordWrap(true);
    lblTrailError->hide();
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnRemove = new QPushButton(QStringLiteral("取消跟踪"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    layout->addWidget(lblTrailBill);
    layout->addWidget(edtTrail);
    layout->addWidget(lblTrailError);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmTrailingStopDlg::Submit);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmTrailingStopDlg::EndTrailing);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(340);
    FinishCreate();
}

bool TfrmTrailingStopDlg::Prepare(const QString& billId) {
    TCustBillItem* bill = nullptr;
    // Both lookups must succeed. If the position is missing, SetPosition is not called, and
    // billId_ keeps its earlier value.
    if (!AppDM().Positions().FindBill(billId, bill) || !edtTrail->SetPosition(billId)) return false;
    billId_ = bill->BillId;
    // itype 0 shows as sell, and any other value shows as buy.
    const QString side = bill->itype == 0
                             ? GetResText(QStringLiteral("Sell"), QStringLiteral("卖出"))
                             : GetResText(QStringLiteral("Buy"), QStringLiteral("买入"));
    lblTrailBill->setText(
        FormatText(GetResText(QStringLiteral("TrailPosition"), QStringLiteral("订单 #%s  %s %s")),
                   {billId_, side, Products().GetSymbolName(bill->Symbol)}));
    btnRemove->setEnabled(AppDM().TrailingStops().Find(billId_) != nullptr);
    // Hides an error line left over from an earlier run of the window.
    lblTrailError->hide();
    return true;
}

bool TfrmTrailingStopDlg::ShowPosition(const QString& billId) {
    return Prepare(billId) && exec() == QDialog::Accepted;
}

void TfrmTrailingStopDlg::Submit() {
    // Apply also returns true when nothing changed, so pressing OK on an unchanged setting still
    // closes with Accepted.
    if (edtTrail->Apply()) {
        accept();
        return;
    }
    lblTrailError->setText(
        GetResText(QStringLiteral("TrailNotSet"),
                   QStringLiteral("无法设置跟踪止损：订单已不存在，或距离不在允许范围内。")));
    lblTrailError->show();
}

void TfrmTrailingStopDlg::EndTrailing() {
    // The result of Remove is not checked, and the window closes with Accepted in either case.
    AppDM().TrailingStops().Remove(billId_);
    accept();
}

}  // namespace corvane
