/*
 * Holds the one-click trading switch for the main window: a checkable action, an editable lots
 * list and a status label, all parented to that window. Load rebuilds the lots list and reads the
 * account's saved choice after an account loads. SetOn asks for confirmation only when turning on,
 * then saves the choice. Send hands each order to a hidden order window and writes the immediate
 * refusal, or later the reported outcome, into the status label.
 */
#include "ui/main/OneClickTrading.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSizePolicy>

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/MessageBoxes.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "session/AppDM.h"
#include "ui/dialogs/LabelColor.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/TradeBaseDlg.h"

namespace corvane {

namespace {

// Default confirmation text, used when the resources have no "OneClickConfirm" entry.
const QString kConfirm = QStringLiteral(
    "一键交易打开后，图表的卖出、买入按钮和产品列表的 Ctrl+S、Ctrl+B 不再打开订单窗口，"
    "而是按按钮旁的手数立即发出市价订单。要为这个账户打开一键交易吗？");

}  // namespace

TOneClickTrading::TOneClickTrading(TAppDM& dm, QWidget* window)
    : QObject(window), dm_(dm), window_(window) {
    setObjectName(QStringLiteral("OneClickTrading"));
    action_ = new QAction(QStringLiteral("一键交易(&O)"), window);
    action_->setObjectName(QStringLiteral("actOneClick"));
    action_->setCheckable(true);
    // The action has already flipped its check mark when triggered, so a declined confirmation
    // must put it back to on_.
    connect(action_, &QAction::triggered, this, [this](bool checked) {
        if (!SetOn(checked)) action_->setChecked(on_);
    });
    lots_ = new QComboBox(window);
    lots_->setObjectName(QStringLiteral("cmbOneClickLots"));
    // Typed lots are not added to the list and get no completion. The validator accepts only
    // digits, dots and commas, up to 20 characters, including an empty field.
    lots_->setEditable(true);
    lots_->setInsertPolicy(QComboBox::NoInsert);
    lots_->setCompleter(nullptr);
    lots_->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.,]{0,20}")), lots_));
    lots_->setFixedWidth(72);
    lots_->hide();
    // A line of its own right above the status line while one-click trading is on: it says
    // so, and shows the last order's outcome whole however many figures the status line holds.
    status_ = new QLabel(window);
    status_->setObjectName(QStringLiteral("lblOneClick"));
    status_->setTextFormat(Qt::PlainText);
    status_->setContentsMargins(6, 1, 6, 1);
    // The Ignored horizontal policy stops long text from widening the window; the tooltip carries
    // the whole text when it is clipped.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status_->hide();
}

QString TOneClickTrading::Text(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(QString(), QLatin1String(key), QString::fromUtf8(def));
}

// The "on" text replaces the line only until a first result is shown, so turning the mode off and
// on again keeps the last result.
void TOneClickTrading::ShowState() {
    status_->setVisible(on_);
    if (on_ && !shown_) Show(QString(), false);
}

QString TOneClickTrading::SettingsSection() {
    return QStringLiteral("OneClickTrading");
}

void TOneClickTrading::Load() {
    const TCustomerItem& customer = dm_.Customer();
    const QString current = lots_->currentText();
    lots_->clear();
    // The typed or chosen lots survive the rebuild if the new list still holds them; otherwise the
    // first entry LotList gives for the default quantity is chosen, and index 0 is the fallback.
    lots_->addItems(LotList(dm_.Company().QtyList, customer.GetLotFactor(), 0));
    const int wanted = lots_->findText(
        current.isEmpty()
            ? LotList(QString::number(customer.DefaultQty), customer.GetLotFactor(), 0).value(0)
            : current);
    lots_->setCurrentIndex(wanted >= 0 ? wanted : 0);
    TIniFile settings(TClientConfig::UserConfigFile());
    // Without an account number nothing is read and the mode stays off.
    on_ =
        !customer.CustId.isEmpty() && settings.ReadBool(SettingsSection(), customer.CustId, false);
    action_->setChecked(on_);
    lots_->setVisible(on_);
    ShowState();
}

bool TOneClickTrading::SetOn(bool on) {
    const QString account = dm_.Customer().CustId;
    // Only the change from off to on asks; turning off, or calling with on while already on, goes
    // straight through.
    if (on && !on_) {
        const QString text =
            dm_.SYSResources().GetRes(QString(), QStringLiteral("OneClickConfirm"), kConfirm);
        const QString caption = dm_.SYSResources().GetRes(
            QString(), QStringLiteral("OneClickCaption"), QStringLiteral("一键交易"));
        if (ShowMessage({window_, caption, text, MessageIcon::Warning, MessageButtons::YesNo}) !=
            MessageButton::Yes)
            return false;
    }
    on_ = on;
    action_->setChecked(on);
    lots_->setVisible(on);
    ShowState();
    // With no account number the choice is not stored. A failed write is only logged, and the mode
    // stays as set.
    if (!account.isEmpty()) {
        TIniFile settings(TClientConfig::UserConfigFile());
        settings.WriteBool(SettingsSection(), account, on);
        if (!settings.UpdateFile())
            WriteLog(QStringLiteral("user.cfg: the one-click choice was not written"));
    }
    return true;
}

QString TOneClickTrading::Describe(const QString& symbol, bool sell, const QString& lots) const {
    const QString side =
        dm_.SYSResources().GetRes(QString(), sell ? QStringLiteral("Sell") : QStringLiteral("Buy"),
                                  sell ? QStringLiteral("卖出") : QStringLiteral("买入"));
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    const QString name = product ? dm_.Products().DisplayName(*product) : symbol;
    // For example, side text, a space, the product's display name (or the raw symbol when
    // unknown), a space and the lots.
    return side + u' ' + name + u' ' + lots;
}

bool TOneClickTrading::Send(const QString& symbol, bool sell) {
    const QString lots = lots_->currentText().trimmed();
    const QString what = Describe(symbol, sell, lots);
    // An unseen order window sends it with its own checks and takes its answer; it goes when
    // the outcome is known (or with the main window).
    auto* order = new TfrmOrderNewDlg(window_, dm_);
    // A non-empty return is the reason for the refusal. Nothing was sent in that case, so the
    // window is deleted at once and the reason is shown in red.
    const QString refused = order->SendMarketAtOnce(symbol, sell, lots);
    if (!refused.isEmpty()) {
        delete order;
        Show(what + QStringLiteral(": ") + refused, true);
        return false;
    }
    Show(what + QStringLiteral(": ") +
             dm_.SYSResources().GetRes(QString(), QStringLiteral("OneClickSending"),
                                       QStringLiteral("已发出")),
         false);
    connect(order, &TfrmTradeBaseDlg::OutcomeShown, this,
            [this, order, what](bool ok, const QString& text) {
                QString plain = text;
                // The outcome text may span lines; it is flattened and its whitespace collapsed so
                // it fits the single status line.
                plain.replace(u'\n', u' ');
                Show(what + QStringLiteral(": ") + plain.simplified(), !ok);
                // A window that still looks for an order without an answer reports again.
                if (order->WaitPhase() != TfrmTradeBaseDlg::TWaitPhase::Unknown)
                    order->deleteLater();
            });
    return true;
}

void TOneClickTrading::Show(const QString& result, bool failed) {
    // shown_ stays true once any result has been written.
    shown_ = shown_ || !result.isEmpty();
    const QString state = Text("OneClickOnLine", "一键交易已开启：买入、卖出按钮即时发出市价单");
    const QString text = result.isEmpty()
                             ? state
                             : Text("OneClickCaption", "一键交易") + QStringLiteral(" | ") + result;
    status_->setText(text);
    status_->setToolTip(text);
    // A failure in the warning red of the window's style; otherwise the window's own colours.
    QPalette palette;
    if (failed) palette.setColor(QPalette::WindowText, WarningTextColor(window_->palette()));
    status_->setPalette(palette);
}

}  // namespace corvane
