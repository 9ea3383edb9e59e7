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

#include "formula/DrawingModel.h"
#include "formula/Funclist.h"

namespace corvane {

// Every series has room for this many values, allocated with the series and never moved (an
// engine made for longer histories gives its series more, see TGS::SetSeriesCapacity).
constexpr int kSeriesCapacity = 20000;
// Drawing treats this value as "no value".
constexpr double kNoValue = -10000000.0;

// A named series of doubles. Index 0 is the oldest bar.
class Tbian {
public:
    explicit Tbian(const QString& name, int capacity = kSeriesCapacity);
    ~Tbian();
    Tbian(const Tbian&) = delete;
    Tbian& operator=(const Tbian&) = delete;

    QString Name;            // lower case
    std::int32_t Count = 0;  // number of valid values
    double* Values;          // Capacity values, zero when created
    std::int32_t Capacity = kSeriesCapacity;

    // Number of leading values that may differ from zero (every value from here on is still
    // the zero of creation). Lets copies skip the untouched tail.
    std::int32_t HighWater = 0;
    void Touch(int count) {
        if (count > HighWater) HighWater = count > Capacity ? Capacity : count;
    }
};

// An ordered list of series, found by lower-case name; owns its series.
class TSeriesList {
public:
    Tbian* Find(const QString& lowerName) const;
    Tbian* Add(const QString& lowerName);
    int Count() const { return static_cast<int>(items_.size()); }
    Tbian* At(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
    void Clear();
    // Drops every series like Clear, but keeps their storage for the series added next (a
    // program set again makes much the same series again).
    void Recycle();
    // Room of the series added from now on.
    int Capacity() const { return capacity_; }
    void SetCapacity(int capacity) { capacity_ = capacity; }

private:
    int capacity_ = kSeriesCapacity;
    std::vector<std::unique_ptr<Tbian>> items_;
    std::vector<std::unique_ptr<Tbian>> spare_;  // storage kept by Recycle
    QHash<QString, int> index_;
};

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

// Where a pane's plot lies inside the chart (pixels, right and bottom one past the plot).
struct TPlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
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
    Tbian* ResultSeries(const QString& name, int count);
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

    // ---- Display (used by the pane painter; colours are 0x00BBGGRR) ----

    void SetFrameOptions(bool title, bool dateAxis, bool rightAxis, bool leftAxis) {
        ShowTitle = title;
        ShowDateAxis = dateAxis;
        ShowRightAxis = rightAxis;
        ShowLeftAxis = leftAxis;
    }
    bool ShowTitle = true;
    bool ShowLeftAxis = true;
    bool ShowRightAxis = false;
    bool ShowDateAxis = false;
    bool TimeShare = true;
    bool MainWindow = false;
    int BarStyle = 0;  // 0 candles, 1 open-high-low-close bars
    bool Bars3D = true;
    std::uint32_t FrameColor = 0x000080;
    bool TitleHighlight = false;
    bool RangeWithPrevClose = true;
    bool FitAllBars = false;
    bool ShowCrosshair = false;
    bool LightPanels = false;
    int PeriodType = 11;  // 5 one hour, 6 four hours, 7 day, 8 week, 9 month, others minutes
    bool ShowTools = true;
    // Decimals of the product's prices in a window that shows prices (axis, legend, last
    // price, cursor and drawing labels); -1 when unknown (the axis step decides).
    int Digits = -1;
    bool IsCurrent = false;  // the pane last clicked in its chart
    int OriginX = 0;         // this pane's top-left inside its chart
    int OriginY = 0;

    // Outputs of the last paint.
    TPlotRect PlotRect;
    double BarWidthOut = 0;
    int FirstBarOut = 0;
    int CursorBar = 0;
    double CursorValue = kNoValue;
    double VisibleMax = 0;
    double VisibleMin = 0;

    // The user's drawing objects of the product, in the order they were placed; the chart
    // control hands them over.
    std::vector<XXLine> Drawings;
    void ClearDrawings() { Drawings.clear(); }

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
    Tbian* BuildDerived(const QString& name);

    // Argument helpers: a missing series or number sets ErrorText to the text + "未定义!".
    Tbian* NeedSeries(const QString& arg);
    bool NeedNumber(const QString& arg, double& value);
    bool NeedInt(const QString& arg, std::int64_t& value);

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
    QStringList constants_;
    QHash<QString, QString> constantIndex_;
};

}  // namespace corvane
