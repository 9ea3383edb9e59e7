#pragma once
// The formula engine of one chart window: it holds the bar data (or shares another engine's),
// compiles a formula text into single-operation lines, runs those lines over all bars, keeps
// every computed series and constant by name and leaves a list of drawing commands.

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formula/Funclist.h"
#include "formula/SeriesList.h"

namespace corvane {

// One adjustable parameter met by INPUT during a run.
struct TInputSlot {
    QString Name;
    std::int32_t S = 0, E = 0, D = 0, V = 0;
};

// Data the host provides besides the bars. Items are 32-bit floats; DynaInfo and Finance are
// used from index 1 (1 to 64), the index record from 0 (8 items).
struct TDynaData {
    std::array<float, 65> Items{};
};
struct TIndexData {
    std::array<float, 8> Items{};
};

class TGS;

// One compiled line taken apart once, so that a run only computes.
struct TParsedLine {
    enum Kind { Skip, TooLong, TechTitle, DrawK, TechName, Call, Nothing, Binary, Value };
    Kind kind = Skip;
    bool output = false;
    QString name;
    QString right;
    QString attributes;
    QString function;  // the function, or the operator of a binary line
    QStringList args;
    TFormulaHandler handler = nullptr;
    TGS* engine = nullptr;
};

class TGS {
public:
    static constexpr int kInputSlots = 51;
    static constexpr int kMaxArguments = 20;
    static constexpr int kMaxRightSide = 1000;

    // With a template engine, the new engine uses the template's bar list itself and its
    // host data.
    explicit TGS(TGS* templateEngine = nullptr);
    ~TGS();
    TGS(const TGS&) = delete;
    TGS& operator=(const TGS&) = delete;

    // ---- Program ----

    // Compiles the text; on success with at least one line, replaces the program and runs it.
    // Returns the compiler's result.
    bool SetProgram(const QString& text);
    bool Compile(const QStringList& source, QStringList& output);
    bool CompileStatement(const QString& statement, QStringList& output, int line);
    bool CompileExpression(const QString& statement, const QString& attributes, int line,
                           QStringList& output);
    static int CountOperators(const QString& text);
    static QString GetPiece(const QString& text, const QString& delimiter, int k);
    static QString FindTemporary(const QString& expression, const QStringList& output);

    // ---- Bars ----

    void AddSeries(const QString& name, const double* values, int count);
    void AppendValue(const QString& name, bool append, double value);
    int BarCount() const;
    // Gives the series of this engine room for `capacity` values (never less than
    // kSeriesCapacity), for histories longer than a chart holds; an engine holds at most
    // capacity - 1 values per series and takes capacity - 2 in one AddSeries call. Only
    // while the engine has no series: returns false otherwise, or for a capacity above
    // kMaxSeriesCapacity.
    static constexpr int kMaxSeriesCapacity = 500002;
    bool SetSeriesCapacity(int capacity);
    // Drops the oldest count values of every bar series (a chart that runs for long keeps
    // its newest bars).
    void DropOldestBars(int count);

    // ---- Evaluation ----

    // Runs the compiled lines: the index of the line where the run stopped, the number of
    // lines when all ran, -1 without lines or bars.
    int Run();
    void ResetProgram();
    void ClearAll();
    Tbian* FindSeries(const QString& name);
    bool GetNumber(const QString& token, double& value);
    // The series a handler writes its result to, made when missing. With writesEveryBar the
    // handler promises to write every value below BarCount() unless it fails: a new series
    // then skips zeroing them (a failed handler's result is zeroed by the run).
    Tbian* ResultSeries(const QString& name, int count, bool writesEveryBar = false);
    bool EvalBinary(const QString& result, const QString& a, const QString& b, const QString& op);

    // ---- State ----

    TSeriesList& BarData() const { return *barData_; }
    TSeriesList& Variables() { return variables_; }
    const QStringList& Constants() const { return constants_; }
    // The value text of a constant, or a null text.
    QString ConstantText(const QString& name) const;

    QStringList DrawList;
    QString SourceText;
    QStringList CompiledLines;
    std::array<TInputSlot, kInputSlots> InputSlots;
    // Values by lower-case name that INPUT gives instead of the one written in the formula
    // (a parameter sweep runs one program with different inputs).
    QHash<QString, std::int32_t> InputValues;
    QString TechName;
    QString TechTitle;
    int DrawK = -1;
    QString ErrorText;
    QString SymbolName;
    QString SymbolCode;
    QString PeriodName;
    double PrevClose = kNoValue;
    // Result of the last Run (also the run that SetProgram starts).
    int LastRunResult = -1;

    // Host data; null when not attached. A new engine attaches all-zero data, as the chart
    // host does.
    std::shared_ptr<TDynaData> DynaInfo;
    std::shared_ptr<TDynaData> Finance;
    std::shared_ptr<TIndexData> IndexData;

    TFunclist Funclist;

    // A colour of the language: the 16 names, "COLOR" + six hexadecimal digits (BBGGRR), or
    // a name that a run bound with RGB; white for anything else.
    std::uint32_t ColorOf(const QString& text) const;

private:
    bool ProgramIsParsed() const;
    void ParseProgram();
    void RegisterFunctions();
    void AddConstant(const QString& name, const QString& value);
    void ClearConstants();
    void ClearVariables();
    void AddDefaultColour(QString& attributes, int& colourIndex);
    // One line of a run; false when the run stops there.
    bool RunLine(int line, int& colourIndex);
    bool RunCall(TParsedLine& parsed, int line);
    bool RunBinary(TParsedLine& parsed, int line);
    void RunValue(const TParsedLine& parsed, int& colourIndex);
    void NameUnnamed(TParsedLine& parsed, int line);
    Tbian* BuildDerived(const QString& name);

    // Argument helpers: a missing series or number sets ErrorText to the text + "未定义!".
    Tbian* NeedSeries(const QString& arg);
    bool NeedNumber(const QString& arg, double& value);
    bool NeedInt(const QString& arg, std::int64_t& value);

    // What a handler over one series works with: the series argument, its values, the
    // result's values (the result as long as the series), the bar count and the bound of
    // reads (the larger of the bar count and the series' count).
    struct SeriesCall {
        Tbian* X = nullptr;
        const double* x = nullptr;
        double* y = nullptr;
        int n = 0;
        int limit = 0;
    };
    // The series argument (a missing one sets ErrorText as NeedSeries does) and the result.
    bool OpenSeriesCall(const QString& result, const QString& seriesArg, SeriesCall& call,
                        bool writesEveryBar = false);
    // A whole number N from the second argument (read first), then the series of the first.
    bool OpenWindowCall(const QString& result, const QStringList& args, std::int64_t& N,
                        SeriesCall& call, bool writesEveryBar = false);

    // An operand that is a series or the same number at every bar.
    struct Operand {
        const double* values = nullptr;
        double number = 0;
        double at(int i) const { return values ? values[i] : number; }
    };
    bool TakeOperand(const QString& arg, Operand& operand);

public:
    // ---- Function handlers (one per family; the function name selects the member) ----
    bool FnAverage(const QString& result, const QString& function, const QStringList& args);
    bool FnSma(const QString& result, const QString& function, const QStringList& args);
    bool FnDma(const QString& result, const QString& function, const QStringList& args);
    bool FnExtreme(const QString& result, const QString& function, const QStringList& args);
    bool FnExtremeBars(const QString& result, const QString& function, const QStringList& args);
    bool FnRef(const QString& result, const QString& function, const QStringList& args);
    bool FnSum(const QString& result, const QString& function, const QStringList& args);
    bool FnSumBars(const QString& result, const QString& function, const QStringList& args);
    bool FnCount(const QString& result, const QString& function, const QStringList& args);
    bool FnFilter(const QString& result, const QString& function, const QStringList& args);
    bool FnBackSet(const QString& result, const QString& function, const QStringList& args);
    bool FnBarsLastCount(const QString& result, const QString& function, const QStringList& args);
    bool FnBarsCount(const QString& result, const QString& function, const QStringList& args);
    bool FnBarsLast(const QString& result, const QString& function, const QStringList& args);
    bool FnExist(const QString& result, const QString& function, const QStringList& args);
    bool FnEvery(const QString& result, const QString& function, const QStringList& args);
    bool FnLast(const QString& result, const QString& function, const QStringList& args);
    bool FnNDay(const QString& result, const QString& function, const QStringList& args);
    bool FnUpDownNDay(const QString& result, const QString& function, const QStringList& args);
    bool FnDispersion(const QString& result, const QString& function, const QStringList& args);
    bool FnTwoOperand(const QString& result, const QString& function, const QStringList& args);
    bool FnIf(const QString& result, const QString& function, const QStringList& args);
    bool FnBetween(const QString& result, const QString& function, const QStringList& args);
    bool FnOneOperand(const QString& result, const QString& function, const QStringList& args);
    bool FnInput(const QString& result, const QString& function, const QStringList& args);
    bool FnConst(const QString& result, const QString& function, const QStringList& args);
    bool FnRefDate(const QString& result, const QString& function, const QStringList& args);
    bool FnRgb(const QString& result, const QString& function, const QStringList& args);
    bool FnHostData(const QString& result, const QString& function, const QStringList& args);
    bool FnDrawing(const QString& result, const QString& function, const QStringList& args);
    bool FnRange(const QString& result, const QString& function, const QStringList& args);
    bool FnUnsupported(const QString& result, const QString& function, const QStringList& args);

private:
    std::vector<TParsedLine> parsed_;
    QStringList parsedSource_;  // the compiled lines parsed_ was made from
    std::shared_ptr<TSeriesList> barData_;
    bool ownsBarData_ = true;
    TSeriesList variables_;
    // Results made by ResultSeries(..., true) during the running handler: values below the
    // bar count may still be an older program's until the handler has written them.
    std::vector<Tbian*> unwritten_;
    // Zeroes those results when their handler failed, and forgets them.
    void SettleUnwritten(bool handlerSucceeded);
    QStringList constants_;
    QHash<QString, QString> constantIndex_;
};

}  // namespace corvane
