#pragma once
// INI files with the semantics of the Windows profile functions: "[section]" lines and plain
// "key=value" lines, sections and keys without regard to case, blanks around keys and values
// ignored, one pair of matching quotes around a value removed, the first of duplicate
// sections and keys wins. Text is GBK. Writes change the copy in memory; UpdateFile stores it
// by writing a new file and renaming it over the old one.

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {

class TIniFile {
public:
    TIniFile() = default;
    // Reads the file when it exists.
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }
    // Parses INI text (GBK bytes), replacing what was held.
    void SetBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal with "$" or "0x" in front; the default when unreadable.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // An integer; not 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;
    QStringList ReadSection(const QString& section) const;  // keys in file order
    QStringList ReadSections() const;

    // Writes so that the value reads back exactly as written: a value with blanks at either
    // end, or enclosed in a pair of quotes, is written inside one more pair of quotes. Refused
    // (false, nothing written) when the text could not be read back as written: a line break
    // anywhere; a section name with "]"; a key that is empty, has blanks at either end,
    // contains "=" or starts with ";" or "["; or text the GBK code page cannot hold.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool WriteFloat(const QString& section, const QString& key, double value);
    // True when WriteString would accept the key, and the value under it.
    static bool CanWrite(const QString& section, const QString& key, const QString& value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // Stores the file; false when it cannot be written (the old file is then untouched).
    bool UpdateFile() const;

private:
    struct Line {
        QString text;     // the line as read (without line break)
        QString section;  // for a section header: its name
        QString key;      // for a key line: its key
        QString value;    // for a key line: its value, blanks and quotes removed
        enum Kind { Other, Section, Key } kind = Other;
    };
    // Index of the first header of the section, or -1.
    int FindSection(const QString& section) const;
    // End of a section's lines (the next header or the end).
    int SectionEnd(int header) const;
    int FindKey(int header, const QString& key) const;
    static Line ParseLine(const QString& text);

    QString fileName_;
    std::vector<Line> lines_;
};

}  // namespace corvane
