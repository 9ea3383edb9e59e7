// The main window's composition, its texts and its events. Building the actions, menus and
// regions, the order routes, the session binding with the tick fan-out and the chart area
// live in ExplorerBuild.cpp, ExplorerOrders.cpp, ExplorerSession.cpp and ExplorerCharts.cpp.
#include "ui/main/Explorer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/AccountRpt.h"
#include "ui/dialogs/LabelColor.h"
#include "ui/dialogs/StatementReport.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/dialogs/TranslateForm.h"
#include "ui/main/AccountWindows.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"
#include "ui/main/Workspace.h"

namespace corvane {

namespace {

// How much narrower the status line's text may get before its label is made narrower.
constexpr int kStatusLineSlack = 40;

const QString kStatusLineFormat = QStringLiteral(
    "账户 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;余额 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;净值 "
    "<B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;浮动盈亏 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;可用保证金 "
    "<B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;已用保证金 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;风险率 "
    "<B>%s</B>");

// A menu caption without its accelerator: "(&F)" after a Chinese text, or the "&" before
// the letter ("&&" stays a single "&").
QString PlainCaption(QString text) {
    static const QRegularExpression kMark(QStringLiteral("\\(&[^&]\\)$"));
    text.remove(kMark);
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) ++i;
        plain += text.at(i);
    }
    return plain;
}

constexpr int kQuoteListWidth = 350;
constexpr int kQuoteTilesWidth = 220;

}  // namespace

TfrmExplorer::TfrmExplorer(TAppDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmExplorer"));
    setWindowTitle(QStringLiteral("Corvane"));
    resize(979, 563);

    BuildActions();
    BuildMenus();
    BuildToolBars();
    BuildRegions();
    BuildStatusLine();
    BuildViews();
    BindOrderRoutes();
    ConnectAccountWindows();

    dtHistStartDate->setDate(QDate::currentDate());
    dtHistEndDate->setDate(QDate::currentDate());
    if (dm_.Distribution().TradeHost5B.isEmpty()) miPay2->setVisible(false);

    TranslateForm(dm_.SYSResources(), this);
    for (int i = 0; i < cmbProListType->count(); ++i)
        cmbProListType->setItemText(
            i, dm_.SYSResources().GetRes(objectName(), QStringLiteral("cmbProListType.%1").arg(i),
                                         cmbProListType->itemText(i)));
    UpdateTitle();
    // Tool bar buttons (and the status line's refresh button) show their captions without the
    // menus' accelerator marks.
    for (QToolBar* bar : toolBars_)
        for (QAction* action : bar->actions())
            if (!action->isSeparator()) action->setIconText(PlainCaption(action->text()));
    actAccountRefresh->setIconText(PlainCaption(actAccountRefresh->text()));

    BindSessionEvents();
    BuildChartArea();
    Timer_IdleTimer = new QTimer(this);
    Timer_IdleTimer->setObjectName(QStringLiteral("Timer_IdleTimer"));
    Timer_IdleTimer->setInterval(2000);
    connect(Timer_IdleTimer, &QTimer::timeout, this, &TfrmExplorer::IdleStep);
    Timer_IdleTimer->start();
    RefreshStatusLine();

    // The account's workspace of last time: the views now, the charts at the idle step.
    workspace_ = std::make_unique<TWorkspace>(*this, dm_);
    if (workspace_->Load()) workspace_->ApplyLayout();
}

TfrmExplorer::~TfrmExplorer() {
    tickFeed_.reset();
    TClientTrading& trading = dm_.Trading();
    if (trading.MainWindow == this) trading.MainWindow = nullptr;
}

// ---- Texts ----

QString TfrmExplorer::StatusLineText(const TCustomerItem* customer, int forceSell,
                                     const QString& format, bool stale) {
    if (!customer) return QString();
    auto amount = [](double value) { return FormatAmount(2, false, QString(), value); };
    const double rate = customer->GetRiskRate();
    QString text =
        FormatText(format.isEmpty() ? kStatusLineFormat : format,
                   {customer->CustId, amount(customer->Balance), amount(customer->Equity),
                    amount(customer->MTMpl), amount(customer->usblMrg), amount(customer->usedMrg),
                    amount(rate) + QLatin1Char('%')});
    const QPalette palette = QApplication::palette();
    auto coloured = [&](const QColor& color) {
        return QStringLiteral("<font color=\"%1\">").arg(color.name().toUpper()) + text +
               QStringLiteral("</font>");
    };
    if (stale)
        text = coloured(MutedTextColor(palette));
    else if (rate != 0 && rate < forceSell + 20)
        text = coloured(WarningTextColor(palette));
    return text;
}

QString TfrmExplorer::TitleText() const {
    TSYSResources& texts = dm_.SYSResources();
    const TCustomerItem& customer = dm_.Customer();
    const QString kind =
        customer.itype == 0
            ? texts.GetRes(QString(), QStringLiteral("PRACTICE"), QStringLiteral("PRACTICE"))
            : texts.GetRes(QString(), QStringLiteral("LIVE"), QStringLiteral("LIVE"));
    return FormatText(QStringLiteral("%s (%s) %s(%s)"),
                      {dm_.Distribution().SoftName, kind, customer.CustId, customer.FirstName});
}

void TfrmExplorer::UpdateTitle() {
    setWindowTitle(TitleText());
}

void TfrmExplorer::RefreshStatusLine() {
    const int forceSell = dm_.SYSParams().GetParamInt(QStringLiteral("Account_ForceSell"), 70);
    const QString format =
        dm_.SYSResources().GetRes(objectName(), QStringLiteral("StatusLine"), kStatusLineFormat);
    const QString text = StatusLineText(&dm_.Customer(), forceSell, format, stale_);
    if (text == lblAccountInfo->text()) return;
    lblAccountInfo->setText(text);
    // The figures change with every tick. A label of a fixed size does not lay the status line
    // out again for each new text, and a text of the length the label was sized for is not
    // measured again: the label has a digit's width of room beyond its text, and the size is
    // set again only when the text needs more room, or much less.
    const QSize fixed = lblAccountInfo->minimumSize();
    const bool isFixed = fixed == lblAccountInfo->maximumSize();
    if (isFixed && text.size() == statusSizedLength_ && lblAccountInfo->font() == statusSizedFont_)
        return;
    statusSizedLength_ = text.size();
    statusSizedFont_ = lblAccountInfo->font();
    const QSize hint = lblAccountInfo->sizeHint();
    const int width = hint.width() + lblAccountInfo->fontMetrics().horizontalAdvance(u'0');
    if (!isFixed || width > fixed.width() || width < fixed.width() - kStatusLineSlack ||
        hint.height() != fixed.height())
        lblAccountInfo->setFixedSize(width, hint.height());
}

// ---- Actions ----

void TfrmExplorer::AccountRefresh() {
    dm_.RequestAccountRefresh();
}

void TfrmExplorer::AccountReport(bool activity) {
    TfrmAccountRpt dialog(this, dm_);
    dialog.SetReportTitle((activity ? actAccountRpt2 : actAccountRpt1)->text());
    TDateTime start = 0, end = 0;
    if (!dialog.AskPeriod(start, end)) return;
    // The report opens when its queries have answered; until then the report actions are off
    // (a second request would only queue a second preview behind the first).
    for (QAction* action : {actAccountRpt1, actAccountRpt2}) action->setEnabled(false);
    auto ended = [this] {
        for (QAction* action : {actAccountRpt1, actAccountRpt2}) action->setEnabled(true);
    };
    if (activity)
        PrintTradeReport(dm_, this, start, end, ended);
    else
        PrintStatement(dm_, this, start, end, ended);
}

bool TfrmExplorer::CloseQuery() {
    const QString format =
        dm_.SYSResources().GetRes(QString(), QStringLiteral("ResSigoffSysConfirmMessage"),
                                  QStringLiteral("Are you sure exit the %s ?"));
    return AskYesNo(this, FormatText(format, {dm_.ApplicationTitle}));
}

void TfrmExplorer::ApplicationError(const QString& message) {
    WriteLog(QStringLiteral("Application Error: %1").arg(message));
}

// ---- Events ----

void TfrmExplorer::closeEvent(QCloseEvent* event) {
    if (CloseQuery()) {
        SaveWorkspace();
        event->accept();
    } else {
        event->ignore();
    }
}

bool TfrmExplorer::SaveWorkspace() {
    return workspace_ && workspace_->Save();
}

bool TfrmExplorer::ShowAsSaved() {
    return workspace_ && workspace_->ShowWindow();
}

bool TfrmExplorer::event(QEvent* event) {
    if (event->type() == TWindowMessageEvent::kType) {
        const auto* message = static_cast<TWindowMessageEvent*>(event);
        if (message->Message == TWindowMessageEvent::kTerminateMessage) {
            // The server ended the session: the program ends without asking, after saying why.
            WriteLog(QStringLiteral("Session ended by the server"));
            SaveWorkspace();
            ShowInfo(this, dm_.SYSResources().GetRes(
                               objectName(), QStringLiteral("SessionEnded"),
                               QStringLiteral("服务器已结束本次会话，程序将退出。")));
            if (Terminate)
                Terminate();
            else
                QCoreApplication::exit(0);
        }
        return true;
    }
    // The status line's colours follow a change of style.
    if (event->type() == QEvent::ApplicationPaletteChange) RefreshStatusLine();
    return QMainWindow::event(event);
}

void TfrmExplorer::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutToolBars();
}

// The four tool bars share one row while it holds them all; otherwise the period and system
// bars move to a second row, so that no action hides in an overflow menu.
void TfrmExplorer::LayoutToolBars() {
    QToolBar* second = tbPeriod;
    int needed = 0;
    for (const QToolBar* bar : toolBars_)
        if (bar->isVisible() || !isVisible()) needed += bar->sizeHint().width();
    const bool wrap = needed > width();
    if (wrap != toolBarBreak(second)) {
        if (wrap)
            insertToolBarBreak(second);
        else
            removeToolBarBreak(second);
    }
}

void TfrmExplorer::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RefreshStatusLine();
    // The splitters take their saved sizes once the window has its own.
    if (!shownOnce_) {
        shownOnce_ = true;
        QTimer::singleShot(0, this, [this] { workspace_->ApplySplitters(); });
    }
}

// ---- Selection and searches ----

void TfrmExplorer::OnSymbolSelected(const QString& symbol) {
    selectedSymbol_ = symbol;
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    selectedSymbolName_ = product ? dm_.Products().DisplayName(*product) : symbol;
}

void TfrmExplorer::OnBillSelected(const QString& billId, const QString& sType) {
    selectedBillId_ = billId;
    selectedBillType_ = sType;
}

void TfrmExplorer::SetProductListType(int index) {
    const bool tiles = index == 1;
    QList<int> sizes = spUpper->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int width = tiles ? kQuoteTilesWidth : kQuoteListWidth;
    spUpper->setSizes({width, std::max(total - width, 0)});
    stQuote->setCurrentWidget(tiles ? static_cast<QWidget*>(ratePanel_) : rateGrid_);
    if (cmbProListType->currentIndex() != index) cmbProListType->setCurrentIndex(index);
}

bool TfrmExplorer::SearchHistory() {
    const QDateTime start(dtHistStartDate->date(), dtHistStartTime->time());
    const QDateTime end(dtHistEndDate->date(), dtHistEndTime->time());
    if (start > end) {
        ShowInfo(this, dm_.SYSResources().GetRes(objectName(), QStringLiteral("HistRangeError"),
                                                 QStringLiteral("开始时间不能晚于结束时间.")));
        return false;
    }
    if (!AdvGlowButton1->isEnabled()) return false;  // a search is on its way
    AdvGlowButton1->setEnabled(false);
    TSessionRequest* request = dm_.Trading().QueryHistoryRange(
        dm_.Customer().CustId, 0, ToDayNumber(start), ToDayNumber(end));
    connect(request, &TSessionRequest::finished, this, [this, request] {
        AdvGlowButton1->setEnabled(true);
        // A failed search leaves the list and the grid as they were.
        if (request->ReadInto(dm_.Historys(), true)) histGrid_->Reload();
    });
    return true;
}

// ---- Account dialogs, server messages, about window, fund pages, tools, news ----

void TfrmExplorer::ConnectAccountWindows() {
    accountWindows_ = new TAccountWindows(dm_, this);
    auto bind = [this](QAction* action, void (TAccountWindows::*handler)()) {
        if (!action) return;
        action->setEnabled(true);
        connect(action, &QAction::triggered, accountWindows_, handler);
    };
    bind(actAccountInfo, &TAccountWindows::AccountInfo);
    bind(actAccountPwd, &TAccountWindows::AccountPassword);
    bind(actSysMessages, &TAccountWindows::SysMessages);
    bind(actAccountRpt3, &TAccountWindows::Dividends);
    bind(actSysAbout, &TAccountWindows::About);
    bind(miPay, &TAccountWindows::Pay);
    bind(miPay2, &TAccountWindows::Pay2);
    bind(miCalculator, &TAccountWindows::Calculator);
    bind(miNotepad, &TAccountWindows::Notepad);
    // The news list takes the place of the tab's placeholder.
    delete lblNewsArea;
    lblNewsArea = nullptr;
    tsNews->layout()->addWidget(CreateNewsView(tsNews));
}

void TfrmExplorer::ShowBroadcast() {
    accountWindows_->ShowBroadcast();
}

void TfrmExplorer::StartNews() {
    accountWindows_->StartNews();
}

QWidget* TfrmExplorer::CreateNewsView(QWidget* parent) {
    return accountWindows_->CreateNewsView(parent);
}

}  // namespace corvane
