#pragma once
// Free helper functions shared by the whole program: paths, the password digest, number and
// time formatting, message boxes, quantity lists, text tools, stream compression, processes.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QObject;
class QDateTime;

namespace corvane {

// ---- Paths and files ----

// Full path of the running program's file.
QString ProgramFilePath();
// Folder of the running program's file, without a trailing "/".
QString ProgramFolder();
// Overrides ProgramFolder (tests and tools); an empty text restores the default.
void SetProgramFolderForTesting(const QString& folder);
// Concatenates the parts, each followed by "/", folds "\" into "/" and doubled separators into
// one, and removes one trailing separator.
QString JoinPath(const QStringList& parts);
// Cuts a string at its first zero character.
void TrimAtZero(QString& text);
// "%d.%d.%d.%d" of a file's version: the program's own version for the program's file, empty
// for any other existing file, "-1" when the file cannot be read.
QString FileVersionText(const QString& file);

// ---- Security ----

// Trimmed, ASCII letters upper-cased, MD5 over the GBK bytes, first 16 lower-case hex characters.
QString PasswordDigest(const QString& password);
// Full 32-character lower-case MD5 text of some bytes.
QString Md5Hex(const QByteArray& bytes);

// ---- Numbers and time ----

QString FormatAmount(int decimals, bool blankZero, const QString& prefix, double value);
QString FormatPrice(int decimals, bool blankZero, const QString& prefix, double value);
// Formats with a number mask of "#", "0", "," and "." (thousands grouping when the mask holds
// a ","), rounding half away from zero, with the locale's grouping and decimal characters.
QString FormatFloatMask(const QString& mask, double value);
int DecimalsOfPip(double pip);
bool SamePrice6(double a, double b);
int ComparePrice4(double a, double b);

// Day numbers: days since 1899-12-30 with the time of day as fraction.
using TDateTime = double;
constexpr TDateTime kUnixEpochDay = 25569.0;  // 1970-01-01
TDateTime ToDayNumber(const QDateTime& moment);
QDateTime FromDayNumber(TDateTime moment);  // local, no time zone conversion
TDateTime NowDayNumber();

// Local clock read as if it were UTC, as seconds since 1970-01-01, rounded.
std::int64_t NowUnix();
QString UnixToTimeText(std::int64_t seconds);
int LocalZoneHours();
TDateTime ShiftHours(int fromZone, int toZone, TDateTime moment);
// Formats a day number with a format of the tokens y, yy, yyyy, m, mm, mmm, mmmm, d, dd, ddd,
// dddd, h, hh, n, nn, s, ss, z, zzz, am/pm, "/" (the date separator), ":" and quoted text.
QString FormatDateTime(const QString& format, TDateTime moment, const QString& dateSeparator = "-");
QString FormatDateTimeText(const QString& format, const QString& dateSeparator, TDateTime moment);
QString FormatDateTimeShort(const QString& format, const QString& dateSeparator, TDateTime moment);
QString UnixDateTimeText(std::int64_t seconds, const QString& format, const QString& dateSeparator);

// ---- User interaction ----

void ShowInfo(QObject* owner, const QString& text);
bool AskYesNo(QObject* owner, const QString& text);
// Opens http and https addresses only; a text without "http" gets "http://" in front.
// Returns false when nothing was opened.
bool OpenWebPage(const QString& address);
inline QString IfThenText(bool condition, const QString& a, const QString& b) {
    return condition ? a : b;
}
bool ReadIniBool(const QString& file, const QString& section, const QString& key, bool def);

// ---- Lists for quantity choosers ----

void SplitText(const QString& text, const QString& separator, bool keepEmpty, QStringList& list);
void FillNumberList(const QString& text, const QString& separator, int maximum, bool keepEmpty,
                    QStringList& list);
void FillNumberArrayList(const std::vector<int>& numbers, int maximum, QStringList& list);
void FillLotList(const QString& source, const QString& separator, double factor, int maximum,
                 QStringList& list);
void FillLotList(const std::vector<int>& numbers, double factor, int maximum, QStringList& list);
int IndexOfValue(const QStringList& list, double value);

// ---- Text tools ----

QString TakeToken(QString& source, QChar separator);
QString TakeBetween(QString& source, const QString& opening, const QString& closing);
QString SplitAtMarker(QString& source, const QString& marker);
// Looks a symbol up in a hash keyed by upper-case symbols. Symbols mostly come in upper case
// already: those are found without a copy.
template <class Hash>
typename Hash::const_iterator FindUpperCaseKey(const Hash& hash, const QString& symbol) {
    const auto it = hash.constFind(symbol);
    return it != hash.constEnd() ? it : hash.constFind(symbol.toUpper());
}

// ---- Input checks ----

bool IsIdCardNumber(const QString& text);
bool IsPhoneNumber(const QString& text);

// ---- Streams and processes ----

// zlib levels by the stream classes' numbering: 0 none, 1 fastest, 2 default, 3 best.
constexpr int kDefaultCompression = 2;
// Empty stays empty; otherwise 4-byte little-endian length + zlib stream.
void CompressStream(QByteArray& stream, int level = kDefaultCompression);
// Inverse of CompressStream. False (stream unchanged) for a declared length that is negative
// or above maxLength, for a corrupt stream, and for one that expands to fewer bytes.
constexpr qint64 kMaxExpandedLength = 64 * 1024 * 1024;
bool DecompressStream(QByteArray& stream, qint64 maxLength = kMaxExpandedLength);
// Same as DecompressStream on a raw area, writing into out.
bool ExpandBytes(const char* data, qsizetype length, QByteArray& out,
                 qint64 maxLength = kMaxExpandedLength);

// Processes of the current user only. Returns 0 when none matches.
qint64 FindProcessByName(const QString& moduleName);
void EndProcessByName(const QString& moduleName, int waitMs = 5000);

}  // namespace corvane
