#pragma once
// How one chart pane shows its formula engine's output: the frame and axes, the bar style,
// the cross-hair, the user's drawing objects, and what the last paint laid out (plot
// rectangle, visible bars and values, the cursor's bar). The chart owns one per pane; the
// engine only computes. Colours are 0x00BBGGRR.

#include <QString>

#include <cstdint>
#include <vector>

#include "formula/DrawingModel.h"
#include "formula/SeriesList.h"

namespace corvane {

// Where a pane's plot lies inside the chart (pixels, right and bottom one past the plot).
struct TPlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct TPaneView {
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
    // The label of a retracement's first level (its 0%), in the screen's language.
    QString LevelBaseText = QStringLiteral("Base");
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
};

}  // namespace corvane
