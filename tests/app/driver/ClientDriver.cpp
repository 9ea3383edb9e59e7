// A Qt generic plugin that plays the user of an installed client for the install test:
// loaded into the unchanged program with QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=corvanedriver,
// it logs in with the practice account, waits for the main window, optionally chooses the
// dark style (CORVANE_DRIVER_STYLE=dark), optionally opens the second product's chart
// (CORVANE_DRIVER_CHART=1) or waits for a number of chart tabs (CORVANE_DRIVER_EXPECT_CHARTS=N,
// as a workspace brings them back), prints the chart tabs ("driver: charts N: ...") and exits
// through File > Exit, answering the question. For a look at the windows, CORVANE_DRIVER_LANGUAGE
// picks the login window's language (0 English, 1 Simplified, 2 Traditional) and
// CORVANE_DRIVER_STAY=1 leaves the program running after the login. It reaches the windows only by
// their object names and prints each step on standard output; after a minute without reaching the
// end it ends the program with code 3.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QWidget* VisibleTopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
}

// Presses the button that agrees in a visible message box (Yes, OK), if one is open.
bool AnswerMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        for (QAbstractButton* button : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
                std::printf("driver: answered \"%s\"\n", qPrintable(box->text()));
                std::fflush(stdout);
                button->click();
                return true;
            }
        }
    }
    return false;
}

class TClientDriver : public QObject {
public:
    TClientDriver() {
        clock_.start();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Step(); });
        timer->start(200);
    }

private:
    void Say(const char* text) {
        std::printf("driver: %s\n", text);
        std::fflush(stdout);
    }

    void Step() {
        if (clock_.elapsed() > 60000) {
            Say("gave up");
            QCoreApplication::exit(3);
            return;
        }
        switch (state_) {
            case State::Login:
                if (QWidget* login = VisibleTopLevel(QStringLiteral("frmLoginX"))) {
                    auto* user = login->findChild<QComboBox*>(QStringLiteral("cmbUser"));
                    auto* password = login->findChild<QLineEdit*>(QStringLiteral("edtPwd"));
                    auto* agree = login->findChild<QCheckBox*>(QStringLiteral("chbConfirm"));
                    auto* button = login->findChild<QAbstractButton*>(QStringLiteral("BitBtn4"));
                    if (!user || !password || !button) return;
                    bool isNumber = false;
                    const int language =
                        qEnvironmentVariableIntValue("CORVANE_DRIVER_LANGUAGE", &isNumber);
                    auto* languages = login->findChild<QComboBox*>(QStringLiteral("cmblanguage"));
                    if (isNumber && languages && language >= 0 && language < languages->count())
                        languages->setCurrentIndex(language);
                    user->setEditText(QStringLiteral("80001001"));
                    password->setText(QStringLiteral("80001001"));
                    if (agree) agree->setChecked(true);
                    state_ = State::MainWindow;
                    Say("login pressed");
                    // Pressed from the event loop: the login runs a wait of its own.
                    QTimer::singleShot(0, button, &QAbstractButton::click);
                }
                break;
            case State::MainWindow:
                if (AnswerMessageBox()) return;
                if (QWidget* main = VisibleTopLevel(QStringLiteral("frmExplorer"))) {
                    Say("logged in");
                    shown_ = clock_.elapsed();
                    state_ = State::Settle;
                    main_ = main;
                }
                break;
            case State::Settle:
                // Some time for the account and the charts to load.
                if (clock_.elapsed() - shown_ < 2500) return;
                if (!main_) return;
                if (qgetenv("CORVANE_DRIVER_STYLE") == "dark") {
                    if (auto* dark = main_->findChild<QAction*>(QStringLiteral("actStyleDark"))) {
                        dark->trigger();
                        Say("dark style chosen");
                    }
                }
                if (qgetenv("CORVANE_DRIVER_STAY") == "1") {
                    state_ = State::Stay;
                    Say("staying");
                    return;
                }
                if (qgetenv("CORVANE_DRIVER_CHART") == "1") {
                    auto* quotes = main_->findChild<QTableView*>(QStringLiteral("KvRateGrid"));
                    auto* chart = main_->findChild<QAction*>(QStringLiteral("actChart"));
                    if (!quotes || !chart || !quotes->model() || quotes->model()->rowCount() < 2)
                        return;
                    quotes->setCurrentIndex(quotes->model()->index(1, 0));
                    Say("second chart chosen");
                    wantedCharts_ = 2;
                    // Opened from the event loop: the chart's request runs a wait of its own.
                    QTimer::singleShot(0, chart, &QAction::trigger);
                } else {
                    bool isNumber = false;
                    const int expected =
                        qEnvironmentVariableIntValue("CORVANE_DRIVER_EXPECT_CHARTS", &isNumber);
                    wantedCharts_ = isNumber ? expected : 0;
                }
                state_ = State::Charts;
                break;
            case State::Charts: {
                if (!main_) return;
                auto* charts = main_->findChild<QTabWidget*>(QStringLiteral("KvChartXMng"));
                if (!charts || charts->count() < wantedCharts_) return;
                QStringList tabs;
                for (int i = 0; i < charts->count(); ++i) tabs << charts->tabText(i);
                const QString line = QStringLiteral("charts %1: %2 (front %3)")
                                         .arg(charts->count())
                                         .arg(tabs.join(QStringLiteral(" | ")))
                                         .arg(charts->currentIndex());
                // Printed once the tabs have held still for a step (charts may be loading).
                if (line != chartsLine_) {
                    chartsLine_ = line;
                    return;
                }
                Say(qPrintable(line));
                if (auto* exit = main_->findChild<QAction*>(QStringLiteral("actSysExit"))) {
                    state_ = State::Exit;
                    Say("exit chosen");
                    QTimer::singleShot(0, exit, &QAction::trigger);
                }
                break;
            }
            case State::Exit:
                AnswerMessageBox();
                break;
            case State::Stay:
                clock_.restart();
                break;
        }
    }

    enum class State { Login, MainWindow, Settle, Charts, Exit, Stay };
    State state_ = State::Login;
    QElapsedTimer clock_;
    qint64 shown_ = 0;
    int wantedCharts_ = 0;
    QString chartsLine_;
    QPointer<QWidget> main_;
};

}  // namespace

class TClientDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ClientDriver.json")
public:
    QObject* create(const QString& name, const QString&) override {
        if (name.compare(QStringLiteral("corvanedriver"), Qt::CaseInsensitive) != 0) return nullptr;
        return new TClientDriver;
    }
};

#include "ClientDriver.moc"
