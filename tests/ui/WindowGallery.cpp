// Shows one window of the program with sample data, to look at it under a real display
// (screenshots under Xvfb): corvane_window_gallery WINDOW [Simplified|Traditional|English].
// WINDOW is one of: password, account, dividends, fund, broadcast, about, news, detail,
// period, agreement.

#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "core/Utils.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/SYSResources.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "ui/dialogs/AccountDV.h"
#include "ui/dialogs/AccountDlgX.h"
#include "ui/dialogs/AccountPwd.h"
#include "ui/dialogs/AccountRpt.h"
#include "ui/dialogs/CustFundInOut.h"
#include "ui/dialogs/DesktopSeam.h"
#include "ui/main/About.h"
#include "ui/main/BroadcastDlg.h"
#include "ui/main/NewsDetail.h"
#include "ui/main/RSSNewsGrid.h"
#include "ui/main/WarningDlg.h"

using namespace corvane;

// Builds a data module with an in-memory secret store, a sample distribution record and a sample
// customer, loads the chosen language file, creates the one window the first argument names and
// runs the event loop until the application quits. A missing or unknown window name prints a
// message and exits with 2.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvane_window_gallery WINDOW [LANGUAGE]\n");
        return 2;
    }
    const QString window = QString::fromLocal8Bit(argv[1]);
    const QString language =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Simplified");
    // Declared before dm, so it is destroyed after the data module that may use it.
    TMemorySecretStore secrets;
    SetSecretStoreForTesting(&secrets);
    const TDesktopSeam seam;

    auto dist = std::make_unique<TSoftDistribution>();
    dist->SoftName = QStringLiteral("Corvane");
    dist->CompShortName = QStringLiteral("Corvane Dealing");
    dist->SoftStatement = QStringLiteral(
        "<p><b>Corvane</b> trading terminal of <CompShortName>.</p><p>Prices are for practice "
        "accounts of the dealing simulator. Trading spot contracts carries a high risk.</p>");
    TAppDM dm(std::move(dist));
    // The language argument picks the file, e.g. "English" gives English.lng in CORVANE_LNG_DIR.
    dm.SYSResources().FileName =
        QStringLiteral(CORVANE_LNG_DIR "/") + language + QStringLiteral(".lng");
    dm.SYSResources().Load();
    // The figures agree with each other: equity 100480.5 is balance 100230 plus 250.5 profit,
    // usable margin 99400.5 is equity less the 1080 used, and the two scales, 1.07 and 98.93, add
    // up to 100.
    TCustomerItem& c = dm.Customer();
    c.CustId = QStringLiteral("80001001");
    c.FirstName = QStringLiteral("Demo Trader");
    c.Balance = 100230;
    c.Equity = 100480.5;
    c.MTMpl = 250.5;
    c.Netpl = 250.5;
    c.usedMrg = 1080;
    c.usedMrgScale = 1.07;
    c.usblMrg = 99400.5;
    c.usblMrgScale = 98.93;
    c.OpenTrades = 1;

    QWidget* shown = nullptr;
    // Owns the window; it is declared after app, so it is destroyed before app when main returns.
    std::unique_ptr<QWidget> owner;
    if (window == u"password") {
        owner = std::make_unique<TfrmAccountPwd>(nullptr, dm);
    } else if (window == u"account") {
        owner = std::make_unique<TfrmAccountDlgX>(nullptr, dm);
    } else if (window == u"dividends") {
        owner = std::make_unique<TfrmAccountDV>(nullptr, dm);
    } else if (window == u"fund") {
        auto fund = std::make_unique<TfrmCustFundInOut>(nullptr, dm);
        fund->Navigate(QStringLiteral("https://bank.example.com/fund?c=80001001"));
        owner = std::move(fund);
    } else if (window == u"broadcast") {
        // Three mails go into the data module's mailbox before the dialog is told to show them.
        for (int i = 1; i <= 3; ++i) {
            TMailItem* mail = dm.Mails().AddItem();
            mail->subject = QStringLiteral("System message");
            mail->mailfrom = QStringLiteral("system");
            mail->content =
                QStringLiteral("Message %1: the markets close early today.\nSecond line.").arg(i);
        }
        auto broadcast = std::make_unique<TfrmBroadcastDlg>(nullptr, dm, &dm.Mails());
        broadcast->ShowMessages();
        owner = std::move(broadcast);
    } else if (window == u"about") {
        auto about = std::make_unique<TfrmAbout>(nullptr, dm);
        about->Fill(dm.Distribution());
        owner = std::move(about);
    } else if (window == u"news" || window == u"detail") {
        auto grid = std::make_unique<TKvRSSNewsGrid>(nullptr, &dm.SYSResources());
        grid->LoadTitles();
        grid->ApplyStyleStandard();
        QList<TRSSItem> items;
        for (int i = 0; i < 6; ++i) {
            TRSSItem item;
            // Titles run from 1.0820 to 1.0825, and each description's ask is two points above its
            // bid, e.g. bid 1.0820 and ask 1.0822 for the first item.
            item.Title = QStringLiteral("EURUSD trades at 1.08%1").arg(20 + i);
            // Each item's date is i/24 below NowDayNumber, so the sixth item is 5/24 below the
            // first.
            item.Date = NowDayNumber() - i / 24.0;
            item.Description = QStringLiteral(
                                   "<p>EURUSD: bid 1.08%1, ask 1.08%2, day high "
                                   "1.0850, day low 1.0790.</p>")
                                   .arg(20 + i)
                                   .arg(22 + i);
            items << item;
        }
        grid->Refill(items);
        grid->resize(560, 220);
        // For "detail" the grid is shown before the first row's detail is opened.
        if (window == u"detail") {
            grid->show();
            grid->ShowDetail(0);
        }
        owner = std::move(grid);
    } else if (window == u"period") {
        auto period = std::make_unique<TfrmAccountRpt>(nullptr, dm);
        // The report title comes from the frmExplorer section under actAccountRpt2, with a
        // built-in text given as the third argument.
        period->SetReportTitle(dm.SYSResources().GetRes(QStringLiteral("frmExplorer"),
                                                        QStringLiteral("actAccountRpt2"),
                                                        QStringLiteral("活动报表")));
        owner = std::move(period);
    } else if (window == u"agreement") {
        owner = std::make_unique<TfrmWarningDlg>(nullptr, dm);
    } else {
        std::fprintf(stderr, "unknown window\n");
        return 2;
    }
    // Every window is placed at 20,20 before it is shown.
    shown = owner.get();
    shown->move(20, 20);
    shown->show();
    return app.exec();
}
