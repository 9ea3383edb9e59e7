#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <string_view>

#include "core/QuietStartup.h"
#include "tools/formula/FormulaRunner.h"

int main(int argc, char** argv) {
    // A signal test draws its equity picture and a sweep its heat map, and text on a picture
    // needs a GUI application; it never shows a window, so the offscreen platform serves
    // without a display.
    bool backtest = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--backtest" || std::string_view(argv[i]) == "--sweep")
            backtest = true;
    corvane::QuietQtStartupWarnings();
    std::unique_ptr<QCoreApplication> app;
    if (backtest) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString out, err;
    const int status = corvane::RunFormulaTool(args, out, err);
    // A wrong option or input is told on a line of its own that names the program.
    if (status == corvane::kRunnerBadUsage) {
        QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : lines) line.prepend(QStringLiteral("corvane-formula: "));
        err = lines.join(u'\n') + u'\n';
    }
    const QByteArray o = out.toUtf8(), e = err.toUtf8();
    std::fwrite(o.constData(), 1, static_cast<std::size_t>(o.size()), stdout);
    std::fwrite(e.constData(), 1, static_cast<std::size_t>(e.size()), stderr);
    return status;
}
