// corvane-chartview: opens a chart of one product. Without --chart-port a simulator runs
// in-process (fresh database, live ticks); the chart then shows its history and follows it.
//
//   corvane-chartview [--symbol EURUSD] [--period 60] [--digits 4] [--bars]
//                     [--indicators MA,MACD,KDJ]
//                     [--language Simplified|Traditional|English] [--size 1280x800]
//                     [--cursor X,Y] [--timeshare] [--shot file.png] [--seconds N]
//                     [--host 127.0.0.1 --chart-port 4793 --quote-port 4792]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "chart/ChartDataContainer.h"
#include "chart/GP.h"
#include "core/CommandLine.h"
#include "core/Log.h"
#include "core/QuietStartup.h"
#include "core/UserFiles.h"
#include "formula/Indicators.h"
#include "model/SYSResources.h"
#include "net/TickContainer.h"
#include "server/SimHost.h"

using namespace corvane;

namespace {

// A simulator of our own with only its quote and chart-data ports, on a fresh database in
// dir; false with the reason printed.
bool StartOwnSimulator(TSimHost& sim, const QString& folder, const QTemporaryDir& dir) {
    // Trade, news and control ports are set to -1 and only the quote and chart ports to 0; main
    // reads the chart and quote port numbers back afterwards from sim.ChartPort() and
    // sim.QuotePort().
    TSimOptions o;
    o.TradePort = o.NewsPort = o.ControlPort = -1;
    o.QuotePort = o.ChartPort = 0;
    // The database sits inside the temporary directory, so each run starts with an empty one, and
    // it is removed along with dir when main returns.
    o.Database = dir.filePath("sim.db");
    o.Seed = folder + "/sim-seed.ini";
    o.TickRate = 20;
    o.MaxBars = 2000;
    QString error;
    if (sim.Start(o, error)) return true;
    std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
    return false;
}

// The bar under the cursor in the status line.
void ShowBarsInStatusLine(QMainWindow& window, TGP* gp, int digits) {
    // The label belongs to the window, and a stretch of 1 gives it the spare width of the status
    // bar.
    auto* hint = new QLabel(&window);
    window.statusBar()->addWidget(hint, 1);
    // Each event replaces the whole text, with every price shown at digits decimals: with digits 4
    // a close of 1.08 is shown as "C 1.0800". The lambda holds the label's raw pointer, which
    // lives as long as the window does.
    QObject::connect(gp, &TGP::OnShowKLineEvent,
                     [hint, digits](TGP*, const QString& s, double o, double h, double l, double c,
                                    const QDateTime& t) {
                         hint->setText(QStringLiteral("%1  %2  O %3  H %4  L %5  C %6")
                                           .arg(s, t.toString("yyyy.MM.dd HH:mm"))
                                           .arg(o, 0, 'f', digits)
                                           .arg(h, 0, 'f', digits)
                                           .arg(l, 0, 'f', digits)
                                           .arg(c, 0, 'f', digits));
                     });
}

// Moves the cross-hair to x,y once the window has settled.
void PlaceCursor(QMainWindow& window, TGP* gp, const QStringList& xy) {
    // The 1200 ms delay lets the window be shown and laid out first. Because gp is the context
    // object, the call is dropped if gp is destroyed before then; window is captured by reference
    // and must outlive the timer, which main's window does.
    QTimer::singleShot(1200, gp, [gp, xy, &window] {
        QApplication::setActiveWindow(&window);
        gp->setFocus();
        // The cross-hair is switched on before the synthetic move so that the move draws it at the
        // given point.
        gp->SetShowCursor(true);
        // BadValue checks only that there are two parts, so a part that is not a number turns into
        // 0 here.
        QMouseEvent move(QEvent::MouseMove, QPointF(xy.value(0).toInt(), xy.value(1).toInt()),
                         QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gp, &move);
    });
}

// Saves a picture of the window a second and a half after the history arrived (or after 30
// seconds without it) and quits.
void TakeShotWhenLoaded(QMainWindow& window, const QString& file, const bool& loaded) {
    // The timer belongs to the window and checks every 100 ms whether the moment for the picture
    // has come.
    auto* waiting = new QTimer(&window);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(waiting, &QTimer::timeout, &window, [&window, file, &loaded, clock, waiting] {
        // Being static, loadedAt is one value for the whole process, so it is recorded once, at
        // the first check that sees loaded set.
        static qint64 loadedAt = -1;
        if (loaded && loadedAt < 0) loadedAt = clock.elapsed();
        // Waits until 1500 ms after the history was seen, or 30000 ms in all: history seen at 800
        // ms gives a picture at the first check at or after 2300 ms; without history the picture
        // is taken at 30 s.
        if ((loadedAt < 0 || clock.elapsed() - loadedAt < 1500) && clock.elapsed() < 30000) return;
        waiting->stop();
        if (!loaded) std::fprintf(stderr, "no history arrived\n");
        // The picture is taken even when no history came; a failure to save the file is not
        // reported.
        window.grab().save(file);
        QCoreApplication::quit();
    });
    waiting->start(100);
}

// The first option whose value cannot be used, with the reason; empty when all can.
QString BadValue(const QCommandLineParser& parser) {
    // toInt fails on an empty or non-numeric value, so "abc" for --digits gives: bad value "abc"
    // for --digits: a whole number from 0 to 10.
    auto number = [&](const QString& name, int low, int high) -> QString {
        bool ok = false;
        const int n = parser.value(name).toInt(&ok);
        if (ok && n >= low && n <= high) return {};
        return QStringLiteral("bad value \"%1\" for --%2: a whole number from %3 to %4")
            .arg(parser.value(name), name)
            .arg(low)
            .arg(high);
    };
    // Checked in this order and only the first failure is returned; the limits are 44640 minutes
    // (31 days) for the period and 86400 seconds (one day) for --seconds.
    for (const QString& problem :
         {number(QStringLiteral("period"), 1, 60 * 24 * 31),
          number(QStringLiteral("digits"), 0, 10), number(QStringLiteral("seconds"), 0, 24 * 3600),
          number(QStringLiteral("chart-port"), 0, 65535),
          number(QStringLiteral("quote-port"), 0, 65535)})
        if (!problem.isEmpty()) return problem;
    // "1280x800" splits into two numbers; "1280" or "1280x800x2" has the wrong count and is
    // rejected, as is either side below 100 or above 10000.
    const QStringList size = parser.value(QStringLiteral("size")).split(u'x');
    bool wide = false, high = false;
    const int w = size.value(0).toInt(&wide), h = size.value(1).toInt(&high);
    if (size.size() != 2 || !wide || !high || w < 100 || h < 100 || w > 10000 || h > 10000)
        return QStringLiteral("bad value \"%1\" for --size: WIDTHxHEIGHT, 100 to 10000 pixels")
            .arg(parser.value(QStringLiteral("size")));
    // Only the number of comma-separated parts is checked here; non-numeric parts become 0 in
    // PlaceCursor.
    if (parser.isSet(QStringLiteral("cursor")) &&
        parser.value(QStringLiteral("cursor")).split(u',').size() != 2)
        return QStringLiteral("bad value \"%1\" for --cursor: X,Y")
            .arg(parser.value(QStringLiteral("cursor")));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    corvane::QuietQtStartupWarnings();
    const QString program = QStringLiteral("corvane-chartview");
    QStringList arguments;
    // Parsing a QStringList built from argv lets wrong options, help and version be handled before
    // any QApplication exists.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a chart of one product. Without --chart-port it runs a dealing simulator of its "
        "own, so the chart shows history and follows live ticks."));
    const QCommandLineOption helpOpt({"h", "help"}, "Displays this help.");
    const QCommandLineOption versionOpt("version", "Displays the program's version.");
    parser.addOption(helpOpt);
    parser.addOption(versionOpt);
    const QCommandLineOption symbolOpt("symbol", "Product symbol.", "symbol", "EURUSD");
    const QCommandLineOption periodOpt("period", "Period in minutes.", "minutes", "60");
    const QCommandLineOption digitsOpt("digits", "Decimals of the product's prices.", "n", "4");
    const QCommandLineOption barsOpt("bars", "Open-high-low-close bars instead of candles.");
    const QCommandLineOption indicatorsOpt("indicators", "Indicators, comma separated.", "names",
                                           "MA,MACD,KDJ");
    const QCommandLineOption languageOpt("language", "Language file.", "name", "Simplified");
    const QCommandLineOption sizeOpt("size", "Window size.", "WxH", "1280x800");
    const QCommandLineOption cursorOpt("cursor", "Cross-hair at this point.", "X,Y");
    const QCommandLineOption timeShareOpt("timeshare", "Switch to the time-sharing view (F5).");
    const QCommandLineOption shotOpt("shot", "Save a picture of the window and quit.", "file");
    const QCommandLineOption secondsOpt("seconds", "Quit after this many seconds.", "n", "0");
    const QCommandLineOption hostOpt("host", "Chart-data and quote host.", "host", "127.0.0.1");
    const QCommandLineOption chartPortOpt("chart-port", "Chart-data port.", "port", "0");
    const QCommandLineOption quotePortOpt("quote-port", "Quote port.", "port", "0");
    parser.addOptions({symbolOpt, periodOpt, digitsOpt, barsOpt, indicatorsOpt, languageOpt,
                       sizeOpt, cursorOpt, timeShareOpt, shotOpt, secondsOpt, hostOpt, chartPortOpt,
                       quotePortOpt});
    // Help, version and wrong options are answered before a window system is needed.
    if (!parser.parse(arguments)) return WrongOption(program, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return WrongOption(
            program, QStringLiteral("unexpected argument %1").arg(parser.positionalArguments()[0]));
    // A QCoreApplication is made only for helpText, and the first word after "Usage:" is then
    // replaced with the program's name.
    if (parser.isSet(helpOpt)) {
        const QCoreApplication core(argc, argv);
        QString help = parser.helpText();
        help.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                     QStringLiteral("Usage: ") + program);
        return PrintAndSucceed(help);
    }
    if (parser.isSet(versionOpt)) return PrintAndSucceed(VersionLine(program));
    if (const QString problem = BadValue(parser); !problem.isEmpty())
        return WrongOption(program, problem);
    // The GUI application is created only after every option has passed BadValue.
    QApplication app(argc, argv);
    const QString folder = ShippedDataFolder();  // its shipped files, read only

    // The servers: given, or a simulator of our own.
    QTemporaryDir dir;
    TSimHost sim;
    QString host = parser.value(hostOpt);
    int chartPort = parser.value(chartPortOpt).toInt();
    int quotePort = parser.value(quotePortOpt).toInt();
    // A chart port of 0, the default, starts the in-process simulator; any given --host and
    // --quote-port are then replaced by the simulator's.
    if (chartPort <= 0) {
        if (!StartOwnSimulator(sim, folder, dir)) return 1;
        host = "127.0.0.1";
        chartPort = sim.ChartPort();
        quotePort = sim.QuotePort();
    }

    // The language option picks the file by name: "Simplified" reads Simplified.lng in the shipped
    // data folder.
    TSYSResources texts;
    texts.FileName = folder + "/" + parser.value(languageOpt) + ".lng";
    texts.Load();
    TIndicators library;
    library.LoadFromFile(folder + "/Chart.ind");

    const QString symbol = parser.value(symbolOpt).toUpper();
    const int period = parser.value(periodOpt).toInt();
    // Stays within 0 to 10, the same range BadValue demands.
    const int digits = std::clamp(parser.value(digitsOpt).toInt(), 0, 10);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("%1 - corvane-chartview").arg(symbol));
    auto* gp = new TGP(&window);
    gp->setObjectName("gp");
    // Menu and label texts are looked up through texts, which is captured by reference and lives
    // until main returns; RetranslateMenu then applies them.
    gp->TextLookup = [&texts](const QString& section, const QString& key, const QString& def) {
        return texts.GetRes(section, key, def);
    };
    gp->RetranslateMenu();
    // --bars selects ksAmericia, otherwise ksBar is used.
    gp->SetBarStyle(parser.isSet(barsOpt) ? ksAmericia : ksBar);
    gp->SetDigits(digits);
    gp->AttachIndicators(&library);
    // Names are trimmed and empty parts skipped, so "MA, ,KDJ" adds MA and KDJ; each is added
    // before any data has arrived.
    for (const QString& name : parser.value(indicatorsOpt).split(',', Qt::SkipEmptyParts))
        gp->AddIndicator(name.trimmed(), false);
    window.setCentralWidget(gp);
    ShowBarsInStatusLine(window, gp, digits);

    // The container asks the chart-data server for the history of one symbol, using the request
    // built below.
    TChartDataContainer bars;
    bars.Host = host;
    bars.Port = chartPort;
    bars.Symbol = symbol;
    TChartRequestRecord request{};
    request.SetSymbol(symbol);
    request.Period = period;
    request.Digits = digits;
    request.TimeZone = 8;
    bars.SetRequest(request);
    // Set by the loaded handler and read by reference from TakeShotWhenLoaded's timer.
    bool loaded = false;
    // Each arrival of history clears the chart and rebuilds it in this order: symbol, period,
    // bars, then indicators computed over those bars, and finally the optional time-sharing view.
    QObject::connect(&bars, &TChartDataContainer::OnDataLoaded, gp, [&](TChartDataContainer*) {
        gp->ClearChart();
        gp->SetSymbol(symbol, symbol);
        gp->SetPeriodIndex(TGP::PeriodOfMinutes(period));
        gp->SetBars(bars);
        gp->RebuildIndicators();
        if (parser.isSet(timeShareOpt)) gp->SetTimeSharing(true);
        loaded = true;
    });
    // Each change to a bar, new or current, is passed on to the chart.
    QObject::connect(&bars, &TChartDataContainer::OnBarUpdate, gp,
                     [gp](TChartDataContainer*, const TTickRecord& t, bool isNew,
                          const TChartData& bar) { gp->UpdateTick(t, isNew, bar); });

    // Ticks flow from the quote server into ticks, through the observer into bars.UpdateTick, and
    // from bars' OnBarUpdate into gp->UpdateTick.
    TTickContainer ticks;
    // Registered with 0.0001 and 4, whatever --digits says.
    ticks.RegisterSymbol(symbol, symbol, 0.0001, 4);
    TTickUpdateObserver observer;
    observer.OnTickUpdate = [&bars](TTickUpdateObserver*, const TTickRecord& t) {
        bars.UpdateTick(t);
    };
    ticks.AddObserver(&observer);
    ticks.Host = host;
    ticks.Port = quotePort;

    // The size was already checked by BadValue, so both parts are numbers from 100 to 10000.
    const QStringList size = parser.value(sizeOpt).split('x');
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    // The history comes when the connection is made; no connection at all is told here.
    QObject::connect(&bars, &TChartDataContainer::OnRequestFailed, &window,
                     [] { std::fprintf(stderr, "no connection to the chart-data server\n"); });
    if (!bars.RequestHistory()) std::fprintf(stderr, "no connection to the chart-data server\n");
    // The quote feed is switched on after history has been asked for.
    ticks.SetActive(true);

    if (parser.isSet(cursorOpt)) PlaceCursor(window, gp, parser.value(cursorOpt).split(','));
    if (parser.isSet(shotOpt)) TakeShotWhenLoaded(window, parser.value(shotOpt), loaded);
    const int seconds = parser.value(secondsOpt).toInt();
    // With the default of 0 seconds the program runs until the window is closed or the picture is
    // taken.
    if (seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    const int result = app.exec();
    // The observer is removed before the quote feed stops, and sim.Stop is called even when no
    // simulator was started here.
    ticks.RemoveObserver(&observer);
    ticks.SetActive(false);
    sim.Stop();
    return result;
}
