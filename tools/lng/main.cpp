// corvane-lng: language files to and from tab-separated text for translators.
//
//   corvane-lng export FILE.lng            records as UTF-8 lines on standard output
//   corvane-lng import TEXT.tsv FILE.lng   writes FILE.lng from such lines
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

#include "core/CommandLine.h"
#include "model/SYSResources.h"
#include "tools/lng/LngText.h"

namespace {

// Writes the message on standard error after the program name, in the local 8-bit encoding, and
// returns exit status 1 so callers can end with return Fail(...).
int Fail(const QString& message) {
    std::fprintf(stderr, "corvane-lng: %s\n", message.toLocal8Bit().constData());
    return 1;
}

const QString kProgram = QStringLiteral("corvane-lng");

QString Usage() {
    return QStringLiteral(
        "Usage: corvane-lng export FILE.lng\n"
        "   or: corvane-lng import TEXT.tsv FILE.lng\n\n"
        "Language files of Corvane to and from tab-separated text for translators.\n"
        "  export FILE.lng           prints the records as UTF-8 lines: ClassId, ResID and\n"
        "                            Resource, separated by tabs (tab, line feed, carriage\n"
        "                            return and backslash written as \\t, \\n, \\r, \\\\)\n"
        "  import TEXT.tsv FILE.lng  writes FILE.lng from such lines; bad input names the\n"
        "                            line and leaves an existing file untouched\n"
        "  --help                    this text\n"
        "  --version                 the program's version\n");
}

// The reason the arguments name no command that can run.
int WrongCommand(const QStringList& args) {
    // main reaches this only when no command matched with its exact argument count, so "export" or
    // "import" here means a wrong count; for example "corvane-lng import a.tsv" has three entries,
    // skips the import branch, which needs four, and gets the import message.
    if (args.size() < 2)
        return corvane::WrongOption(kProgram, "a command is needed: export or import");
    const QString& command = args[1];
    if (command.startsWith(u'-'))
        return corvane::WrongOption(kProgram, QStringLiteral("unknown option %1").arg(command));
    if (command == u"export")
        return corvane::WrongOption(kProgram, "export takes one file: export FILE.lng");
    if (command == u"import")
        return corvane::WrongOption(kProgram, "import takes two files: import TEXT.tsv FILE.lng");
    return corvane::WrongOption(kProgram, QStringLiteral("unknown command %1").arg(command));
}

// Reads the whole file in one call; on failure the error holds the path and Qt's error string, and
// bytes is left as it was.
bool ReadAll(const QString& path, QByteArray& bytes, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString error;
    // args.mid(1) drops the program path; when the call returns true, the text it left in error is
    // what gets printed.
    if (corvane::HelpOrVersion(args.mid(1), kProgram, Usage(), error))
        return corvane::PrintAndSucceed(error);
    // args[0] is the program path, so export matches only with exactly three entries and import
    // only with four.
    if (args.size() == 3 && args[1] == QLatin1String("export")) {
        QByteArray bytes, text;
        if (!ReadAll(args[2], bytes, error)) return Fail(error);
        if (!corvane::lng::ExportText(bytes, text, error)) return Fail(args[2] + ": " + error);
        // The bytes are written unconverted, and the exit status depends on the flush, so a write
        // failure on standard output gives 1.
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("import")) {
        QByteArray text;
        if (!ReadAll(args[2], text, error)) return Fail(error);
        corvane::TSYSResources records;
        // Parse errors are prefixed with the text file's path, and nothing touches FILE.lng until
        // every record was read.
        if (!corvane::lng::ImportText(text, records, error)) return Fail(args[2] + ": " + error);
        // The old file is replaced only by a complete new one.
        QSaveFile out(args[3]);
        const QByteArray bytes = records.ToBytes();
        // A short write counts as failure; until commit succeeds QSaveFile writes to a temporary
        // file, which it discards on destruction, so the existing target stays as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return Fail(args[3] + ": " + out.errorString());
        return 0;
    }
    return WrongCommand(args);
}
