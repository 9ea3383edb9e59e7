/*
 * Turns a formula program's text into parsed line records and runs them against bar data, filling
 * variables, constants and a draw list. SetProgram splits the text into lines and compiles them.
 * If that yields lines, it resets program state and runs them. Run parses the compiled lines again
 * only when the cached parse no longer matches them. It then executes the lines in order through
 * RunLine, which sends each one to the call, binary or value handler. An engine built from a
 * template shares that template's bar data and info objects, and one colour counter runs through
 * each run to pick default colours.
 */
#include "formula/GS.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include "core/MessageBoxes.h"
#include "formula/SeriesLoops.h"
#include "formula/TextTools.h"

namespace corvane {

using formula::TrimBlanks;

namespace {

// Rotation used by AddDefaultColour; its index wraps modulo 6, which matches the six entries here.
const char* const kDefaultColours[] = {"colorwhite", "coloryellow", "colormagenta",
                                       "colorgreen", "colorgray",   "colorblue"};

}  // namespace

// ---- Construction ----

TGS::TGS(TGS* templateEngine) {
    // A template engine shares the template's series list and data objects through the shared
    // pointers, so this engine does not own the bar data and sizes its variables to the template's
    // capacity.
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

// ---- Program ----

bool TGS::SetProgram(const QString& text) {
    // Empty text is rejected with a warning box and leaves the current program untouched.
    if (text.isEmpty()) {
        ErrorText = QStringLiteral("程序长度不能为空!");
        MessageRequest box;
        box.text = ErrorText;
        box.icon = MessageIcon::Warning;
        ShowMessage(box);
        return false;
    }
    // CRLF is tried before a lone CR or LF, so a Windows line break does not yield an extra empty
    // line.
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList source = text.split(kLineBreak);
    // A final line break does not start another line.
    if (!source.isEmpty() && source.last().isEmpty()) source.removeLast();
    QStringList compiled;
    const bool ok = Compile(source, compiled);
    // A compile that succeeds but yields no lines returns true without replacing or running the
    // current program.
    if (ok && !compiled.isEmpty()) {
        ResetProgram();
        SourceText = text;
        CompiledLines = compiled;
        Run();
    }
    return ok;
}

// ---- Lists ----

void TGS::ClearVariables() {
    variables_.Recycle();
}

// Unlike ClearAll, this keeps the bar data, recycles variables instead of clearing them, and drops
// the source, compiled lines and constants.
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
// ---- Run ----

void TGS::AddDefaultColour(QString& attributes, int& colourIndex) {
    // Any attribute text containing "color" counts as an explicit colour, so nothing is prepended
    // and the rotation does not advance. Example: index 5 with "linethick2" gives
    // "colorblue,linethick2", and the index wraps to 0.
    if (attributes.contains(QLatin1String("color"))) return;
    attributes = QLatin1String(kDefaultColours[colourIndex]) + u',' + attributes;
    colourIndex = (colourIndex + 1) % 6;
}

bool TGS::ProgramIsParsed() const {
    // The cache is valid only while the count matches and every compiled line is identical to the
    // text it was parsed from.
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
        // Blank lines and lines starting with '#', '*' or '{' are not executed.
        if (line.isEmpty() || line.at(0) == u'#' || line.at(0) == u'*' || line.at(0) == u'{') {
            p.kind = TParsedLine::Skip;
            continue;
        }
        int sepLength = 0;
        const int sep = formula::FindLeftSide(line, false, sepLength);
        // Only a one-character ':' separator marks an output line for the draw list; a separator
        // of any other length does not.
        p.output = sep >= 0 && sepLength == 1 && line.at(sep) == u':';
        p.name = sep >= 0 ? line.left(sep) : QString();
        QString right = sep >= 0 ? line.mid(sep + sepLength) : line;
        if (right.size() > kMaxRightSide) {
            p.kind = TParsedLine::TooLong;
            continue;
        }
        {
            // Attributes are the text after the first comma that lies beyond the last ')'.
            // Example: "ma(c,5),colorred,linethick2" gives attributes "colorred,linethick2" and
            // right side "ma(c,5)".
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
        // Directive names are checked after attributes are stripped, so p.right holds just the
        // directive's value.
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
        // A '(' before any ')' makes a call. Its arguments come from the text up to the first ')',
        // or up to the end if there is none. The split limit is one above kMaxArguments, and
        // RunCall rejects any count above kMaxArguments.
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
        // A ')' that comes before any '(' leaves the line with nothing to evaluate.
        if (open >= 0 || close >= 0) {
            p.kind = TParsedLine::Nothing;
            continue;
        }
        // Operators are tried in list order and the first match wins, so ">=" and "<=" are found
        // before '<', '>' and '='. Example: "a-b*c" matches '*' first and splits into "a-b" and
        // "c".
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
    // Returns -1 when there is no program or there are no bars. Otherwise it returns the index of
    // the first line that fails, or the line count when all lines succeed.
    if (CompiledLines.isEmpty() || n == 0) return LastRunResult = -1;
    if (!ProgramIsParsed()) ParseProgram();
    DrawList.clear();
    // Constants, the draw list and input slot names are rebuilt on every run.
    ClearConstants();
    for (TInputSlot& slot : InputSlots) slot.Name.clear();

    // The default colour rotation restarts at its first entry on each run.
    int colour = 0;
    const int lineCount = static_cast<int>(CompiledLines.size());
    for (int i = 0; i < lineCount; ++i)
        if (!RunLine(i, colour)) return LastRunResult = i;
    return LastRunResult = lineCount;
}

void TGS::NameUnnamed(TParsedLine& p, int i) {
    if (!p.name.isEmpty()) return;
    // The parsed name is lower case because parsed lines are lower-cased. Once the compiled
    // "@TT_3" line is parsed again, it yields the same "@tt_3".
    p.name = QStringLiteral("@tt_") + QString::number(i);
    CompiledLines[i] =
        QStringLiteral("@TT_") + QString::number(i) + QStringLiteral(":=") + CompiledLines.at(i);
    parsedSource_[i] = CompiledLines.at(i);
}

bool TGS::RunLine(int i, int& colour) {
    TParsedLine& p = parsed_[static_cast<std::size_t>(i)];
    switch (p.kind) {
        case TParsedLine::Skip:
            return true;
        case TParsedLine::TooLong:
            ErrorText = QStringLiteral("第") + QString::number(i + 1) +
                        QStringLiteral("行超过1000个字符,不能执行!");
            return false;
        case TParsedLine::TechTitle:
            TechTitle = p.right;
            return true;
        case TParsedLine::DrawK:
            // Any value other than "true" turns candle drawing off rather than leaving it unset.
            DrawK = p.right == u"true" ? 1 : 0;
            return true;
        case TParsedLine::TechName:
            TechName = p.right;
            return true;
        default:
            break;
    }
    // Output lines join the draw list before they are evaluated, so a failing line still leaves
    // its entry.
    if (p.output) {
        QString attributes = p.attributes;
        AddDefaultColour(attributes, colour);
        DrawList.append(QStringLiteral("syline=") + p.name + QStringLiteral("::") + attributes);
    }
    if (p.kind == TParsedLine::Call) return RunCall(p, i);
    if (p.kind == TParsedLine::Nothing) return true;  // a ")" before any "(": nothing to do
    if (p.kind == TParsedLine::Binary) return RunBinary(p, i);
    RunValue(p, colour);
    return true;
}

bool TGS::RunCall(TParsedLine& p, int i) {
    if (p.args.size() > kMaxArguments) {
        ErrorText = p.function + QStringLiteral(": 参数超过20个!");
        return false;
    }
    // An unnamed computation gets the name "@TT_" + line index, also in the compiled lines
    // (the cached form follows, so the program is not parsed again).
    NameUnnamed(p, i);
    if (!p.handler || !p.engine) {
        ErrorText = QStringLiteral("第") + QString::number(i + 1) + QStringLiteral("行 函数:") +
                    p.function + QStringLiteral(" 尚不支持!");
        return false;
    }
    // The handler is a member-function pointer invoked on the engine registered for this function
    // name. Its success flag is then handed to that engine's SettleUnwritten.
    const bool ok = (p.engine->*p.handler)(p.name, p.function, p.args);
    p.engine->SettleUnwritten(ok);
    return ok;
}

bool TGS::RunBinary(TParsedLine& p, int i) {
    NameUnnamed(p, i);
    const bool ok = EvalBinary(p.name, p.args.value(0), p.args.value(1), p.function);
    SettleUnwritten(ok);
    if (ok) return true;
    // The message names the symbol, the one-based line number and the compiled line text, and is
    // shown only for binary failures.
    MessageRequest box;
    box.text = SymbolName + QStringLiteral(":") + QStringLiteral("\r\n") + QStringLiteral("第") +
               QString::number(i + 1) + QStringLiteral("行发现错误:") + CompiledLines.at(i);
    box.icon = MessageIcon::Warning;
    ShowMessage(box);
    return false;
}

void TGS::RunValue(const TParsedLine& p, int& colour) {
    const QString& name = p.name;
    const QString& right = p.right;
    double value = 0;
    // An unnamed value line draws only when its text is a number. Example: "50,colorred" becomes
    // "syline=50::colorred".
    if (name.isEmpty()) {
        if (GetNumber(right, value)) {
            QString attributes = p.attributes;
            AddDefaultColour(attributes, colour);
            DrawList.append(QStringLiteral("syline=") + right + QStringLiteral("::") + attributes);
        }
        return;
    }
    // Copying up to the larger high-water mark also covers slots the target had filled beyond the
    // source's mark.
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
        // A numeric literal that is not already a constant name keeps its own text. An existing
        // constant's stored text is reused, and any other number is stored with six decimals.
        const bool literal = formula::ParseNumber(right, value) && it == constantIndex_.constEnd();
        if (literal)
            AddConstant(name, right);
        else if (it != constantIndex_.constEnd())
            AddConstant(name, it.value());
        else
            AddConstant(name, QString::number(value, 'f', 6));
    }
}

}  // namespace corvane
