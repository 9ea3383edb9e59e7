#include "ui/dialogs/TradeBaseDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Utils.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "session/AppDM.h"
#include "ui/dialogs/FloatSpinEdit.h"

namespace corvane {

namespace {

const std::vector<int> kBuiltInQuantities = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                                             20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};

// Longest lots text read; anything longer is no entry of a lots list.
constexpr int kMaxLotsText = 32;

int TruncatedInt(long double value) {
    const double v = static_cast<double>(value);
    if (!std::isfinite(v)) return 0;
    const double t = std::trunc(v);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

}  // namespace

QStringList LotList(const QString& qtyList, double lotFactor, int maximum) {
    QStringList list;
    if (!qtyList.isEmpty())
        FillLotList(qtyList, QStringLiteral(";"), lotFactor, maximum, list);
    else
        FillLotList(kBuiltInQuantities, lotFactor, maximum, list);
    return list;
}

// The decimal text is read exactly into an integer and a power of ten and divided in extended
// precision: the result is the extended value nearest to the written number, whatever the
// process's C locale is.
bool ParseLots(const QString& shown, long double& lots) {
    QString text = shown.trimmed();
    if (text.isEmpty() || text.size() > kMaxLotsText) return false;
    const QLocale locale;
    text.remove(locale.groupSeparator());
    text.replace(locale.decimalPoint(), QStringLiteral("."));
    unsigned long long digits = 0;
    int decimals = 0, count = 0;
    bool point = false;
    for (const QChar c : text) {
        if (c == u'.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') return false;
        if (++count > 18) return false;
        digits = digits * 10 + static_cast<unsigned>(c.unicode() - u'0');
        if (point) ++decimals;
    }
    if (count == 0) return false;
    long double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    lots = static_cast<long double>(digits) / scale;
    return true;
}

int LotsToQty(const QString& shown, double lotFactor) {
    long double lots = 0;
    if (!(lotFactor > 0) || !ParseLots(shown, lots)) return 0;
    return TruncatedInt(lots / static_cast<long double>(lotFactor));
}

int LotsToAmount(const QString& shown, int dAmount) {
    long double lots = 0;
    if (!ParseLots(shown, lots)) return 0;
    return TruncatedInt(lots * dAmount);
}

// ---- TfrmTradeBaseDlg ----

TfrmTradeBaseDlg::TfrmTradeBaseDlg(QWidget* parent, TAppDM* dm) : TfrmBaseDlgEx(parent, dm) {
    auto* top = new QGridLayout;
    Label1 = NewLabel(this, "Label1", QStringLiteral("交易品种："));
    Label2 = NewLabel(this, "Label2", QStringLiteral("类型："));
    cmbPro = new QComboBox(this);
    cmbPro->setObjectName(QStringLiteral("cmbPro"));
    cmbType = new QComboBox(this);
    cmbType->setObjectName(QStringLiteral("cmbType"));
    lblTickCaption = new QLabel(this);
    lblTickCaption->setObjectName(QStringLiteral("lblTickCaption"));
    lblTickCaption->setAlignment(Qt::AlignCenter);
    QFont tickFont(QStringLiteral("Tahoma"));
    tickFont.setPixelSize(21);
    lblTickCaption->setFont(tickFont);
    lblTickCaption->setMinimumHeight(30);
    top->addWidget(Label1, 0, 0);
    top->addWidget(cmbPro, 0, 1);
    top->addWidget(Label2, 1, 0);
    top->addWidget(cmbType, 1, 1);
    top->addWidget(lblTickCaption, 2, 0, 1, 2);
    top->setColumnStretch(1, 1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);

    TabSheet1 = NewPage("TabSheet1", &GroupBox1, "GroupBox1", QString(), &Grid1);
    Label3 = NewLabel(GroupBox1, "Label3", QStringLiteral("手数："));
    cmbQty = new QComboBox(GroupBox1);
    cmbQty->setObjectName(QStringLiteral("cmbQty"));
    Label4 = NewLabel(GroupBox1, "Label4", QStringLiteral("交易量："));
    edtAmount = NewReadOnly(GroupBox1, "edtAmount");
    Grid1->addWidget(Label3, 0, 0);
    Grid1->addWidget(cmbQty, 0, 1);
    Grid1->addWidget(Label4, 1, 0);
    Grid1->addWidget(edtAmount, 1, 1);

    TabSheet2 = NewPage("TabSheet2", &GroupBox2, "GroupBox2", QString(), &Grid2);
    Label5 = NewLabel(GroupBox2, "Label5", QStringLiteral("手数："));
    cmbQty2 = new QComboBox(GroupBox2);
    cmbQty2->setObjectName(QStringLiteral("cmbQty2"));
    Label6 = NewLabel(GroupBox2, "Label6", QStringLiteral("交易量："));
    edtAmount2 = NewReadOnly(GroupBox2, "edtAmount2");
    Grid2->addWidget(Label5, 0, 0);
    Grid2->addWidget(cmbQty2, 0, 1);
    Grid2->addWidget(Label6, 1, 0);
    Grid2->addWidget(edtAmount2, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PageControl1, 1);

    connect(cmbQty, &QComboBox::currentIndexChanged, this, [this] { UpdateAmounts(); });
    connect(cmbQty2, &QComboBox::currentIndexChanged, this, [this] { UpdateAmounts(); });
}

TfrmTradeBaseDlg::~TfrmTradeBaseDlg() = default;

QLabel* TfrmTradeBaseDlg::NewLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLabel* TfrmTradeBaseDlg::NewMessageLabel(QWidget* parent, const char* name,
                                          const QString& caption) {
    QLabel* label = NewLabel(parent, name, caption);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(300);
    return label;
}

void TfrmTradeBaseDlg::ArrangeProgressPage(QWidget* page, const QList<QWidget*>& widgets) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addStretch(1);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QLineEdit* TfrmTradeBaseDlg::NewReadOnly(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #E8E8E8; }"));
    return edit;
}

QWidget* TfrmTradeBaseDlg::NewPage(const char* name, QGroupBox** group, const char* groupName,
                                   const QString& title, QGridLayout** grid) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(page);
    if (group) {
        *group = new QGroupBox(title, page);
        (*group)->setObjectName(QLatin1String(groupName));
        *grid = new QGridLayout(*group);
        (*grid)->setColumnStretch(1, 1);
        layout->addWidget(*group);
    }
    PageControl1->addTab(page, QString());
    return page;
}

void TfrmTradeBaseDlg::FinishTradeCreate() {
    FinishCreate();
    PageControl1->tabBar()->hide();
    PageControl1->setCurrentIndex(0);
    {
        const QSignalBlocker blocker(cmbPro);
        if (TProducts* products = Products()) {
            std::lock_guard<std::recursive_mutex> guard(products->Mutex());
            for (int i = 0; i < products->Count(); ++i) {
                const TProductItem* p = products->At(i);
                if (p->State != 1) continue;
                cmbPro->addItem(p->sName);
                symbols_.append(p->Symbol);
            }
        }
        // Nothing is selected until a product is chosen.
        cmbPro->setCurrentIndex(-1);
    }
    connect(cmbPro, &QComboBox::currentIndexChanged, this, &TfrmTradeBaseDlg::cmbProChange);
    StartTickUpdates();
}

double TfrmTradeBaseDlg::LotFactor() const {
    const TCustomerItem* customer = Customer();
    return customer ? customer->GetLotFactor() : 0;
}

QStringList TfrmTradeBaseDlg::QuantityList(int maximum) const {
    const QString qtyList = AppDM() ? AppDM()->Company().QtyList : QString();
    return LotList(qtyList, LotFactor(), maximum);
}

TProductItem* TfrmTradeBaseDlg::Product() const {
    if (productSymbol_.isEmpty() || !Products()) return nullptr;
    return Products()->ItemBySymbol(productSymbol_);
}

void TfrmTradeBaseDlg::SelectSymbol(const QString& symbol) {
    const int index = static_cast<int>(symbols_.indexOf(symbol));
    if (index < 0) return;
    {
        const QSignalBlocker blocker(cmbPro);
        cmbPro->setCurrentIndex(index);
    }
    cmbProChange();
}

void TfrmTradeBaseDlg::cmbProChange() {
    const int index = cmbPro->currentIndex();
    if (index < 0 || index >= symbols_.size()) return;
    TProductItem* product = nullptr;
    if (!Products() || !Products()->FindBySymbol(symbols_[index], product)) return;
    productSymbol_ = product->Symbol;
    DoProductChanged();
}

void TfrmTradeBaseDlg::DoProductChanged() {
    UpdateTickCaption();
}

void TfrmTradeBaseDlg::DoTickUpdate(const TTickRecord&) {
    UpdateTickCaption();
}

void TfrmTradeBaseDlg::UpdateTickCaption() {
    const TProductItem* p = Product();
    if (cmbPro->currentIndex() < 0 || !p) return;
    lblTickCaption->setText(QStringLiteral(" %1 / %2")
                                .arg(FormatPrice(p->Digit, false, QString(), p->Bid),
                                     FormatPrice(p->Digit, false, QString(), p->Ask)));
}

void TfrmTradeBaseDlg::FillQtyLists(int maximum, double wantedLots) {
    const QStringList items = QuantityList(maximum);
    const int index = IndexOfValue(items, wantedLots);
    for (QComboBox* box : {cmbQty, cmbQty2}) {
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(index);
    }
    UpdateAmounts();
}

int TfrmTradeBaseDlg::SelectedQty(const QComboBox* qty) const {
    if (qty->currentIndex() < 0) return 0;
    return LotsToQty(qty->currentText(), LotFactor());
}

void TfrmTradeBaseDlg::UpdateAmounts() {
    const TProductItem* p = Product();
    for (auto [box, edit] : {std::pair{cmbQty, edtAmount}, std::pair{cmbQty2, edtAmount2}}) {
        if (!p || box->currentIndex() < 0) continue;
        edit->setText(QString::number(LotsToAmount(box->currentText(), p->DAmount)));
    }
}

void TfrmTradeBaseDlg::ShowPage(QWidget* page) {
    PageControl1->tabBar()->hide();
    PageControl1->setCurrentWidget(page);
    const bool entry = page == TabSheet1 || page == TabSheet2;
    cmbType->setEnabled(entry);
    cmbPro->setEnabled(entry && !productLocked_);
}

void TfrmTradeBaseDlg::LockProduct() {
    productLocked_ = true;
    cmbPro->setEnabled(false);
}

bool TfrmTradeBaseDlg::CheckQty(QComboBox* qty, QLabel* label) {
    const bool ok = SelectedQty(qty) > 0;
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText,
                     ok ? palette().color(QPalette::WindowText) : QColor(0xFF, 0, 0));
    label->setPalette(colours);
    qty->setToolTip(
        ok ? QString()
           : GetResText(QStringLiteral("InvalidLots"), QStringLiteral("请选择列表中的手数")));
    return ok;
}

QString TfrmTradeBaseDlg::LimitHint(bool atLeast, double price) const {
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 0;
    return (atLeast ? QStringLiteral(">= ") : QStringLiteral("<= ")) +
           FormatAmount(digits, false, QString(), price);
}

void TfrmTradeBaseDlg::ResetPriceField(TFloatSpinEdit* field) {
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 0;
    field->SetPrecision(digits);
    field->SetIncrement(std::pow(10.0, -digits));
    field->SetMinValue(0);
    field->SetMaxValue(0);
    field->SetValue(0);
}

}  // namespace corvane
