#pragma once
// What the client benchmarks share: the practice data module on the ports a simulator of
// their own chose, the login through the real login window, the main window with its five
// charts, and reading the simulator's first line for its ports.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <memory>

#include "Await.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/LoginX.h"

namespace corvane::bench {

inline void RunEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The data module of a client that trades on 127.0.0.1 at the trading, quote and chart-data
// ports given (in that order).
inline std::unique_ptr<TAppDM> PracticeDataModule(const QStringList& ports) {
    auto distribution = std::make_unique<TSoftDistribution>();
    distribution->SoftName = QStringLiteral("Corvane");
    distribution->TradeHostName = QStringLiteral("Practice");
    distribution->TradeHost = distribution->TradeHostB = QStringLiteral("127.0.0.1");
    distribution->TradePort = ports.value(0).toInt();
    distribution->TickPort = ports.value(1).toInt();
    distribution->DataHost = distribution->DataHost2 = QStringLiteral("127.0.0.1");
    distribution->DataPort = ports.value(2).toInt();
    return std::make_unique<TAppDM>(std::move(distribution));
}

// Logs the practice account in through the login window; beforePress runs once the window is
// shown and filled in, just before the login button is pressed.
inline bool LogInPractice(TAppDM& dm, const std::function<void()>& beforePress = {}) {
    const QString account = QStringLiteral("80001001");
    TfrmLoginX login(dm);
    login.show();
    QApplication::processEvents();
    login.findChild<QComboBox*>(QStringLiteral("cmbUser"))->setEditText(account);
    login.findChild<QLineEdit*>(QStringLiteral("edtPwd"))->setText(account);
    if (beforePress) beforePress();
    login.BitBtn4Click();
    // The login runs as a chain of steps; the button comes back when it has ended.
    auto* button = login.findChild<QAbstractButton*>(QStringLiteral("BitBtn4"));
    test::RunUntil(
        [&] { return login.result() == QDialog::Accepted || (button && button->isEnabled()); });
    return login.result() == QDialog::Accepted;
}

// Shows the main window; the idle step starts the quotes and the first chart, then four more
// charts are opened from the quote list. Returns how many charts are open.
inline int ShowWithFiveCharts(TfrmExplorer& window) {
    window.resize(1600, 900);
    window.show();
    QApplication::processEvents();
    RunEventLoop(2500);
    auto* list = window.findChild<TKvRateGrid*>(QStringLiteral("KvRateGrid"));
    int opened = 0;
    for (int row = 1; list && row < list->DataRowCount() && opened < 4; ++row) {
        if (!TKvRateGrid::HasChart(list->Rows()[static_cast<std::size_t>(row)].Symbol)) continue;
        list->HandleCellDblClick(row + 1, 4);
        ++opened;
    }
    return opened + 1;
}

// Waits (at most a minute) for the simulator's first line, written to output, to match
// listening; an empty match when it did not (or the simulator ended).
inline QRegularExpressionMatch WaitForListening(QProcess& simulator, const QString& output,
                                                const QRegularExpression& listening) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && simulator.state() != QProcess::NotRunning) {
        QFile file(output);
        const QRegularExpressionMatch match = listening.match(
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
        if (match.hasMatch()) return match;
        simulator.waitForFinished(200);
    }
    return {};
}

}  // namespace corvane::bench
