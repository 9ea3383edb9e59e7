#include <QCoreApplication>

#include <cstdio>

#include "tools/formula/FormulaRunner.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString out, err;
    const int status = corvane::RunFormulaTool(args, out, err);
    const QByteArray o = out.toUtf8(), e = err.toUtf8();
    std::fwrite(o.constData(), 1, static_cast<std::size_t>(o.size()), stdout);
    std::fwrite(e.constData(), 1, static_cast<std::size_t>(e.size()), stderr);
    return status;
}
