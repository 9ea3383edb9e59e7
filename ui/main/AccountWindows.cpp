/*
 * Opens the windows behind the main window's account, message, about, fund, tool and news menu
 * items. The account dialogs and the about window are modal and exist only for the length of the
 * call. The broadcast window and the news list are created on first use, are parented to the main
 * window and are held through QPointer. When a fund page or a desktop tool cannot be opened, an
 * information box says so with a localized text.
 */
#include "ui/main/AccountWindows.h"

#include <QUrl>
#include <QWidget>

#include "core/IniFile.h"
#include "core/MessageBoxes.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/MarketGetThread.h"
#include "net/RSSFeed.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/AccountDV.h"
#include "ui/dialogs/AccountDlgX.h"
#include "ui/dialogs/AccountPwd.h"
#include "ui/dialogs/CustFundInOut.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/main/About.h"
#include "ui/main/BroadcastDlg.h"
#include "ui/main/DesktopTools.h"
#include "ui/main/RSSNewsGrid.h"

namespace corvane {

TAccountWindows::TAccountWindows(TAppDM& dm, QWidget* window)
    : QObject(window), dm_(dm), window_(window) {
    setObjectName(QStringLiteral("AccountWindows"));
    // Messages that arrive are shown at once.
    connect(&dm_.Trading(), &TClientTrading::OnMailsChanged, this, &TAccountWindows::ShowBroadcast);
}

TAccountWindows::~TAccountWindows() = default;

void TAccountWindows::AccountInfo() {
    TfrmAccountDlgX dialog(window_, dm_);
    dialog.exec();
}

void TAccountWindows::AccountPassword() {
    TfrmAccountPwd dialog(window_, dm_);
    dialog.exec();
}

void TAccountWindows::Dividends() {
    TfrmAccountDV dialog(window_, dm_);
    dialog.exec();
}

TfrmBroadcastDlg* TAccountWindows::Broadcast() {
    // QPointer becomes null if the window is deleted, so a later call creates a new one.
    if (!broadcast_) broadcast_ = new TfrmBroadcastDlg(window_, dm_, &dm_.Mails());
    return broadcast_;
}

void TAccountWindows::SysMessages() {
    // An empty message window looks broken: say that there is nothing to show.
    if (dm_.Mails().Count() == 0) {
        ShowInfo(window_, dm_.SYSResources().GetRes(QString(), QStringLiteral("NoSysMessages"),
                                                    QStringLiteral("目前没有系统信息。")));
        return;
    }
    Broadcast()->ShowMessages();
}

void TAccountWindows::ShowBroadcast() {
    // Unlike SysMessages, nothing is said when there are no messages, because this runs on every
    // change of the messages.
    if (dm_.Mails().Count() > 0) Broadcast()->ShowMessages();
}

void TAccountWindows::About() {
    TfrmAbout dialog(window_, dm_);
    dialog.ShowAbout(dm_.Distribution());
}

// A fund page that cannot be opened is said, never silently skipped.
void TAccountWindows::OpenFund(const TFundPage& page) {
    const TCustomerItem& customer = dm_.Customer();
    TSYSResources& texts = dm_.SYSResources();
    // The rights are checked before the page, so an account without them gets that message even
    // when no address is set.
    if (customer.itype == 0 || customer.bCanFund == 0) {
        ShowInfo(window_, texts.GetRes(QString(), QStringLiteral("FundPageNotAllowed"),
                                       QStringLiteral("资金划转只对有资金权限的实盘账户开放。")));
        return;
    }
    if (page.Mode == TFundPageMode::None || page.Address.trimmed().isEmpty()) {
        ShowInfo(window_,
                 texts.GetRes(QString(), QStringLiteral("FundPageMissing"),
                              QStringLiteral("本平台没有设置资金页面地址，请与公司联系。")));
        return;
    }
    // A page in FundWindow mode that fails to open gets no message here.
    if (!OpenFundPage(page, window_, dm_) && page.Mode != TFundPageMode::FundWindow)
        ShowInfo(window_, texts.GetRes(QString(), QStringLiteral("FundPageFailed"),
                                       QStringLiteral("资金页面无法打开。")));
}

void TAccountWindows::Pay() {
    OpenFund(PayPage(dm_.Distribution(), dm_.Customer()));
}

void TAccountWindows::Pay2() {
    OpenFund(Pay2Page(dm_.Distribution(), dm_.Customer()));
}

void TAccountWindows::Calculator() {
    StartTool(true);
}

void TAccountWindows::Notepad() {
    StartTool(false);
}

void TAccountWindows::StartTool(bool calculator) {
    const TDesktopTool tool = calculator ? TDesktopTool::Calculator : TDesktopTool::Notepad;
    QString missing;
    // On failure StartDesktopTool fills missing with the program it could not find.
    if (StartDesktopTool(tool, missing)) return;
    const QString format = dm_.SYSResources().GetRes(
        QString(), QStringLiteral("ToolNotFound"),
        QStringLiteral(
            "没有找到可以启动的程序（%s）。请在 user.cfg 的 [Tools] 节中用 %s= 指定程序。"));
    // The two %s are filled in order: the missing program, then the configuration key of the tool.
    ShowInfo(window_, FormatText(format, {missing, DesktopToolKey(tool)}));
}

QWidget* TAccountWindows::CreateNewsView(QWidget* parent) {
    // Created only once; later calls return the same list and ignore parent.
    if (news_) return news_;
    news_ = new TKvRSSNewsGrid(parent, &dm_.SYSResources());
    news_->LoadTitles();
    news_->ApplyStyleStandard();
    const TIniFile ini(TClientConfig::UserConfigFile());
    // The NewsServer value of the [News] section of the user configuration file is combined with
    // the company homepage to give the server.
    const QString server =
        NewsServerAddress(ini.ReadString(QStringLiteral("News"), QStringLiteral("NewsServer"), {}),
                          dm_.Distribution().CompHomepage);
    // The feed address also depends on the file name of the language resources.
    news_->SetFeedAddress(QUrl(NewsFeedAddress(server, dm_.SYSResources().FileName)));
    return news_;
}

void TAccountWindows::StartNews() {
    // Does nothing until CreateNewsView has made the list.
    if (!news_) return;
    // The news goes through the proxy of the trading channel, as set at the login.
    news_->Thread().SetProxy(dm_.Config().Proxy);
    news_->StartNews(true);
}

}  // namespace corvane
