// corvane-dist: the deployer's tool for the distribution file.
//
//   corvane-dist dump Distribution.dst
//       prints every field as Name=value (UTF-8), then the two pictures' kinds and sizes as
//       comment lines.
//   corvane-dist build SOURCE.ini [--soft-picture FILE] [--company-picture FILE] Distribution.dst
//       writes the file from Name=value lines (as printed by dump).
//
// In values, "\n", "\r" and "\\" stand for a line feed, a carriage return and a backslash.
// Bad input gives a message on standard error and exit code 1 (a wrong option or command: one
// line, exit code 2); the output file is written only when everything is right.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <cstdio>

#include "core/Collection.h"
#include "core/CommandLine.h"
#include "core/Log.h"
#include "net/SoftDistribution.h"

using namespace corvane;

namespace {

// Reports bad input with the program's name in front and gives exit status 1.
int Fail(const QString& message) {
    std::fprintf(stderr, "corvane-dist: %s\n", message.toUtf8().constData());
    return 1;
}

const QString kProgram = QStringLiteral("corvane-dist");

// The text printed for --help through HelpOrVersion.
QString Usage() {
    return QStringLiteral(
        "Usage: corvane-dist dump Distribution.dst\n"
        "   or: corvane-dist build SOURCE.ini [--soft-picture FILE] [--company-picture FILE] "
        "Distribution.dst\n\n"
        "The distribution file of Corvane: the dealing company's servers, names and pictures.\n"
        "  dump FILE                prints every field as Name=value (UTF-8), then the kinds\n"
        "                           and sizes of the two pictures as comment lines\n"
        "  build SOURCE.ini OUT.dst writes the file from such Name=value lines; in values\n"
        "                           \\n, \\r and \\\\ stand for a line feed, a carriage return\n"
        "                           and a backslash\n"
        "  --soft-picture FILE      the program's title picture (build)\n"
        "  --company-picture FILE   the company's title picture (build)\n"
        "  --help                   this text\n"
        "  --version                the program's version\n"
        "Bad input is reported on standard error with status 1; the output file is written\n"
        "only when everything is right. A dealing company puts its file in\n"
        "/etc/xdg/corvane/Distribution.dst.\n");
}

// Wrong options and commands go through WrongOption rather than Fail.
int Wrong(const QString& reason) {
    return WrongOption(kProgram, reason);
}

// Turns a value into one line that Unescape gives back unchanged: a backslash becomes two, and
// line feed and carriage return become \n and \r.
QString Escape(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// The inverse of Escape: "a\\nb" in the file becomes a, line feed, b. A backslash at the very end,
// or followed by anything but \, n or r (such as \t), gives false with out only partly filled.
bool Unescape(const QString& value, QString& out) {
    out.clear();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            out += value[i];
            continue;
        }
        if (++i >= value.size()) return false;
        switch (value[i].unicode()) {
            case '\\':
                out += u'\\';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

// Builds a comment line, e.g. "; SoftTitlePicture: kind=none (TBitmap) bytes=0"; a picture whose
// bytes decode adds its width and height, and one with bytes and a kind that do not decode adds
// "not decodable".
QString PictureLine(const char* name, const QString& className, const TDistPicture& picture) {
    QString kind =
        picture.format.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(picture.format);
    QString line = QStringLiteral("; %1: kind=%2 (%3) bytes=%4")
                       .arg(QLatin1String(name), kind, className)
                       .arg(picture.bytes.size());
    const QImage image = picture.format.isEmpty()
                             ? QImage()
                             : QImage::fromData(picture.bytes, picture.format.constData());
    if (!image.isNull())
        line += QStringLiteral(" image=%1x%2").arg(image.width()).arg(image.height());
    else if (!picture.bytes.isEmpty() && !picture.format.isEmpty())
        line += QStringLiteral(" image=not decodable");
    return line;
}

// Nothing is printed unless the whole file has loaded.
int Dump(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("%1: cannot be read: %2").arg(fileName, file.errorString()));
    TSoftDistribution d;
    if (!d.LoadFromDevice(file))
        return Fail(QStringLiteral("%1: not a valid distribution file (truncated or corrupt)")
                        .arg(fileName));
    QString text;
    // Fields come in the order of d.Fields(); text fields are escaped and all others printed as
    // whole numbers, the forms ReadSource accepts.
    for (const FieldDesc& f : d.Fields()) {
        const QString value = GroupOf(f.type) == FieldGroup::Text
                                  ? Escape(FieldValue::Text(d, f))
                                  : QString::number(FieldValue::Ordinal(d, f));
        text += QLatin1String(f.name) + u'=' + value + u'\n';
    }
    text += PictureLine("SoftTitlePicture", d.ImgSoftTitleClassName, d.SoftTitlePicture) + u'\n';
    text += PictureLine("CompTitlePicture", d.ImgCompTitleClassName, d.CompTitlePicture) + u'\n';
    // The whole text is converted to UTF-8 and written in one go to standard output.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    return 0;
}

// Reads Name=value lines into d. The first problem stops the reading with a message naming the
// file and the line; a field not given keeps whatever d held.
bool ReadSource(const QString& fileName, TSoftDistribution& d, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    // A UTF-8 byte-order mark at the start is dropped before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to replacement characters that do not encode back to the same bytes,
    // so this comparison finds it.
    if (text.toUtf8() != bytes) {
        error = QStringLiteral("%1: not UTF-8 text").arg(fileName);
        return false;
    }
    QSet<QString> seen;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Taking off a trailing carriage return lets files with CRLF line ends be read.
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        // Blank lines, lines starting with ; or # and section headers are skipped, so the picture
        // lines that dump prints as ; comments read back without error.
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#') ||
            trimmed.startsWith(u'['))
            continue;
        // Line numbers are counted from 1 and include skipped lines.
        const auto where = QStringLiteral("%1 line %2: ").arg(fileName).arg(n + 1);
        // Only the first = divides the line, so a value may itself contain =.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            error = where + QStringLiteral("expected Name=value");
            return false;
        }
        const QString name = line.left(eq).trimmed();
        // The value is not trimmed, so spaces at either end of a text value are kept; number
        // values are trimmed below.
        const QString raw = line.mid(eq + 1);
        const FieldDesc* field = nullptr;
        // A plain search through all fields; when names repeat, the last match is used.
        for (const FieldDesc& f : d.Fields())
            if (QLatin1String(f.name) == name) field = &f;
        if (!field) {
            error = where + QStringLiteral("unknown field \"%1\"").arg(name);
            return false;
        }
        if (seen.contains(name)) {
            error = where + QStringLiteral("field \"%1\" given twice").arg(name);
            return false;
        }
        seen.insert(name);
        if (GroupOf(field->type) == FieldGroup::Text) {
            QString value;
            if (!Unescape(raw, value)) {
                error =
                    where + QStringLiteral("bad escape in the value of %1 (use \\\\, \\n or \\r)")
                                .arg(name);
                return false;
            }
            FieldValue::SetText(d, *field, value);
        } else {
            bool ok = false;
            // Only base-10 values that fit in an int are taken, so "0x10" or "4294967296" is
            // rejected.
            const int value = raw.trimmed().toInt(&ok, 10);
            if (!ok) {
                error = where +
                        QStringLiteral("%1 must be a 32-bit integer, not \"%2\"").arg(name, raw);
                return false;
            }
            FieldValue::SetOrdinal(d, *field, value);
        }
    }
    return true;
}

// An empty file name leaves the picture as it is. Build calls this after ReadSource, so the class
// name is the one d holds after the source lines.
bool ReadPicture(const QString& fileName, const char* option, const QString& className,
                 TDistPicture& picture, QString& error) {
    if (fileName.isEmpty()) return true;
    // The picture's kind comes from the class name; a name PictureFormat does not map gives an
    // empty format and the error below.
    picture.format = TSoftDistribution::PictureFormat(className);
    if (picture.format.isEmpty()) {
        error = QStringLiteral(
                    "%1 given, but the picture kind \"%2\" is not TGIFImage, "
                    "TJPEGImage or TBitmap")
                    .arg(QLatin1String(option), className);
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    picture.bytes = file.readAll();
    // An empty file, or one that does not decode as the kind the class name gives, is rejected.
    if (picture.bytes.isEmpty() ||
        QImage::fromData(picture.bytes, picture.format.constData()).isNull()) {
        error = QStringLiteral("%1: not a %2 picture (the kind named by %3)")
                    .arg(fileName, QString::fromLatin1(picture.format), className);
        return false;
    }
    return true;
}

// The picture options may come before, between or after the two files; the word after an option is
// always taken as its value, even when it starts with --.
int Build(const QStringList& args) {
    QString source, output, softPicture, companyPicture;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--soft-picture") || a == QLatin1String("--company-picture")) {
            if (i + 1 >= args.size())
                return Wrong(QStringLiteral("option %1 needs a value").arg(a));
            (a == QLatin1String("--soft-picture") ? softPicture : companyPicture) = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return Wrong(QStringLiteral("unknown option %1").arg(a));
        } else {
            positional << a;
        }
    }
    // Exactly two plain arguments are needed: the source and the output.
    if (positional.size() != 2)
        return Wrong(QStringLiteral("build takes two files, SOURCE.ini and OUT.dst (%1 given)")
                         .arg(positional.size()));
    source = positional[0];
    output = positional[1];

    TSoftDistribution d;
    QString error;
    // The checks run in order and the first failure stops the build, with nothing written.
    if (!ReadSource(source, d, error) ||
        !ReadPicture(softPicture, "--soft-picture", d.ImgSoftTitleClassName, d.SoftTitlePicture,
                     error) ||
        !ReadPicture(companyPicture, "--company-picture", d.ImgCompTitleClassName,
                     d.CompTitlePicture, error))
        return Fail(error);

    // The serialized record is measured against kRecordArea before the file is produced.
    QByteArray record;
    TSerializer::WriteObject(d, record);
    if (record.size() > TSoftDistribution::kRecordArea)
        return Fail(QStringLiteral("the record takes %1 bytes; the client reads at most %2")
                        .arg(record.size())
                        .arg(TSoftDistribution::kRecordArea));
    const QByteArray bytes = d.ToBytes();
    // What the client will read back must be what was asked for.
    TSoftDistribution check;
    if (!check.LoadFromBytes(bytes) || check.ToBytes() != bytes)
        return Fail(QStringLiteral("internal error: the written file does not read back"));

    // QSaveFile writes to a temporary file and replaces the output only on commit, so an existing
    // file stays intact when any step fails.
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return Fail(QStringLiteral("%1: cannot be written: %2").arg(output, out.errorString()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Diagnostics go to standard error here, not to a log file beside the tool.
    SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    // The program's own path is dropped, so args[0] is the command.
    const QStringList args = app.arguments().mid(1);
    QString text;
    if (HelpOrVersion(args, kProgram, Usage(), text)) return PrintAndSucceed(text);
    if (args.isEmpty()) return Wrong(QStringLiteral("a command is needed: dump or build"));
    if (args[0] == QLatin1String("dump")) {
        // dump takes exactly one argument, and it must not start with --.
        if (args.size() == 2 && !args[1].startsWith(QLatin1String("--"))) return Dump(args[1]);
        return Wrong(args.size() > 1 && args[1].startsWith(QLatin1String("--"))
                         ? QStringLiteral("unknown option %1").arg(args[1])
                         : QStringLiteral("dump takes one file: dump Distribution.dst"));
    }
    if (args[0] == QLatin1String("build")) return Build(args.mid(1));
    // A first word starting with - that is not a command is reported as an option rather than as a
    // command.
    if (args[0].startsWith(u'-')) return Wrong(QStringLiteral("unknown option %1").arg(args[0]));
    return Wrong(QStringLiteral("unknown command %1").arg(args[0]));
}
