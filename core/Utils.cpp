/*
 * Collects free helpers whose only shared state is the program-folder override, guarded by a
 * mutex. FormatAmount and FormatPrice build a mask for FormatFloatMask, which takes its rounded
 * digits from RoundedDigits. SplitDayNumber turns a day number into a date and milliseconds for
 * both FromDayNumber and FormatDateTime. Quantity lists are split from text or copied from
 * integers, cut at a maximum and, for lots, rescaled through FormatAmount. CompressStream writes a
 * 4-byte length before a zlib stream, which ExpandBytes and DecompressStream read back; process
 * lookup scans /proc for entries of the same user.
 */
#include "core/Utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QTimeZone>
#include <QUrl>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Gbk.h"
#include "core/IniFile.h"
#include "core/MessageBoxes.h"
#include "core/UserFiles.h"

namespace corvane {

// ---------------------------------------------------------------------------------------------
// Paths and files

namespace {
std::mutex g_folderMutex;
QString g_folderOverride;
}  // namespace

QString ProgramFilePath() {
    // Before a QCoreApplication exists, the kernel's /proc/self/exe link gives the running file's
    // path.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString ProgramFolder() {
    {
        // The lock covers only the override check; the path lookup below runs without it.
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (!g_folderOverride.isEmpty()) return g_folderOverride;
    }
    // Trailing slashes are dropped next, but a lone "/" is kept so the root folder stays a valid
    // path.
    QString folder = QFileInfo(ProgramFilePath()).absolutePath();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

void SetProgramFolderForTesting(const QString& folder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folderOverride = folder;
}

bool ProgramFolderOverridden() {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return !g_folderOverride.isEmpty();
}

QString JoinPath(const QStringList& parts) {
    QString path;
    // Every part gets a trailing slash, so ["", "usr", "lib"] gives "/usr/lib/" before cleanup,
    // keeping the leading root slash.
    for (const QString& part : parts) path += part + QLatin1Char('/');
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Each pass halves runs of slashes, so two passes fold a run of up to four into one: "a////b"
    // becomes "a//b", then "a/b".
    for (int pass = 0; pass < 2; ++pass) path.replace(QLatin1String("//"), QLatin1String("/"));
    // Only one trailing slash goes; a path that was just "/" comes out empty.
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

void TrimAtZero(QString& text) {
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0) text.truncate(zero);
}

QString FileVersionText(const QString& file) {
    const QFileInfo info(file);
    // A missing or unreadable file gets "-1", while a readable file that is not the program gets
    // an empty text.
    if (!info.exists() || !info.isReadable()) return QStringLiteral("-1");
    // Canonical paths resolve symbolic links, so a link to the program still counts as the
    // program.
    if (info.canonicalFilePath() != QFileInfo(ProgramFilePath()).canonicalFilePath())
        return QString();
    return QString::asprintf("%d.%d.%d.%d", CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR,
                             CORVANE_VERSION_PATCH, CORVANE_VERSION_BUILD);
}

// ---------------------------------------------------------------------------------------------
// Security

QString Md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString PasswordDigest(const QString& password) {
    // Blanks and control characters at both ends go; only the letters a-z change case.
    qsizetype begin = 0, end = password.size();
    while (begin < end && password[begin].unicode() <= 0x20) ++begin;
    while (end > begin && password[end - 1].unicode() <= 0x20) --end;
    QString text = password.mid(begin, end - begin);
    for (QChar& c : text)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 32);
    // The bytes hashed are those ToGbk returns, not the UTF-16 text; only the first 16 of the 32
    // hex characters are kept.
    return Md5Hex(ToGbk(text)).left(16);
}

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

// The decimal digits of |value| rounded half away from zero to `decimals` places, from its
// 17 significant digits: integer digits (at least "0") and exactly `decimals` fraction digits.
void RoundedDigits(double value, int decimals, QByteArray& integer, QByteArray& fraction) {
    // The "%.16e" text of any finite double is at most 23 characters.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16e", std::fabs(value));
    // buf: d.dddddddddddddddde[+-]XX
    QByteArray digits;
    digits.append(buf[0]);
    // Skips the "." at buf[1], giving 17 significant digits in all.
    digits.append(buf + 2, 16);
    // For 2.345 the text is "2.3450000000000002e+00": digits is "23450000000000002" and exponent
    // is 0.
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // digits represent 0.d1d2... x 10^(exponent+1)
    int pointAt = exponent + 1;  // digits before the decimal point
    // Values below 0.1 get leading zeros: 0.004 has exponent -3, so two zeros go in front and
    // pointAt becomes 0.
    if (pointAt < 0) {
        digits.prepend(QByteArray(-pointAt, '0'));
        pointAt = 0;
    }
    // Pads so the rounding digit at index keep exists even when decimals reach past the 17 digits.
    if (digits.size() < pointAt + decimals + 1)
        digits.append(QByteArray(pointAt + decimals + 1 - digits.size(), '0'));
    const int keep = pointAt + decimals;
    QByteArray kept = digits.left(keep);
    // Rounds half away from zero on the decimal text: for 2.345 with two decimals kept is "234"
    // and digits[3] is '5', giving "235".
    if (digits[keep] >= '5') {
        int i = keep - 1;
        for (; i >= 0; --i) {
            // Carries through nines: 9.996 with two decimals turns "999" into "000".
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                kept[i] = static_cast<char>(kept[i] + 1);
                break;
            }
        }
        // A carry out of the first digit adds a leading "1" and moves the point, so 9.996 ends as
        // "10" and "00".
        if (i < 0) {
            kept.prepend('1');
            ++pointAt;
        }
    }
    integer = kept.left(pointAt);
    fraction = kept.mid(pointAt);
    while (integer.size() > 1 && integer[0] == '0') integer.remove(0, 1);
    // With pointAt 0 there are no integer digits, so "0" stands for them.
    if (integer.isEmpty()) integer = "0";
}

}  // namespace

QString FormatFloatMask(const QString& mask, double value) {
    // NaN and infinities skip the mask and get QString::number's text.
    if (!std::isfinite(value)) return QString::number(value);
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    const QStringView intMask = point < 0 ? QStringView(mask) : QStringView(mask).left(point);
    const QStringView fracMask = point < 0 ? QStringView() : QStringView(mask).mid(point + 1);
    const bool grouping = intMask.contains(QLatin1Char(','));
    // Only "0" sets a required digit; "#" and "," in the integer mask add no digits.
    const int minInt = static_cast<int>(intMask.count(QLatin1Char('0')));
    const int minFrac = static_cast<int>(fracMask.count(QLatin1Char('0')));
    // Each "#" after the point allows one more decimal that is dropped when it is a trailing zero:
    // "0.00#" keeps two or three.
    const int maxFrac = minFrac + static_cast<int>(fracMask.count(QLatin1Char('#')));

    QByteArray integer, fraction;
    // For mask "#,##0.00#" and -1234.5 this gives "1234" and "500"; the trailing zero is then
    // trimmed down to the required two, "50".
    RoundedDigits(value, maxFrac, integer, fraction);
    while (fraction.size() > minFrac && fraction.endsWith('0')) fraction.chop(1);
    // With no required integer digit a zero integer part is left out: mask "#.##" formats 0.5 as
    // ".5".
    if (integer == "0" && minInt == 0) integer.clear();
    while (integer.size() < minInt) integer.prepend('0');
    // Judged after rounding, so -0.001 under mask "0.00" is zero and gets no minus sign.
    const bool zero =
        integer.count('0') == integer.size() && fraction.count('0') == fraction.size();

    // This runs for every price cell of every tick: the locale's signs are read once a call.
    const QLocale locale;
    QString out;
    out.reserve(integer.size() * 2 + fraction.size() + 4);
    if (value < 0 && !zero) out += locale.negativeSign();
    const QString group = grouping ? locale.groupSeparator() : QString();
    for (qsizetype i = 0; i < integer.size(); ++i) {
        out += QLatin1Char(integer[i]);
        const qsizetype left = integer.size() - 1 - i;
        // left counts the digits still to come; a separator goes where it is a positive multiple
        // of three, so "1234" becomes "1,234".
        if (grouping && left > 0 && left % 3 == 0) out += group;
    }
    if (!fraction.isEmpty()) {
        out += locale.decimalPoint();
        out += QLatin1StringView(fraction);
    }
    // An all-"#" mask with value 0 writes nothing, so "0" is returned instead.
    if (out.isEmpty()) out = QStringLiteral("0");
    return out;
}

QString FormatAmount(int decimals, bool blankZero, const QString& prefix, double value) {
    // The integer mask is 14 characters and "." the 15th, so d + 15 characters keep d decimals: d
    // = 2 gives "##,###,###,##0.00".
    static const QString mask = QStringLiteral("##,###,###,##0.0000000");
    // Only an exact zero is blanked; a value that merely rounds to zero is still formatted.
    if (value == 0 && blankZero) return QString();
    // Clamped because the mask holds only seven fraction zeros.
    const int d = std::clamp(decimals, 0, 7);
    return prefix + FormatFloatMask(mask.left(d + 15), value);
}

QString FormatPrice(int decimals, bool blankZero, const QString& prefix, double value) {
    static const QString mask = QStringLiteral("0.0000000");
    if (value == 0 && blankZero) return QString();
    const int d = std::clamp(decimals, 0, 7);
    // "0." plus d zeros: d = 3 gives "0.000", a fixed decimal count with no grouping.
    return prefix + FormatFloatMask(mask.left(d + 2), value);
}

int DecimalsOfPip(double pip) {
    // A pip of 1 scales to 10000 and gives 0 decimals, 0.5 gives 5000 and 1; scaled values below
    // 10 give 4.
    const double p = pip * 10000;
    if (p >= 10000) return 0;
    if (p >= 1000) return 1;
    if (p >= 100) return 2;
    if (p >= 10) return 3;
    return 4;
}

namespace {
// Rounds to nearest, ties to even, as the FPU does; out-of-range values keep their size order.
long double RoundScaled(double value, double scale) {
    return std::nearbyint(static_cast<long double>(value) * scale);
}
}  // namespace

bool SamePrice6(double a, double b) {
    // Both prices are rounded to millionths first: 1.0000004 and 1.0000001 both become 1000000 and
    // count as equal.
    return RoundScaled(a, 1e6) == RoundScaled(b, 1e6);
}

int ComparePrice4(double a, double b) {
    const long double x = RoundScaled(a, 1e4), y = RoundScaled(b, 1e4);
    // Compares at four decimals: 1.23456 and 1.23464 both round to 12346 and give 0.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Time

namespace {
// Day number 0 falls on this date; whole days count from it.
const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Splits a day number into its date and the milliseconds of its time of day (for negative
// day numbers the fraction still counts forward from midnight, as the format defines).
void SplitDayNumber(TDateTime moment, QDate& date, qint64& ms) {
    // trunc rounds toward zero, so -1.25 splits into -1 days and a 0.25 fraction, read as 06:00 of
    // the day before day 0.
    double days = std::trunc(moment);
    // Rounding can reach a full day: 0.9999999999 gives 86400000 ms, carried below into the next
    // day, one further from day 0, as midnight.
    ms = std::llround(std::fabs(moment - days) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += moment < 0 ? -1 : 1;
    }
    date = kDayZero.addDays(static_cast<qint64>(days));
}
}  // namespace

TDateTime ToDayNumber(const QDateTime& moment) {
    // Before day 0 days is negative and the fraction is subtracted, matching SplitDayNumber: 06:00
    // of the day before gives -1.25.
    const qint64 days = kDayZero.daysTo(moment.date());
    const double fraction = moment.time().msecsSinceStartOfDay() / double(kMsPerDay);
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime FromDayNumber(TDateTime moment) {
    QDate date;
    qint64 ms;
    SplitDayNumber(moment, date, ms);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime NowDayNumber() {
    return ToDayNumber(QDateTime::currentDateTime());
}

std::int64_t NowUnix() {
    // Called for every tick: the C library's local-time conversion is much cheaper than a
    // QDateTime round trip.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Rounds to the nearest second: half a second or more of nanoseconds adds one.
    const time_t seconds = now.tv_sec + (now.tv_nsec >= 500000000 ? 1 : 0);
    tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is the local offset east of UTC in seconds, daylight saving included; at UTC+8 it
    // adds 28800.
    return static_cast<std::int64_t>(seconds) + local.tm_gmtoff;
}

QString UnixToTimeText(std::int64_t seconds) {
    // The double modulo keeps negative inputs within one day: -1 becomes 86399, "23:59:59".
    const qint64 s = ((seconds % 86400) + 86400) % 86400;
    return QString::asprintf("%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

int LocalZoneHours() {
    const QDateTime now = QDateTime::currentDateTime();
    // The standard offset leaves daylight saving out, so summer time does not change the result.
    const int minutes = QTimeZone::systemTimeZone().standardTimeOffset(now) / 60;
    // UTC+5:30 gives 330 minutes and 5 hours; UTC-3:30 gives -210 and -3.
    return minutes / 60;  // truncated toward zero
}

TDateTime ShiftHours(int fromZone, int toZone, TDateTime moment) {
    // An hour is 1/24 day: going from zone 8 to zone 0 subtracts 8/24.
    return moment + (toZone - fromZone) / 24.0;
}

QString FormatDateTime(const QString& format, TDateTime moment, const QString& dateSeparator) {
    QDate date;
    qint64 ms;
    SplitDayNumber(moment, date, ms);
    const int hour = int(ms / 3600000), minute = int(ms / 60000 % 60), second = int(ms / 1000 % 60),
              milli = int(ms % 1000);
    const QLocale locale;
    // A 12-hour marker anywhere in the format makes every h token 12-hour, even ones written
    // before it.
    const bool twelveHour = format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                            format.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                            format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    QString out;
    // Literal characters, "/" and z tokens leave afterHour as it is, so in "hh:mm" the ":" keeps
    // the link and "mm" prints minutes.
    bool afterHour = false;  // "m" right after an hour token means minutes
    const qsizetype n = format.size();
    // Counts repeats of the token letter from i, case ignored: "yyyy" gives 4.
    auto run = [&](qsizetype i, QChar c) {
        qsizetype j = i;
        while (j < n && format[j].toLower() == c) ++j;
        return j - i;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
        // format.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            // Only the first letter's case decides: "AM/PM" and "Am/pm" give upper case, "am/PM"
            // lower.
            if (format[i].isUpper()) out = out.left(out.size() - 2) + (hour < 12 ? "AM" : "PM");
            i += 5;
            continue;
        }
        if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char(hour < 12 ? 'a' : 'p');
            i += 3;
            continue;
        }
        if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += hour < 12 ? locale.amText() : locale.pmText();
            i += 4;
            continue;
        }
        const qsizetype count = run(i, lc);
        if (lc == QLatin1Char('y')) {
            // One or two y give the year's last two digits; three or more give four.
            out += count <= 2 ? QString::asprintf("%02d", date.year() % 100)
                              : QString::asprintf("%04d", date.year());
            afterHour = false;
        } else if (lc == QLatin1Char('m')) {
            // After an hour, "m" or "mm" means minutes; "mmm" and longer stay month names even
            // there.
            if (afterHour && count <= 2) {
                out += count == 1 ? QString::number(minute) : QString::asprintf("%02d", minute);
            } else if (count == 1) {
                out += QString::number(date.month());
            } else if (count == 2) {
                out += QString::asprintf("%02d", date.month());
            } else if (count == 3) {
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += locale.monthName(date.month(), QLocale::LongFormat);
            }
            afterHour = false;
        } else if (lc == QLatin1Char('d')) {
            // Five or more d print the date as "yyyy/mm/dd", whose "/" become dateSeparator.
            if (count == 1)
                out += QString::number(date.day());
            else if (count == 2)
                out += QString::asprintf("%02d", date.day());
            else if (count == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (count == 4)
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else
                out += FormatDateTime(QStringLiteral("yyyy/mm/dd"), moment, dateSeparator);
            afterHour = false;
        } else if (lc == QLatin1Char('h')) {
            // With a 12-hour marker 0 and 12 both print 12, and 18:00 prints 6.
            int h = hour;
            if (twelveHour) {
                h = hour % 12;
                if (h == 0) h = 12;
            }
            out += count == 1 ? QString::number(h) : QString::asprintf("%02d", h);
            afterHour = true;
        } else if (lc == QLatin1Char('n')) {
            out += count == 1 ? QString::number(minute) : QString::asprintf("%02d", minute);
            afterHour = false;
        } else if (lc == QLatin1Char('s')) {
            out += count == 1 ? QString::number(second) : QString::asprintf("%02d", second);
            afterHour = false;
        } else if (lc == QLatin1Char('z')) {
            // One or two z print the milliseconds unpadded, three or more with three digits.
            out += count >= 3 ? QString::asprintf("%03d", milli) : QString::number(milli);
        } else if (lc == QLatin1Char('c')) {
            out += FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), moment, dateSeparator);
        } else if (c == QLatin1Char('/')) {
            // "/" becomes dateSeparator, which may be longer than one character or empty.
            out += dateSeparator;
            i += 1;
            continue;
        } else {
            out += c;
            i += 1;
            continue;
        }
        i += count;
    }
    return out;
}

QString FormatDateTimeText(const QString& format, const QString& dateSeparator, TDateTime moment) {
    if (moment == 0) return QString();
    // Any value below 1 prints only its time: 0.75 gives "18:00:00".
    if (moment < 1) return FormatDateTime(QStringLiteral("hh:nn:ss"), moment, dateSeparator);
    return FormatDateTime(format, moment, dateSeparator);
}

QString FormatDateTimeShort(const QString& format, const QString& dateSeparator, TDateTime moment) {
    if (moment == 0) return QString();
    // Same, without seconds: 0.75 gives "18:00".
    if (moment < 1) return FormatDateTime(QStringLiteral("hh:nn"), moment, dateSeparator);
    return FormatDateTime(format, moment, dateSeparator);
}

QString UnixDateTimeText(std::int64_t seconds, const QString& format,
                         const QString& dateSeparator) {
    // Seconds become days after the epoch's day number: 43200 gives 25569.5, noon of that day; 0
    // seconds is not blank, since the sum is 25569.
    return FormatDateTimeText(format, dateSeparator, kUnixEpochDay + seconds / 86400.0);
}

// ---------------------------------------------------------------------------------------------
// User interaction

void ShowInfo(QObject* owner, const QString& text) {
    ShowMessage(
        {owner, QStringLiteral("信息"), text, MessageIcon::Information, MessageButtons::Ok});
}

bool AskYesNo(QObject* owner, const QString& text) {
    // True only when Yes was chosen; any other way of closing the box gives false.
    return ShowMessage({owner, QStringLiteral("询问"), text, MessageIcon::Question,
                        MessageButtons::YesNo}) == MessageButton::Yes;
}

bool OpenWebPage(const QString& address) {
    if (address.isEmpty()) return false;
    QString text = address;
    if (!text.contains(QLatin1String("http"), Qt::CaseInsensitive))
        text.prepend(QStringLiteral("http://"));
    // Addresses come from the server and from files: only web pages may be opened, never a
    // local file or a program.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Other schemes such as file are refused, and so is a text like "http:x" that has no host.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    return OpenUrlWithDesktop(url.toString());
}

bool ReadIniBool(const QString& file, const QString& section, const QString& key, bool def) {
    return TIniFile(file).ReadBool(section, key, def);
}

// ---------------------------------------------------------------------------------------------
// Lists for quantity choosers

void SplitText(const QString& text, const QString& separator, bool keepEmpty, QStringList& list) {
    list.clear();
    // With an empty separator the whole text is one item, or none when the text is empty.
    if (separator.isEmpty()) {
        if (!text.isEmpty()) list.append(text);
        return;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0) break;
        const QString piece = text.mid(from, at - from);
        // With "," and keepEmpty, "1,,2," gives "1", "", "2"; without it "1", "2". A trailing
        // empty piece is never kept.
        if (keepEmpty || !piece.isEmpty()) list.append(piece);
        from = at + separator.size();
    }
    const QString rest = text.mid(from);
    if (!rest.isEmpty()) list.append(rest);
}

namespace {
int IntegerOf(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Text that is not a whole number, such as "0.5" or "", counts as 0.
    return ok ? v : 0;
}

void KeepUpToMaximum(QStringList& list, int maximum) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (IntegerOf(list[i]) > maximum) {
            // Everything from the first entry above the maximum is dropped, smaller ones after it
            // included: "1","5","20","3" with maximum 10 leave "1","5".
            list.erase(list.begin() + i, list.end());
            break;
        }
}

int LotDecimals(double v) {
    // Below 0.1 two decimals, above 9 none, otherwise one: 0.05, 2.5, 12.
    return v < 0.1 ? 2 : (v > 9 ? 0 : 1);
}

void ScaleLots(QStringList& list, double factor) {
    for (QString& entry : list) {
        const double v = factor * IntegerOf(entry);
        // blankZero turns a zero lot into an empty entry; factor 0.01 turns "5" into "0.05".
        entry = FormatAmount(LotDecimals(v), true, QString(), v);
    }
}
}  // namespace

void FillNumberList(const QString& text, const QString& separator, int maximum, bool keepEmpty,
                    QStringList& list) {
    SplitText(text, separator, keepEmpty, list);
    // A maximum of 0 means no limit and adds no top entry.
    if (maximum == 0) return;
    KeepUpToMaximum(list, maximum);
    const QString top = QString::number(maximum);
    // The maximum goes first unless that exact text is already listed: "1","5" with 10 become
    // "10","1","5".
    if (!list.contains(top)) list.prepend(top);
}

void FillNumberArrayList(const std::vector<int>& numbers, int maximum, QStringList& list) {
    list.clear();
    for (int v : numbers) {
        // Stops at the first number above a nonzero maximum, as KeepUpToMaximum does for text.
        if (maximum != 0 && v > maximum) break;
        list.append(QString::number(v));
    }
}

void FillLotList(const QString& source, const QString& separator, double factor, int maximum,
                 QStringList& list) {
    FillNumberList(source, separator, maximum, false, list);
    // Entries are cut against maximum as integers before scaling, so maximum counts in unscaled
    // units.
    ScaleLots(list, factor);
}

void FillLotList(const std::vector<int>& numbers, double factor, int maximum, QStringList& list) {
    FillNumberArrayList(numbers, maximum, list);
    ScaleLots(list, factor);
}

int IndexOfValue(const QStringList& list, double value) {
    // An empty list gives -1, while a list with no matching entry gives 0.
    if (list.isEmpty()) return -1;
    const QLocale locale;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString text = list[i];
        // Group separators are removed first so grouped FormatAmount texts parse back; a failed
        // locale parse falls back to the C-locale parse.
        text.remove(locale.groupSeparator());
        bool ok = false;
        double v = locale.toDouble(text, &ok);
        if (!ok) v = text.toDouble(&ok);
        if (!ok) continue;
        // The tolerance is 1e-12 of the smaller magnitude with a floor of 1e-15, so only
        // rounding-level differences match.
        const double epsilon = std::max(std::min(std::fabs(v), std::fabs(value)) * 1e-12, 1e-15);
        if (std::fabs(v - value) <= epsilon) return static_cast<int>(i);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Text tools

QString TakeToken(QString& source, QChar separator) {
    // "  a , b,c" with "," returns "a" and leaves "b,c" in source.
    source = source.trimmed();
    const qsizetype at = source.indexOf(separator);
    // With no separator the whole trimmed text is the token and source becomes empty.
    if (at < 0) {
        const QString all = source;
        source.clear();
        return all;
    }
    const QString token = source.left(at).trimmed();
    source = source.mid(at + 1).trimmed();
    return token;
}

QString TakeBetween(QString& source, const QString& opening, const QString& closing) {
    // Text before the opening is dropped: "x[ab] y" with "[" and "]" gives "ab" and leaves "y".
    const qsizetype open = source.indexOf(opening);
    // Without an opening marker nothing is taken; source is only trimmed.
    if (open < 0) {
        source = source.trimmed();
        return QString();
    }
    const qsizetype start = open + opening.size();
    const qsizetype close = source.indexOf(closing, start);
    // An unclosed opening takes the rest of the text and empties source.
    if (close < 0) {
        const QString inner = source.mid(start).trimmed();
        source.clear();
        return inner;
    }
    const QString inner = source.mid(start, close - start).trimmed();
    source = source.mid(close + closing.size()).trimmed();
    return inner;
}

QString SplitAtMarker(QString& source, const QString& marker) {
    // An empty marker counts as absent, so the whole trimmed text is returned and source emptied.
    const qsizetype at = marker.isEmpty() ? -1 : source.indexOf(marker);
    const QString before = (at < 0 ? source : source.left(at)).trimmed();
    const QString rest = at < 0 ? QString() : source.mid(at + marker.size()).trimmed();
    // "a :: b" with "::" gives "a" and leaves "b"; when nothing precedes the marker, ":: b" gives
    // "b" and empties source.
    if (before.isEmpty()) {
        source.clear();
        return rest;
    }
    source = rest;
    return before;
}

// ---------------------------------------------------------------------------------------------
// Input checks

bool IsIdCardNumber(const QString& text) {
    // Only length and characters are checked: 18 digits or letters A to X in either case.
    if (text.size() != 18) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'X') || (u >= 'a' && u <= 'x')))
            return false;
    }
    return true;
}

bool IsPhoneNumber(const QString& text) {
    // Seven or more characters, each a digit or "-"; spaces, "+" and brackets fail.
    if (text.size() <= 6) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '-')) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Streams

namespace {
int ZlibLevel(int level) {
    // Level 2 and any unknown level get zlib's default.
    switch (level) {
        case 0:
            return Z_NO_COMPRESSION;
        case 1:
            return Z_BEST_SPEED;
        case 3:
            return Z_BEST_COMPRESSION;
        default:
            return Z_DEFAULT_COMPRESSION;
    }
}
}  // namespace

void CompressStream(QByteArray& stream, int level) {
    if (stream.isEmpty()) return;
    // compressBound is the worst case; compress2 replaces bound with the bytes written, and the
    // resize below trims to that.
    uLongf bound = compressBound(static_cast<uLong>(stream.size()));
    QByteArray out(static_cast<qsizetype>(bound) + 4, Qt::Uninitialized);
    const std::uint32_t n = static_cast<std::uint32_t>(stream.size());
    // The length is copied in the machine's byte order ahead of the zlib data.
    std::memcpy(out.data(), &n, 4);
    compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound,
              reinterpret_cast<const Bytef*>(stream.constData()), static_cast<uLong>(stream.size()),
              ZlibLevel(level));
    out.resize(static_cast<qsizetype>(bound) + 4);
    stream = std::move(out);
}

bool ExpandBytes(const char* data, qsizetype length, QByteArray& out, qint64 maxLength) {
    if (length < 4) return false;
    std::int32_t n;
    std::memcpy(&n, data, 4);
    // Read as signed, so a header with the high bit set is negative and refused.
    if (n < 0 || n > maxLength) return false;
    // Deflate turns no byte into more than 1032 (two bits per 258-byte match), so a declared
    // length beyond that cannot be met: refuse it before reserving room for it, rather than
    // reserving up to maxLength for a few bytes that claim it.
    constexpr qint64 kMostBytesPerDeflateByte = 1032;
    if (n > (length - 4) * kMostBytesPerDeflateByte) return false;
    // Holds exactly n bytes; on any failure below out keeps its old contents, and n = 0 needs no
    // zlib data.
    QByteArray result(n, Qt::Uninitialized);
    if (n > 0) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + 4));
        z.avail_in = static_cast<uInt>(length - 4);
        z.next_out = reinterpret_cast<Bytef*>(result.data());
        z.avail_out = static_cast<uInt>(n);
        int rc = Z_OK;
        while (z.avail_out > 0) {
            // Z_STREAM_END or an error ends the loop; input left after the n bytes are filled is
            // not read.
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK) break;
        }
        inflateEnd(&z);
        // Exactly n bytes are kept; a stream that ends or breaks before them fails.
        if (z.avail_out != 0) return false;
        if (rc != Z_OK && rc != Z_STREAM_END) return false;
    }
    out = std::move(result);
    return true;
}

bool DecompressStream(QByteArray& stream, qint64 maxLength) {
    QByteArray out;
    if (!ExpandBytes(stream.constData(), stream.size(), out, maxLength)) return false;
    stream = std::move(out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Processes

namespace {
bool OwnedByMe(const QString& procEntry) {
    struct stat st {};
    // /proc/<pid> belongs to the process's user, so this compares it with the caller's real user
    // id.
    return ::stat(QFile::encodeName(procEntry).constData(), &st) == 0 && st.st_uid == ::getuid();
}

QString FileName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool ProcessMatches(const QString& procEntry, const QString& name) {
    // The exe link names the program's file; its file name is compared without case.
    const QString exe = QFile::symLinkTarget(procEntry + QStringLiteral("/exe"));
    if (!exe.isEmpty() && FileName(exe).compare(name, Qt::CaseInsensitive) == 0) return true;
    QFile cmdline(procEntry + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        // cmdline holds NUL-separated arguments; the first is checked when the exe link is
        // unreadable or names another file.
        const QByteArray args = cmdline.read(4096);
        const QString first = QString::fromLocal8Bit(args.left(args.indexOf('\0')));
        if (!first.isEmpty() && FileName(first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
}  // namespace

qint64 FindProcessByName(const QString& moduleName) {
    if (moduleName.isEmpty()) return 0;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        const QString path = proc.filePath(entry);
        // The first match in the listing's order is returned, which can be this process itself.
        if (OwnedByMe(path) && ProcessMatches(path, moduleName)) return pid;
    }
    return 0;
}

void EndProcessByName(const QString& moduleName, int waitMs) {
    const qint64 pid = FindProcessByName(moduleName);
    // Nothing is done when no match exists or the match is this process.
    if (pid == 0 || pid == ::getpid()) return;
    const QString entry = QStringLiteral("/proc/%1").arg(pid);
    // Waits in 50 ms steps for the process to leave on its own, sending nothing first: 5000 ms
    // allow up to 100 checks.
    for (int waited = 0; waited < waitMs && QFile::exists(entry); waited += 50) QThread::msleep(50);
    // A process still present after the wait gets SIGKILL, which it cannot catch.
    if (QFile::exists(entry)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace corvane
