/*
 * Edits one price alert: product, bid or ask, rise or fall, level, optional expiry, note and
 * sound. SetAlert fills the controls from an alert and keeps a copy. Alert() overlays the controls
 * on that copy, so fields without a control carry over. Changing the product resets the price
 * field's decimals and step to the product's digits.
 */
#include "ui/main/PriceAlertDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <mutex>

#include "model/Products.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"

namespace corvane {

namespace {
// Names both the dialog's object and the resource section its texts are looked up in.
const QString kSection = QStringLiteral("TPriceAlertDlg");
}

// Looks the key up in this dialog's section and falls back to the given UTF-8 default.
QString TPriceAlertDlg::T(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(kSection, QLatin1String(key), QString::fromUtf8(def));
}

TPriceAlertDlg::TPriceAlertDlg(TAppDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(kSection);
    setWindowTitle(T("Caption", "价格提醒"));
    TSYSResources& texts = dm.SYSResources();
    auto* form = new QFormLayout(this);
    cmbAlertSymbol = new QComboBox(this);
    cmbAlertSymbol->setObjectName(QStringLiteral("cmbAlertSymbol"));
    {
        TProducts& products = dm.Products();
        // The product list is locked while it is walked. Each entry shows the display name and
        // stores the symbol as item data, which SetAlert and Alert use; null items are skipped.
        std::lock_guard<std::recursive_mutex> guard(products.Mutex());
        for (int i = 0; i < products.Count(); ++i)
            if (const TProductItem* p = products.At(i))
                cmbAlertSymbol->addItem(products.DisplayName(*p), p->Symbol);
    }
    cmbAlertSide = new QComboBox(this);
    cmbAlertSide->setObjectName(QStringLiteral("cmbAlertSide"));
    // The order matters: index 0 is bid and 1 is ask, and in the direction list 0 is rise and 1 is
    // fall. SetAlert and Alert rely on these indexes.
    cmbAlertSide->addItem(texts.GetRes(QString(), QStringLiteral("Bid"), QStringLiteral("卖价")));
    cmbAlertSide->addItem(texts.GetRes(QString(), QStringLiteral("Ask"), QStringLiteral("买价")));
    cmbAlertDir = new QComboBox(this);
    cmbAlertDir->setObjectName(QStringLiteral("cmbAlertDir"));
    cmbAlertDir->addItem(T("Above", "涨到（>=）"));
    cmbAlertDir->addItem(T("Below", "跌到（<=）"));
    edtAlertPrice = new QDoubleSpinBox(this);
    edtAlertPrice->setObjectName(QStringLiteral("edtAlertPrice"));
    edtAlertPrice->setRange(0, 1e9);
    chkAlertExpiry = new QCheckBox(T("chkAlertExpiry", "到期："), this);
    chkAlertExpiry->setObjectName(QStringLiteral("chkAlertExpiry"));
    // The expiry defaults to one day from now and stays disabled until its box is checked.
    dtAlertExpiry = new QDateTimeEdit(QDateTime::currentDateTime().addDays(1), this);
    dtAlertExpiry->setObjectName(QStringLiteral("dtAlertExpiry"));
    dtAlertExpiry->setCalendarPopup(true);
    dtAlertExpiry->setEnabled(false);
    connect(chkAlertExpiry, &QCheckBox::toggled, dtAlertExpiry, &QWidget::setEnabled);
    edtAlertNote = new QLineEdit(this);
    edtAlertNote->setObjectName(QStringLiteral("edtAlertNote"));
    edtAlertNote->setMaxLength(200);
    chkAlertSound = new QCheckBox(T("chkAlertSound", "声音提示"), this);
    chkAlertSound->setObjectName(QStringLiteral("chkAlertSound"));
    form->addRow(T("lblSymbol", "品种："), cmbAlertSymbol);
    form->addRow(T("lblSide", "价格："), cmbAlertSide);
    form->addRow(T("lblDir", "条件："), cmbAlertDir);
    form->addRow(T("lblPrice", "价位："), edtAlertPrice);
    form->addRow(chkAlertExpiry, dtAlertExpiry);
    form->addRow(T("lblNote", "备注："), edtAlertNote);
    form->addRow(QString(), chkAlertSound);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(T("btnOK", "确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(T("btnCancel", "取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    form->addRow(buttons);
    // OK accepts only when the price is positive and a product is chosen; otherwise the click does
    // nothing and shows no message.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (edtAlertPrice->value() > 0 && cmbAlertSymbol->currentIndex() >= 0) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmbAlertSymbol, &QComboBox::currentIndexChanged, this, &TPriceAlertDlg::SymbolChanged);
}

void TPriceAlertDlg::SymbolChanged() {
    const TProductItem* p = dm_.Products().ItemBySymbol(cmbAlertSymbol->currentData().toString());
    // An unknown product gets 5 digits. For example, Digit 3 gives 3 decimals and a step of 0.001.
    const int digits = p ? p->Digit : 5;
    edtAlertPrice->setDecimals(digits);
    edtAlertPrice->setSingleStep(std::pow(10.0, -digits));
}

void TPriceAlertDlg::SetAlert(const TPriceAlert& alert, bool isNew) {
    alert_ = alert;
    // MatchFixedString compares the symbol without regard to case. An unknown symbol falls back to
    // the first product; an empty list leaves the index at -1.
    int index = cmbAlertSymbol->findData(alert.Symbol, Qt::UserRole, Qt::MatchFixedString);
    if (index < 0 && cmbAlertSymbol->count() > 0) index = 0;
    cmbAlertSymbol->setCurrentIndex(index);
    // Called directly because setCurrentIndex emits nothing when the index does not change. The
    // decimals must be set before setValue below, or the price would be rounded to the old
    // precision.
    SymbolChanged();
    bool above = alert.Above;
    if (isNew) {
        // A level above the present price waits for the price to rise to it.
        const TProductItem* p =
            dm_.Products().ItemBySymbol(cmbAlertSymbol->currentData().toString());
        // For a new alert with a level, the direction comes from the current price of the chosen
        // product. For example, with a bid of 1.1000, a level of 1.1050 means rise and 1.0950
        // means fall. A new alert without a level starts at the bid and keeps its own direction.
        if (p && alert.Price > 0) above = alert.Price >= (alert.UseAsk ? p->Ask : p->Bid);
        if (p && alert.Price <= 0) alert_.Price = p->Bid;
    }
    cmbAlertSide->setCurrentIndex(alert.UseAsk ? 1 : 0);
    cmbAlertDir->setCurrentIndex(above ? 0 : 1);
    edtAlertPrice->setValue(alert_.Price);
    // An expiry of 0 means none; otherwise it is seconds since the epoch.
    chkAlertExpiry->setChecked(alert.Expiry != 0);
    if (alert.Expiry != 0) dtAlertExpiry->setDateTime(QDateTime::fromSecsSinceEpoch(alert.Expiry));
    edtAlertNote->setText(alert.Note);
    chkAlertSound->setChecked(alert.Sound);
}

TPriceAlert TPriceAlertDlg::Alert() const {
    // Starts from the copy kept by SetAlert, so fields the dialog does not show come back
    // unchanged.
    TPriceAlert a = alert_;
    a.Symbol = cmbAlertSymbol->currentData().toString();
    a.UseAsk = cmbAlertSide->currentIndex() == 1;
    a.Above = cmbAlertDir->currentIndex() == 0;
    a.Price = edtAlertPrice->value();
    a.Expiry = chkAlertExpiry->isChecked() ? dtAlertExpiry->dateTime().toSecsSinceEpoch() : 0;
    a.Note = edtAlertNote->text();
    a.Sound = chkAlertSound->isChecked();
    return a;
}

}  // namespace corvane
