#include "formula/GS.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/MessageBoxes.h"
#include "formula/SeriesLoops.h"
#include "formula/TextTools.h"

namespace corvane {

using formula::TrimBlanks;

namespace {

// A series holds at most its capacity - 1 values, one AddSeries call brings at most
// capacity - 2 (19999 and 19998 for a chart's engine).
int MaxStoredValues(const Tbian* s, const TSeriesList& list) {
    return (s ? s->Capacity : list.Capacity()) - 1;
}
const QString kOverflowText = QStringLiteral("数据长度大于 15000 溢出!");

const char* const kDefaultColours[] = {"colorwhite", "coloryellow", "colormagenta",
                                       "colorgreen", "colorgray",   "colorblue"};

std::int64_t TruncInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Days since 0000-03-01 of a proleptic Gregorian date (any month and day numbers).
std::int64_t CivilDays(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

bool ValidDate(std::int64_t ymd, int& y, int& m, int& d) {
    if (ymd <= 0 || ymd > 99991231) return false;
    y = static_cast<int>(ymd / 10000);
    m = static_cast<int>(ymd / 100 % 100);
    d = static_cast<int>(ymd % 100);
    return QDate::isValid(y, m, d);
}

}  // namespace

// ---- Tbian, TSeriesList ----

Tbian::Tbian(const QString& name, int capacity) : Name(name), Capacity(capacity) {
    // calloc lets the system hand out zero pages that are only committed when written.
    Values = static_cast<double*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(double)));
    if (!Values) throw std::bad_alloc();
}

Tbian::~Tbian() {
    std::free(Values);
}

Tbian* TSeriesList::Find(const QString& lowerName) const {
    auto it = index_.constFind(lowerName);
    return it == index_.constEnd() ? nullptr : items_[static_cast<std::size_t>(it.value())].get();
}

Tbian* TSeriesList::Add(const QString& lowerName) {
    while (!spare_.empty() && spare_.back()->Capacity != capacity_) spare_.pop_back();
    if (spare_.empty()) {
        items_.push_back(std::make_unique<Tbian>(lowerName, capacity_));
    } else {
        // A kept series, zero again up to where it was written.
        std::unique_ptr<Tbian> s = std::move(spare_.back());
        spare_.pop_back();
        std::memset(s->Values, 0, sizeof(double) * static_cast<std::size_t>(s->HighWater));
        s->HighWater = 0;
        s->Count = 0;
        s->Name = lowerName;
        items_.push_back(std::move(s));
    }
    if (!index_.contains(lowerName)) index_.insert(lowerName, Count() - 1);
    return items_.back().get();
}

void TSeriesList::Clear() {
    items_.clear();
    spare_.clear();
    index_.clear();
}

void TSeriesList::Recycle() {
    constexpr std::size_t kMostSpare = 256;
    for (auto& s : items_)
        if (spare_.size() < kMostSpare) spare_.push_back(std::move(s));
    items_.clear();
    index_.clear();
}

// ---- Construction ----

TGS::TGS(TGS* templateEngine) {
    if (templateEngine) {
        barData_ = templateEngine->barData_;
        ownsBarData_ = false;
        DynaInfo = templateEngine->DynaInfo;
        Finance = templateEngine->Finance;
        IndexData = templateEngine->IndexData;
        variables_.SetCapacity(barData_->Capacity());
    } else {
        barData_ = std::make_shared<TSeriesList>();
        DynaInfo = std::make_shared<TDynaData>();
        Finance = std::make_shared<TDynaData>();
        IndexData = std::make_shared<TIndexData>();
    }
    RegisterFunctions();
}

TGS::~TGS() = default;

void TGS::RegisterFunctions() {
    static const char* const kPlainNames[] = {"drawk",
                                              "techname",
                                              "techtitle",
                                              "IndexA",
                                              "IndexADV",
                                              "IndexDEC",
                                              "IndexC",
                                              "IndexH",
                                              "IndexL",
                                              "IndexO",
                                              "IndexV",
                                              "capital",
                                              "totalcapital",
                                              "advance",
                                              "decline",
                                              "h",
                                              "l",
                                              "o",
                                              "c",
                                              "v",
                                              "high",
                                              "low",
                                              "open",
                                              "close",
                                              "vol",
                                              "amount",
                                              "year",
                                              "month",
                                              "day",
                                              "week",
                                              "hour",
                                              "minute",
                                              "fromopen"};
    for (const char* name : kPlainNames) Funclist.AddFunction(QLatin1String(name), nullptr, this);

    struct Registration {
        const char* name;
        TFormulaHandler handler;
    };
    static const Registration kHandlers[] = {
        {"barslastcount", &TGS::FnBarsLastCount},
        {"rgb", &TGS::FnRgb},
        {"exist", &TGS::FnExist},
        {"downnday", &TGS::FnUpDownNDay},
        {"upnday", &TGS::FnUpDownNDay},
        {"nday", &TGS::FnNDay},
        {"every", &TGS::FnEvery},
        {"const", &TGS::FnConst},
        {"refdate", &TGS::FnRefDate},
        {"finance", &TGS::FnHostData},
        {"dynainfo", &TGS::FnHostData},
        {"ema", &TGS::FnAverage},
        {"wma", &TGS::FnAverage},
        {"xma", &TGS::FnAverage},
        {"expma", &TGS::FnAverage},
        {"hhv", &TGS::FnExtreme},
        {"llv", &TGS::FnExtreme},
        {"ma", &TGS::FnAverage},
        {"sma", &TGS::FnSma},
        {"dma", &TGS::FnDma},
        {"ref", &TGS::FnRef},
        {"if", &TGS::FnIf},
        {"var", &TGS::FnDispersion},
        {"varp", &TGS::FnDispersion},
        {"std", &TGS::FnDispersion},
        {"stdp", &TGS::FnDispersion},
        {"devsq", &TGS::FnDispersion},
        {"avedev", &TGS::FnDispersion},
        {"max", &TGS::FnTwoOperand},
        {"min", &TGS::FnTwoOperand},
        {"sum", &TGS::FnSum},
        {"pow", &TGS::FnTwoOperand},
        {"mod", &TGS::FnTwoOperand},
        {"cross", &TGS::FnTwoOperand},
        {"sin", &TGS::FnOneOperand},
        {"abs", &TGS::FnOneOperand},
        {"cos", &TGS::FnOneOperand},
        {"sqrt", &TGS::FnOneOperand},
        {"log", &TGS::FnOneOperand},
        {"tan", &TGS::FnOneOperand},
        {"exp", &TGS::FnOneOperand},
        {"reverse", &TGS::FnOneOperand},
        {"acos", &TGS::FnOneOperand},
        {"sgn", &TGS::FnOneOperand},
        {"ln", &TGS::FnOneOperand},
        {"not", &TGS::FnOneOperand},
        {"atan", &TGS::FnOneOperand},
        {"asin", &TGS::FnOneOperand},
        {"ployline", &TGS::FnDrawing},
        {"stickline", &TGS::FnDrawing},
        {"drawkline", &TGS::FnDrawing},
        {"drawicon", &TGS::FnDrawing},
        {"drawtext", &TGS::FnDrawing},
        {"partline", &TGS::FnDrawing},
        {"colorstick", &TGS::FnDrawing},
        {"volstick", &TGS::FnDrawing},
        {"twr", &TGS::FnDrawing},
        {"btx", &TGS::FnDrawing},
        {"backset", &TGS::FnBackSet},
        {"barscount", &TGS::FnBarsCount},
        {"barslast", &TGS::FnBarsLast},
        {"barssince", &TGS::FnBarsLast},
        {"count", &TGS::FnCount},
        {"hhvbars", &TGS::FnExtremeBars},
        {"llvbars", &TGS::FnExtremeBars},
        {"filter", &TGS::FnFilter},
        {"sumbars", &TGS::FnSumBars},
        {"range", &TGS::FnRange},
        {"ceiling", &TGS::FnOneOperand},
        {"floor", &TGS::FnOneOperand},
        {"intpart", &TGS::FnOneOperand},
        {"between", &TGS::FnBetween},
        {"last", &TGS::FnLast},
        {"input", &TGS::FnInput},
        {"forecast", &TGS::FnAverage},
        {"slope", &TGS::FnAverage},
        {"winner", &TGS::FnUnsupported},
        {"cost", &TGS::FnUnsupported},
        {"peak", &TGS::FnUnsupported},
        {"trough", &TGS::FnUnsupported},
    };
    for (const Registration& r : kHandlers)
        Funclist.AddFunction(QLatin1String(r.name), r.handler, this);
}

// ---- Program ----

bool TGS::SetProgram(const QString& text) {
    if (text.isEmpty()) {
        ErrorText = QStringLiteral("程序长度不能为空!");
        MessageRequest box;
        box.text = ErrorText;
        box.icon = MessageIcon::Warning;
        ShowMessage(box);
        return false;
    }
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList source = text.split(kLineBreak);
    // A final line break does not start another line.
    if (!source.isEmpty() && source.last().isEmpty()) source.removeLast();
    QStringList compiled;
    const bool ok = Compile(source, compiled);
    if (ok && !compiled.isEmpty()) {
        ResetProgram();
        SourceText = text;
        CompiledLines = compiled;
        Run();
    }
    return ok;
}

// ---- Bars ----

void TGS::AddSeries(const QString& name, const double* values, int count) {
    const QString key = name.toLower();
    if (count < 0) count = 0;
    Tbian* series = barData_->Find(key);
    const int have = series ? series->Count : 0;
    const int most = MaxStoredValues(series, *barData_);
    if (count > most - 1 || have + count > most) {
        ErrorText = kOverflowText;
        return;
    }
    if (!series) series = barData_->Add(key);
    if (count > 0) std::memcpy(series->Values + have, values, sizeof(double) * count);
    series->Count = have + count;
    series->Touch(series->Count);
}

void TGS::AppendValue(const QString& name, bool append, double value) {
    const QString key = name.toLower();
    Tbian* series = barData_->Find(key);
    if (!series) series = barData_->Add(key);
    if (series->Count >= MaxStoredValues(series, *barData_)) {
        ErrorText = kOverflowText;
        return;
    }
    if (append || series->Count == 0) {
        series->Values[series->Count++] = value;
        series->Touch(series->Count);
    } else {
        series->Values[series->Count - 1] = value;
    }
}

bool TGS::SetSeriesCapacity(int capacity) {
    if (capacity > kMaxSeriesCapacity || barData_->Count() > 0 || variables_.Count() > 0)
        return false;
    capacity = std::max(capacity, kSeriesCapacity);
    barData_->SetCapacity(capacity);
    variables_.SetCapacity(capacity);
    return true;
}

int TGS::BarCount() const {
    return barData_->Count() == 0 ? 0 : barData_->At(0)->Count;
}

void TGS::DropOldestBars(int count) {
    if (count <= 0) return;
    for (int k = 0; k < barData_->Count(); ++k) {
        Tbian* s = barData_->At(k);
        const int n = std::min(count, s->Count);
        if (n <= 0) continue;
        std::memmove(s->Values, s->Values + n, sizeof(double) * (s->Count - n));
        s->Count -= n;
    }
}

// ---- Lists ----

void TGS::AddConstant(const QString& name, const QString& value) {
    constants_.append(name + u'=' + value);
    if (!constantIndex_.contains(name)) constantIndex_.insert(name, value);
}

QString TGS::ConstantText(const QString& name) const {
    auto it = constantIndex_.constFind(name.toLower());
    return it == constantIndex_.constEnd() ? QString() : it.value();
}

void TGS::ClearConstants() {
    constants_.clear();
    constantIndex_.clear();
}

void TGS::ClearVariables() {
    variables_.Recycle();
}

void TGS::ResetProgram() {
    DrawList.clear();
    ClearVariables();
    ClearConstants();
    SourceText.clear();
    CompiledLines.clear();
    DrawK = -1;
    TechName.clear();
    TechTitle.clear();
    SymbolName.clear();
    SymbolCode.clear();
    PeriodName.clear();
}

void TGS::ClearAll() {
    barData_->Clear();
    variables_.Clear();
    DrawList.clear();
    DrawK = -1;
    TechName.clear();
    TechTitle.clear();
    SymbolName.clear();
    SymbolCode.clear();
    PeriodName.clear();
}

// ---- Name resolution ----

Tbian* TGS::FindSeries(const QString& name) {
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
    if (alias == u"high" || alias == u"low" || alias == u"open") {
        const QString close = QStringLiteral("close");
        if (Tbian* s = barData_->Find(close)) return s;
        if (Tbian* s = variables_.Find(close)) return s;
    }
    return BuildDerived(key);
}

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

    const QString sourceName = kind >= Hour ? QStringLiteral("time") : QStringLiteral("date");
    Tbian* source = barData_->Find(sourceName);
    if (!source) source = variables_.Find(sourceName);
    if (!source) return nullptr;

    Tbian* out = variables_.Add(key);
    out->Count = source->Count;
    out->Touch(out->Count);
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
                r = ValidDate(v, y, m, d) ? QDate(y, m, d).dayOfWeek() % 7 + 1 : 0;
                break;
            case Hour:
                r = static_cast<double>(v / 100);
                break;
            case Minute:
                r = static_cast<double>(v % 100);
                break;
            case FromOpen:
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
            if (FindSeries(key)) return false;
            value = IndexData->Items[key == u"advance" ? 1 : 2];
            return true;
        }
        if (key.startsWith(u"index")) {
            static const char* const kIndexNames[] = {"indexa", "indexadv", "indexdec", "indexc",
                                                      "indexh", "indexl",   "indexo",   "indexv"};
            for (int k = 0; k < 8; ++k) {
                if (key == QLatin1String(kIndexNames[k]) && IndexData->Items[k] != 0) {
                    value = IndexData->Items[k];
                    return true;
                }
            }
        }
    }
    if (Tbian* s = FindSeries(key)) {
        value = s->Values[0];
        return true;
    }
    auto it = constantIndex_.constFind(key);
    const QString text = it == constantIndex_.constEnd() ? key : it.value();
    return formula::ParseNumber(text, value);
}

Tbian* TGS::ResultSeries(const QString& name, int count) {
    const QString key = name.toLower();
    Tbian* s = FindSeries(key);
    if (!s) s = variables_.Add(key);
    s->Count = std::clamp(count, 0, s->Capacity);
    // Handlers write below the larger of the bar count and the count given.
    s->Touch(std::max(s->Count, BarCount()));
    return s;
}

bool TGS::TakeOperand(const QString& arg, Operand& operand) {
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
    double* r = ResultSeries(result, n)->Values;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    auto loop = [&](auto f) {
        formula::ForEachBar(x.values, x.number, y.values, y.number, n, r, f);
    };
    auto bitwise = [&](bool isOr) {
        for (int i = 0; i < n; ++i) {
            const double u = x.at(i), v = y.at(i);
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
        loop([](double u, double v) { return v == 0 ? 0.0 : u / v; });
    } else {
        return false;
    }
    return true;
}

// ---- Run ----

void TGS::AddDefaultColour(QString& attributes, int& colourIndex) {
    if (attributes.contains(QLatin1String("color"))) return;
    attributes = QLatin1String(kDefaultColours[colourIndex]) + u',' + attributes;
    colourIndex = (colourIndex + 1) % 6;
}

bool TGS::ProgramIsParsed() const {
    return parsed_.size() == static_cast<std::size_t>(CompiledLines.size()) &&
           parsedSource_ == CompiledLines;
}

void TGS::ParseProgram() {
    static const char* const kOperators[] = {">=", "<=", "+", "*", "/", "<",
                                             ">",  "=",  "|", "&", "-"};
    parsed_.clear();
    parsedSource_ = CompiledLines;
    const int lineCount = static_cast<int>(CompiledLines.size());
    parsed_.resize(static_cast<std::size_t>(lineCount));
    for (int i = 0; i < lineCount; ++i) {
        TParsedLine& p = parsed_[static_cast<std::size_t>(i)];
        const QString line = TrimBlanks(CompiledLines.at(i)).toLower();
        if (line.isEmpty() || line.at(0) == u'#' || line.at(0) == u'*' || line.at(0) == u'{') {
            p.kind = TParsedLine::Skip;
            continue;
        }
        int sepLength = 0;
        const int sep = formula::FindLeftSide(line, false, sepLength);
        p.output = sep >= 0 && sepLength == 1 && line.at(sep) == u':';
        p.name = sep >= 0 ? line.left(sep) : QString();
        QString right = sep >= 0 ? line.mid(sep + sepLength) : line;
        if (right.size() > kMaxRightSide) {
            p.kind = TParsedLine::TooLong;
            continue;
        }
        {
            const qsizetype lastClose = right.lastIndexOf(u')');
            qsizetype comma = -1;
            for (qsizetype k = right.size() - 1; k > lastClose; --k)
                if (right.at(k) == u',') comma = k;
            if (comma >= 0) {
                p.attributes = right.mid(comma + 1);
                right.truncate(comma);
            }
        }
        p.right = right;
        if (p.name == u"techtitle") {
            p.kind = TParsedLine::TechTitle;
            continue;
        }
        if (p.name == u"drawk") {
            p.kind = TParsedLine::DrawK;
            continue;
        }
        if (p.name == u"techname") {
            p.kind = TParsedLine::TechName;
            continue;
        }
        const qsizetype open = right.indexOf(u'(');
        const qsizetype close = right.indexOf(u')');
        if (open >= 0 && (close < 0 || open < close)) {
            p.kind = TParsedLine::Call;
            p.function = right.left(open);
            const QString inner =
                close < 0 ? right.mid(open + 1) : right.mid(open + 1, close - open - 1);
            p.args = formula::SplitPieces(inner, QStringLiteral(","), kMaxArguments + 1, true);
            p.handler = Funclist.FindFunction(p.function);
            p.engine = Funclist.FindEngine(p.function);
            continue;
        }
        if (open >= 0 || close >= 0) {
            p.kind = TParsedLine::Nothing;
            continue;
        }
        for (const char* candidate : kOperators)
            if (right.contains(QLatin1String(candidate))) {
                p.kind = TParsedLine::Binary;
                p.function = QLatin1String(candidate);
                p.args = formula::SplitPieces(right, p.function, 2, false);
                break;
            }
        if (p.kind != TParsedLine::Binary) p.kind = TParsedLine::Value;
    }
}

int TGS::Run() {
    const int n = BarCount();
    if (CompiledLines.isEmpty() || n == 0) return LastRunResult = -1;
    if (!ProgramIsParsed()) ParseProgram();
    DrawList.clear();
    ClearConstants();
    for (TInputSlot& slot : InputSlots) slot.Name.clear();

    int colour = 0;
    const int lineCount = static_cast<int>(CompiledLines.size());
    for (int i = 0; i < lineCount; ++i) {
        TParsedLine& p = parsed_[static_cast<std::size_t>(i)];
        if (p.kind == TParsedLine::Skip) continue;
        if (p.kind == TParsedLine::TooLong) {
            ErrorText = QStringLiteral("第") + QString::number(i + 1) +
                        QStringLiteral("行超过1000个字符,不能执行!");
            return LastRunResult = i;
        }
        if (p.kind == TParsedLine::TechTitle) {
            TechTitle = p.right;
            continue;
        }
        if (p.kind == TParsedLine::DrawK) {
            DrawK = p.right == u"true" ? 1 : 0;
            continue;
        }
        if (p.kind == TParsedLine::TechName) {
            TechName = p.right;
            continue;
        }

        if (p.output) {
            QString attributes = p.attributes;
            AddDefaultColour(attributes, colour);
            DrawList.append(QStringLiteral("syline=") + p.name + QStringLiteral("::") + attributes);
        }

        // An unnamed computation gets the name "@TT_" + line index, also in the compiled
        // lines (the cached form follows, so the program is not parsed again).
        auto nameUnnamed = [&]() {
            if (!p.name.isEmpty()) return;
            p.name = QStringLiteral("@tt_") + QString::number(i);
            CompiledLines[i] = QStringLiteral("@TT_") + QString::number(i) + QStringLiteral(":=") +
                               CompiledLines.at(i);
            parsedSource_[i] = CompiledLines.at(i);
        };

        if (p.kind == TParsedLine::Call) {
            if (p.args.size() > kMaxArguments) {
                ErrorText = p.function + QStringLiteral(": 参数超过20个!");
                return LastRunResult = i;
            }
            nameUnnamed();
            if (!p.handler || !p.engine) {
                ErrorText = QStringLiteral("第") + QString::number(i + 1) +
                            QStringLiteral("行 函数:") + p.function + QStringLiteral(" 尚不支持!");
                return LastRunResult = i;
            }
            if (!(p.engine->*p.handler)(p.name, p.function, p.args)) return LastRunResult = i;
            continue;
        }
        if (p.kind == TParsedLine::Nothing) continue;  // a ")" before any "(": nothing to do

        if (p.kind == TParsedLine::Binary) {
            nameUnnamed();
            if (!EvalBinary(p.name, p.args.value(0), p.args.value(1), p.function)) {
                MessageRequest box;
                box.text = SymbolName + QStringLiteral(":") + QStringLiteral("\r\n") +
                           QStringLiteral("第") + QString::number(i + 1) +
                           QStringLiteral("行发现错误:") + CompiledLines.at(i);
                box.icon = MessageIcon::Warning;
                ShowMessage(box);
                return LastRunResult = i;
            }
            continue;
        }

        const QString& name = p.name;
        const QString& right = p.right;
        double value = 0;
        if (name.isEmpty()) {
            if (GetNumber(right, value)) {
                QString attributes = p.attributes;
                AddDefaultColour(attributes, colour);
                DrawList.append(QStringLiteral("syline=") + right + QStringLiteral("::") +
                                attributes);
            }
            continue;
        }
        if (Tbian* source = FindSeries(right)) {
            const int sourceCount = source->Count;
            const int sourceHigh = source->HighWater;
            Tbian* target = ResultSeries(name, sourceCount);
            if (target != source) {
                const int m = std::max(sourceHigh, target->HighWater);
                std::memmove(target->Values, source->Values, sizeof(double) * m);
                target->Touch(m);
            }
        } else if (GetNumber(right, value)) {
            auto it = constantIndex_.constFind(right);
            const bool literal =
                formula::ParseNumber(right, value) && it == constantIndex_.constEnd();
            if (literal)
                AddConstant(name, right);
            else if (it != constantIndex_.constEnd())
                AddConstant(name, it.value());
            else
                AddConstant(name, QString::number(value, 'f', 6));
        }
    }
    return LastRunResult = lineCount;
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
    QString key = TrimBlanks(text).toLower();
    const QString bound = ConstantText(key);
    if (!bound.isNull()) key = bound.toLower();
    for (const auto& [name, value] : kNames)
        if (key == QLatin1String(name)) return value;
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
