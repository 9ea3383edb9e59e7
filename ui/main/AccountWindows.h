#pragma once
// The main window's account dialogs, server messages, about window, fund pages, desktop
// tools and market news: what the actions of those menu items open, in one place.

#include <QObject>
#include <QPointer>

#include "ui/main/BroadcastDlg.h"
#include "ui/main/RSSNewsGrid.h"

namespace corvane {

class TAppDM;
struct TFundPage;

class TAccountWindows : public QObject {
    Q_OBJECT
public:
    // window: the main window (parent of every dialog and of this object).
    TAccountWindows(TAppDM& dm, QWidget* window);
    ~TAccountWindows() override;

    void AccountInfo();      // actAccountInfo
    void AccountPassword();  // actAccountPwd
    void Dividends();        // actAccountRpt3
    void SysMessages();      // actSysMessages: the newest message
    void About();            // actSysAbout
    void Pay();              // miPay "银商转账"
    void Pay2();             // miPay2 "农行托管"
    void Calculator();       // "计算器"
    void Notepad();          // "记事本"

    // Shows the broadcast window at the newest message when there are messages (the
    // session's messages-changed notification).
    void ShowBroadcast();
    // The news list for the "市场新闻" tab, with its feed address chosen by the language.
    QWidget* CreateNewsView(QWidget* parent);
    // Starts the news thread once the news list exists.
    void StartNews();

    TfrmBroadcastDlg* Broadcast();
    TKvRSSNewsGrid* News() const { return news_; }

private:
    void StartTool(bool calculator);
    void OpenFund(const TFundPage& page);

    TAppDM& dm_;
    QWidget* window_;
    QPointer<TfrmBroadcastDlg> broadcast_;
    QPointer<TKvRSSNewsGrid> news_;
};

}  // namespace corvane
