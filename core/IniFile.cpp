/*
 * Holds an INI file as a list of parsed lines, each keeping its own text, so that saving writes
 * unchanged lines back exactly as they were read. Reads scan this list: FindSection takes the
 * first header whose name matches without regard to case, SectionEnd bounds that section at the
 * next header, and FindKey searches only between the two. Writes must first pass CanWrite. They
 * then replace a key line in place, insert a new key line into the section, or append a new
 * section at the end. Nothing reaches the disk until UpdateFile encodes every line as GBK with
 * CRLF endings.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QSaveFile>

#include "core/Gbk.h"
#include "core/UserFiles.h"

namespace corvane {

// A missing or unreadable file leaves the table empty but keeps the file name, so UpdateFile can
// still create the file later.
TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) SetBytes(file.readAll());
}

// After trimming, a line starting with "[" is a header even without a closing "]": "[abc" names
// "abc", and in "[a]b" the text after "]" is ignored. Comment lines and other lines stay Other and
// survive only as text.
TIniFile::Line TIniFile::ParseLine(const QString& text) {
    Line line;
    line.text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        line.kind = Line::Section;
        line.section = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
        return line;
    }
    if (trimmed.startsWith(QLatin1Char(';'))) return line;
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    // With no "=" the line is not a key line, and neither is a line that starts with "=", since
    // its key would be empty.
    if (eq <= 0) return line;
    line.kind = Line::Key;
    line.key = trimmed.left(eq).trimmed();
    QString value = trimmed.mid(eq + 1).trimmed();
    // At most one matching pair of quotes is stripped: "'x'" inside double quotes reads as 'x'. A
    // lone quote character, of size 1, stays as it is.
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q)
            value = value.mid(1, value.size() - 2);
    }
    line.value = value;
    return line;
}

void TIniFile::SetBytes(const QByteArray& bytes) {
    lines_.clear();
    QString text = FromGbk(bytes);
    // Dropping a leading U+FEFF lets the first header still start with "[".
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString line = parts[i];
        // Both LF and CRLF endings are accepted; the CR is chopped so that it never ends up in a
        // key or a value.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // A final line break leaves an empty last part, which is not a line: "a\n\n" keeps "a" and
        // one empty line.
        if (i == parts.size() - 1 && line.isEmpty()) break;  // after the last line break
        lines_.push_back(ParseLine(line));
    }
}

// Every line, the last one included, gets CRLF, so a file read without a final line break gains
// one when saved.
QByteArray TIniFile::ToBytes() const {
    QString text;
    for (const Line& line : lines_) {
        text += line.text;
        text += QStringLiteral("\r\n");
    }
    return ToGbk(text);
}

// Only the first match is returned, so reads and writes never see the keys under a later header of
// the same name.
int TIniFile::FindSection(const QString& section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section &&
            lines_[i].section.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int TIniFile::SectionEnd(int header) const {
    int i = header + 1;
    while (i < static_cast<int>(lines_.size()) &&
           lines_[static_cast<std::size_t>(i)].kind != Line::Section)
        ++i;
    return i;
}

// A header of -1, from a missing section, gives -1, which lets callers write
// FindKey(FindSection(...)).
int TIniFile::FindKey(int header, const QString& key) const {
    if (header < 0) return -1;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.kind == Line::Key && line.key.compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(FindSection(section), key) >= 0;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const int i = FindKey(FindSection(section), key);
    return i < 0 ? def : lines_[static_cast<std::size_t>(i)].value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    QString text = ReadString(section, key, QString()).trimmed();
    if (text.isEmpty()) return def;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, base);
    // toLongLong rejects trailing text, so "12abc" reads as the default, and so does a bare "$" or
    // "0x".
    if (!ok || text.isEmpty()) return def;
    const qlonglong signedValue = negative ? -v : v;
    if (base == 10 && (signedValue < INT_MIN || signedValue > INT_MAX)) return def;
    // Hexadecimal is checked on the unsigned magnitude and then wraps through 32 bits: "$FFFFFFFF"
    // reads as -1, and "-$10" reads as -16.
    if (base == 16 && (v > 0xFFFFFFFFLL)) return def;
    return static_cast<int>(static_cast<std::uint32_t>(signedValue));
}

// Words such as "true" or "yes" are not integers, so they read as the default; "2" reads as true.
bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    const QString text = ReadString(section, key, QString()).trimmed();
    if (text.isEmpty()) return def;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : def;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const int header = FindSection(section);
    if (header < 0) return keys;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        // Duplicate keys are listed once, spelled as they are the first time; only the first
        // matching section is scanned.
        if (line.kind == Line::Key && !keys.contains(line.key, Qt::CaseInsensitive))
            keys.append(line.key);
    }
    return keys;
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    for (const Line& line : lines_)
        if (line.kind == Line::Section && !names.contains(line.section, Qt::CaseInsensitive))
            names.append(line.section);
    return names;
}

namespace {

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// GBK holds the text: it reads back as the same characters.
bool GbkHolds(const QString& text) {
    return FromGbk(ToGbk(text)) == text;
}

// isSpace matches what trimmed() removes on reading, so a value gets quotes exactly when reading
// would strip its ends.
bool IsBlank(QChar c) {
    return c.isSpace();
}

// The value as it is put after "=": quoted when reading would otherwise change it.
QString StoredValue(const QString& value) {
    // Worked example: " a" is stored as "\" a\"", and reading trims the line and strips one pair
    // of quotes, giving " a" back. A value already in quotes gains one more pair, which reading
    // then removes again.
    if (value.isEmpty()) return value;
    const bool blankEnds = IsBlank(value.front()) || IsBlank(value.back());
    const QChar q = value.front();
    const bool quoted =
        value.size() >= 2 && (q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q;
    return blankEnds || quoted ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

}  // namespace

// Each rule follows ParseLine. A "]" in a section name would cut the name short. An "=" in a key
// would split the line too early. A key starting with ";" would be read as a comment, and one
// starting with "[" as a header. Blanks at the ends of either would be trimmed away. A value needs
// no "=" check, because reading splits at the first "=".
bool TIniFile::CanWrite(const QString& section, const QString& key, const QString& value) {
    if (section.trimmed().isEmpty() || HasLineBreak(section) ||
        section.contains(QLatin1Char(']')) || section.trimmed() != section || !GbkHolds(section))
        return false;
    if (key.isEmpty() || key.trimmed() != key || HasLineBreak(key) ||
        key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char(';')) ||
        key.startsWith(QLatin1Char('[')) || !GbkHolds(key))
        return false;
    return !HasLineBreak(value) && GbkHolds(value);
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (!CanWrite(section, key, value)) return false;
    Line line;
    line.kind = Line::Key;
    line.key = key;
    line.value = value;
    line.text = key + QLatin1Char('=') + StoredValue(value);
    int header = FindSection(section);
    // A new section is appended at the end of the file, its header followed at once by the key,
    // with no blank line before it.
    if (header < 0) {
        Line head;
        head.kind = Line::Section;
        head.section = section;
        head.text = QLatin1Char('[') + section + QLatin1Char(']');
        lines_.push_back(head);
        lines_.push_back(line);
        return true;
    }
    const int existing = FindKey(header, key);
    // The stored key keeps its old spelling, so a caller using another case does not rename it.
    // The whole line is rebuilt, so any spacing around "=" is lost.
    if (existing >= 0) {
        line.key = lines_[static_cast<std::size_t>(existing)].key;
        line.text = line.key + QLatin1Char('=') + StoredValue(value);
        lines_[static_cast<std::size_t>(existing)] = line;
        return true;
    }
    // After the section's last non-blank line.
    int at = SectionEnd(header);
    // In "[a]", "x=1", "", "[b]", the new key goes after "x=1" and before the blank line, which
    // keeps separating the two sections. A comment line is not blank, so the key goes after it.
    while (at - 1 > header && lines_[static_cast<std::size_t>(at - 1)].text.trimmed().isEmpty())
        --at;
    lines_.insert(lines_.begin() + at, line);
    return true;
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    return WriteString(section, key, QString::number(value, 'g', 15));
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    const int i = FindKey(FindSection(section), key);
    // Only the first matching key is removed; a later duplicate of that key then becomes the one
    // that is read.
    if (i >= 0) lines_.erase(lines_.begin() + i);
}

void TIniFile::EraseSection(const QString& section) {
    const int header = FindSection(section);
    if (header < 0) return;
    // Only the first header and its lines are removed; a later header of the same name then
    // becomes the section that is found.
    lines_.erase(lines_.begin() + header, lines_.begin() + SectionEnd(header));
}

bool TIniFile::UpdateFile() const {
    // A table made with the default constructor has no file name and cannot be stored.
    if (fileName_.isEmpty()) return false;
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Settings files hold logins and proxy settings: their user's only.
    MakeOwnerOnly(file);
    const QByteArray bytes = ToBytes();
    // A short write cancels the save, so the old file is left in place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace corvane
