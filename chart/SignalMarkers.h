#pragma once
// The trades of a signal test drawn over a chart's price pane: an arrow at each entry fill
// (up for long, down for short, below or above the price), a cross at each exit fill and a
// thin line from entry to exit, green for a trade that made money and red for one that lost.
// Trades are kept in bar time and price, so they keep their place when bars roll off or the
// view scrolls; they belong to the product and period they were tested on.

#include <QPainter>
#include <QString>

#include <vector>

#include "formula/SignalTester.h"

namespace corvane {

class TGS;
struct TPaneLayout;

class TSignalMarkers {
public:
    struct Mark {
        double entryTime = 0, exitTime = 0;  // date * 10000 + time of the fill bars
        double entryPrice = 0, exitPrice = 0;
        bool isLong = true;
        bool open = false;
        double profit = 0;
    };

    // Takes the trades of a test over the bars (which have "date" and maybe "time").
    void Set(const BarTable& bars, const BacktestResult& result, const QString& symbol, int period);
    void Clear();
    bool Empty() const { return marks_.empty(); }
    const std::vector<Mark>& Marks() const { return marks_; }
    const QString& Symbol() const { return symbol_; }
    int Period() const { return period_; }
    // The indicator whose test made the marks.
    const QString& Indicator() const { return indicator_; }
    void SetIndicator(const QString& name) { indicator_ = name; }

    // The bar of the price engine at a bar time, -1 when it has none.
    static int BarOfTime(TGS& price, double barTime);
    static double TimeOfBar(const BarTable& bars, int bar);

    // Draws the marks whose bars the price engine holds, laid out as the pane's last paint.
    void Paint(QPainter& painter, TGS& price, const TPaneLayout& layout) const;

private:
    std::vector<Mark> marks_;
    QString symbol_;
    QString indicator_;
    int period_ = 0;
};

}  // namespace corvane
