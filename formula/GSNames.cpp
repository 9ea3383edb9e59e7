// Name resolution of an engine: series by name (with the short price names and the series
// derived from date and time), numbers, constants, colours, and the operands of a line.

#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/VectorState.h"
#include "formula/GS.h"
#include "formula/SeriesLoops.h"
#include "formula/TextTools.h"

namespace corvane {

using formula::TrimBlanks;

namespace {

// Converts a bar value to a whole number for the date and bit operations. NaN gives 0. Values
// beyond about ±9.2e18 saturate at the int64 limits before the cast, where the cast would be
// undefined. All other values truncate toward zero, so -2.7 gives -2 and 20120105.0 gives
// 20120105.
std::int64_t TruncInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Days since 0000-03-01 of a proleptic Gregorian date (any month and day numbers).
std::int64_t CivilDays(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Counting years from March puts the leap day at the end of a year, so January and February
    // belong to the previous year. For example, 2012-01-05 lands at offset (153*10+2)/5 + 5 - 1 =
    // 310 of the year that began on 2011-03-01.
    y -= m <= 2;
    // Every era of 400 years has the fixed length of 146097 days. Subtracting 399 first makes the
    // division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// Splits a YYYYMMDD number. Zero, negative values and values past 99991231 fail, and QDate rejects
// impossible days such as 20120230.
bool ValidDate(std::int64_t ymd, int& y, int& m, int& d) {
    if (ymd <= 0 || ymd > 99991231) return false;
    y = static_cast<int>(ymd / 10000);
    m = static_cast<int>(ymd / 100 % 100);
    d = static_cast<int>(ymd % 100);
    return QDate::isValid(y, m, d);
}

}  // namespace

// ---- Constants ----

void TGS::AddConstant(const QString& name, const QString& value) {
    // The list keeps every binding in order, repeats included. The index keeps the first value
    // given for a name, and later repeats never replace it.
    constants_.append(name + u'=' + value);
    if (!constantIndex_.contains(name)) constantIndex_.insert(name, value);
}

QString TGS::ConstantText(const QString& name) const {
    // The name is lower-cased before the lookup, so only constants stored under a lower-case name
    // are found.
    auto it = constantIndex_.constFind(name.toLower());
    return it == constantIndex_.constEnd() ? QString() : it.value();
}

void TGS::ClearConstants() {
    constants_.clear();
    constantIndex_.clear();
}
// ---- Name resolution ----

Tbian* TGS::FindSeries(const QString& name) {
    // Bar data is searched before variables, so a variable never hides a bar series of the same
    // name. A miss tries the one-letter price names, then close for high, low and open, and last
    // the series built from date or time.
    const QString key = name.toLower();
    if (Tbian* s = barData_->Find(key)) return s;
    if (Tbian* s = variables_.Find(key)) return s;

    QString alias = key;
    if (key == u"h")
        alias = QStringLiteral("high");
    else if (key == u"l")
        alias = QStringLiteral("low");
    else if (key == u"o")
        alias = QStringLiteral("open");
    else if (key == u"c")
        alias = QStringLiteral("close");
    else if (key == u"v")
        alias = QStringLiteral("vol");
    if (alias != key) {
        if (Tbian* s = barData_->Find(alias)) return s;
        if (Tbian* s = variables_.Find(alias)) return s;
    }
    // An engine loaded with closes only, as the sample bars of the test compile are, still answers
    // H, L and O with the close series.
    if (alias == u"high" || alias == u"low" || alias == u"open") {
        const QString close = QStringLiteral("close");
        if (Tbian* s = barData_->Find(close)) return s;
        if (Tbian* s = variables_.Find(close)) return s;
    }
    return BuildDerived(key);
}

// Builds a date or time series and stores it among the variables under its name. Later lookups
// find it there before reaching this method again.
Tbian* TGS::BuildDerived(const QString& key) {
    enum Kind { DateToday, Year, Month, Day, Week, Hour, Minute, FromOpen };
    Kind kind;
    if (key == u"datetoday")
        kind = DateToday;
    else if (key == u"year")
        kind = Year;
    else if (key == u"month")
        kind = Month;
    else if (key == u"day")
        kind = Day;
    else if (key == u"week")
        kind = Week;
    else if (key == u"hour")
        kind = Hour;
    else if (key == u"minute")
        kind = Minute;
    else if (key == u"fromopen")
        kind = FromOpen;
    else
        return nullptr;

    // Relies on the enum order. Hour, Minute and FromOpen read the time series (HHMM), and the
    // rest read the date series (YYYYMMDD). Without that source no series is made.
    const QString sourceName = kind >= Hour ? QStringLiteral("time") : QStringLiteral("date");
    Tbian* source = barData_->Find(sourceName);
    if (!source) source = variables_.Find(sourceName);
    if (!source) return nullptr;

    Tbian* out = variables_.Add(key);
    out->Count = source->Count;
    out->Touch(out->Count);
    // DateToday counts days from 1990-12-19, so 1990-12-20 gives 1 and an invalid date gives 0.
    const std::int64_t base = CivilDays(1990, 12, 19);
    for (int i = 0; i < source->Count; ++i) {
        const std::int64_t v = TruncInt(source->Values[i]);
        int y = 0, m = 0, d = 0;
        double r = 0;
        switch (kind) {
            case DateToday:
                r = ValidDate(v, y, m, d) ? static_cast<double>(CivilDays(y, m, d) - base) : 0;
                break;
            case Year:
                r = static_cast<double>(v / 10000);
                break;
            case Month:
                r = static_cast<double>(v / 100 % 100);
                break;
            case Day:
                r = static_cast<double>(v % 100);
                break;
            case Week:
                // QDate numbers Monday 1 to Sunday 7, and the shift gives Sunday 1 to Saturday 7.
                // For example, 20120101, a Sunday, gives 7 % 7 + 1 = 1.
                r = ValidDate(v, y, m, d) ? QDate(y, m, d).dayOfWeek() % 7 + 1 : 0;
                break;
            case Hour:
                r = static_cast<double>(v / 100);
                break;
            case Minute:
                r = static_cast<double>(v % 100);
                break;
            case FromOpen:
                // Minutes of the HHMM time less 570: time 1013 gives 13 + 600 - 570 = 43.
                r = static_cast<double>(v % 100 + (v / 100) * 60 - 570);
                break;
        }
        out->Values[i] = r;
    }
    return out;
}

bool TGS::GetNumber(const QString& token, double& value) {
    value = 0;
    const QString key = token.toLower();
    if (Finance) {
        if (key == u"capital") {
            // The host item is divided by 100, so an item of 12345 gives 123.45.
            value = Finance->Items[7] / 100.0;
            return true;
        }
        if (key == u"totalcapital") {
            value = Finance->Items[1] / 100.0;
            return true;
        }
    }
    if (IndexData) {
        if (key == u"advance" || key == u"decline") {
            // The name is not answered as a number while a series of that name exists.
            if (FindSeries(key)) return false;
            value = IndexData->Items[key == u"advance" ? 1 : 2];
            return true;
        }
        if (key.startsWith(u"index")) {
            static const char* const kIndexNames[] = {"indexa", "indexadv", "indexdec", "indexc",
                                                      "indexh", "indexl",   "indexo",   "indexv"};
            for (int k = 0; k < 8; ++k) {
                // An index item of zero is passed over, so the name falls through to series,
                // constants and number parsing.
                if (key == QLatin1String(kIndexNames[k]) && IndexData->Items[k] != 0) {
                    value = IndexData->Items[k];
                    return true;
                }
            }
        }
    }
    // A series used as a number gives its first value.
    if (Tbian* s = FindSeries(key)) {
        value = s->Values[0];
        return true;
    }
    // A bound constant is parsed from its value text. Any other token is parsed as a literal
    // itself.
    auto it = constantIndex_.constFind(key);
    const QString text = it == constantIndex_.constEnd() ? key : it.value();
    ClearUpperVectorHalves();
    return formula::ParseNumber(text, value);
}

Tbian* TGS::ResultSeries(const QString& name, int count, bool writesEveryBar) {
    const QString key = name.toLower();
    Tbian* s = FindSeries(key);
    if (!s) {
        s = variables_.Add(key, writesEveryBar ? BarCount() : 0);
        // Only a new series made with values reserved for a handler that writes every bar is
        // tracked, so SettleUnwritten can zero it when that handler fails.
        if (s->HighWater > 0) unwritten_.push_back(s);
    }
    // The count is held between 0 and the capacity, so -1 gives 0.
    s->Count = std::clamp(count, 0, s->Capacity);
    // Handlers write below the larger of the bar count and the count given.
    s->Touch(std::max(s->Count, BarCount()));
    return s;
}

void TGS::SettleUnwritten(bool handlerSucceeded) {
    if (!handlerSucceeded)
        for (Tbian* s : unwritten_) std::fill(s->Values, s->Values + s->HighWater, 0.0);
    unwritten_.clear();
}

bool TGS::TakeOperand(const QString& arg, Operand& operand) {
    // A series is preferred, so a name that is both a series and a constant acts as the series.
    if (Tbian* s = FindSeries(arg)) {
        operand.values = s->Values;
        return true;
    }
    operand.values = nullptr;
    return GetNumber(arg, operand.number);
}

bool TGS::EvalBinary(const QString& result, const QString& a, const QString& b, const QString& op) {
    Operand x, y;
    if (!TakeOperand(a, x) || !TakeOperand(b, y)) return false;
    const int n = BarCount();
    // The result is made as one that every bar is written to. Each operator branch below writes
    // all n values.
    double* r = ResultSeries(result, n, true)->Values;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    auto loop = [&](auto f) {
        formula::ForEachBar(x.values, x.number, y.values, y.number, n, r, f);
    };
    auto bitwise = [&](bool isOr) {
        for (int i = 0; i < n; ++i) {
            const double u = x.at(i), v = y.at(i);
            // Non-finite operands give NaN. Others are truncated first, so 2.9 | 4.1 gives 2 | 4 =
            // 6.
            if (!std::isfinite(u) || !std::isfinite(v)) {
                r[i] = nan;
                continue;
            }
            const std::int64_t p = TruncInt(u), q = TruncInt(v);
            r[i] = static_cast<double>(isOr ? (p | q) : (p & q));
        }
    };
    if (op == u"|") {
        bitwise(true);
    } else if (op == u"&" || op == u"&&") {
        bitwise(false);
    } else if (op == u">") {
        loop([](double u, double v) { return u > v ? 1.0 : 0.0; });
    } else if (op == u">=") {
        loop([](double u, double v) { return u >= v ? 1.0 : 0.0; });
    } else if (op == u"<") {
        loop([](double u, double v) { return u < v ? 1.0 : 0.0; });
    } else if (op == u"<=") {
        loop([](double u, double v) { return u <= v ? 1.0 : 0.0; });
    } else if (op == u"=") {
        loop([](double u, double v) { return u == v ? 1.0 : 0.0; });
    } else if (op == u"+") {
        loop([](double u, double v) { return u + v; });
    } else if (op == u"-") {
        loop([](double u, double v) { return u - v; });
    } else if (op == u"*") {
        loop([](double u, double v) { return u * v; });
    } else if (op == u"/") {
        // Division by zero gives 0 rather than infinity, so 5 / 0 is 0.
        loop([](double u, double v) { return v == 0 ? 0.0 : u / v; });
    } else {
        return false;
    }
    return true;
}

// ---- Colours ----

std::uint32_t TGS::ColorOf(const QString& text) const {
    static const std::pair<const char*, std::uint32_t> kNames[] = {
        {"colorblack", 0x000000},     {"colorgray", 0x808080},      {"colorblue", 0xFF0000},
        {"colorlightblue", 0x800000}, {"colorgreen", 0x00FF00},     {"colorlightgreen", 0x008000},
        {"colorcyan", 0xFFFF00},      {"colorlightcyan", 0x808000}, {"colorred", 0x0000FF},
        {"colorlightred", 0x000080},  {"colormagenta", 0xFF00FF},   {"colorlightmagenta", 0x800080},
        {"colorbrown", 0x000080},     {"coloryellow", 0x00FFFF},    {"colorlightgray", 0xC0C0C0},
        {"colorwhite", 0xFFFFFF}};
    // The text is trimmed and lower-cased. A constant bound under that name replaces it before
    // matching.
    QString key = TrimBlanks(text).toLower();
    const QString bound = ConstantText(key);
    if (!bound.isNull()) key = bound.toLower();
    for (const auto& [name, value] : kNames)
        if (key == QLatin1String(name)) return value;
    // Eleven characters means COLOR plus six hex digits, read as written in BBGGRR order. For
    // example, COLOR0000FF gives 0x0000FF, the value of colorred.
    if (key.size() == 11 && key.startsWith(QLatin1String("color")) &&
        std::all_of(key.begin() + 5, key.end(),
                    [](QChar c) { return std::isxdigit(c.unicode()) != 0; })) {
        bool ok = false;
        const std::uint32_t v = key.mid(5).toUInt(&ok, 16);
        if (ok) return v;
    }
    return 0xFFFFFF;
}

}  // namespace corvane
