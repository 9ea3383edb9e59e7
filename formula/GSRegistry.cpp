// The function registry of an engine: the names the language knows and the handler of each.

#include "formula/GS.h"

namespace corvane {

namespace {

// Names the engine resolves itself (bar series, host data and the line kinds).
const char* const kPlainNames[] = {
    "drawk",   "techname", "techtitle", "IndexA",  "IndexADV",     "IndexDEC", "IndexC",  "IndexH",
    "IndexL",  "IndexO",   "IndexV",    "capital", "totalcapital", "advance",  "decline", "h",
    "l",       "o",        "c",         "v",       "high",         "low",      "open",    "close",
    "vol",     "amount",   "year",      "month",   "day",          "week",     "hour",    "minute",
    "fromopen"};
// Pairs a language name with the member that computes it. Several names share one handler, which
// tells them apart by the function name it receives; for example, ma, ema, wma, xma, expma,
// forecast and slope all go to FnAverage.
struct Registration {
    // Every name in the handler table is written in lower case.
    const char* name;
    // A pointer to a TGS member. The plain names are registered with none.
    TFormulaHandler handler;
};
// The functions of the language and the handler that computes each.
const Registration kHandlers[] = {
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
}  // namespace

// Fills the function list of this engine. The names the engine resolves itself go in first, with
// no handler, then every function of the table with its handler. Each entry carries this engine,
// so the handler is tied to the engine whose list holds it.
void TGS::RegisterFunctions() {
    // A null handler registers the name with nothing to call. Mixed-case names such as IndexA are
    // passed exactly as written in the table.
    for (const char* name : kPlainNames) Funclist.AddFunction(QLatin1String(name), nullptr, this);
    for (const Registration& r : kHandlers)
        Funclist.AddFunction(QLatin1String(r.name), r.handler, this);
}

}  // namespace corvane
