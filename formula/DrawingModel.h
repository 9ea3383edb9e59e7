#pragma once
// The user's drawing objects (trend lines, arcs, level lines, time lines, Gann and
// speed-resistance fans, text) as the program keeps them: a kind, the pen and text, and up to
// three anchors in time and price. Anchors in time keep an object on the same moments of the
// market whatever period, zoom or scroll the chart shows; the pane painter and the live
// preview turn them into screen points through one geometry (DrawingGeometry.h).

#include <QString>

#include <array>
#include <cstdint>

namespace corvane {

enum class TDrawingKind : std::int32_t {
    None = 0,
    TrendLine = 2,
    Arc = 7,
    GoldenSection = 10,
    Percentage = 11,
    FibonacciTime = 17,
    SpeedResistance = 19,
    GannAngles = 20,
    Text = 24,
};

// Every kind a drawing can have, in the order of their numbers.
constexpr std::array<TDrawingKind, 8> kDrawingKinds = {
    TDrawingKind::TrendLine,  TDrawingKind::Arc,           TDrawingKind::GoldenSection,
    TDrawingKind::Percentage, TDrawingKind::FibonacciTime, TDrawingKind::SpeedResistance,
    TDrawingKind::GannAngles, TDrawingKind::Text};

// The kind of a number, None for a number that names no kind.
constexpr TDrawingKind DrawingKindOf(int number) {
    for (TDrawingKind k : kDrawingKinds)
        if (static_cast<int>(k) == number) return k;
    return TDrawingKind::None;
}

// A point of a drawing: the start of a bar (Unix seconds, UTC as the bars carry it) and a
// price.
struct TDrawingAnchor {
    std::int64_t time = 0;
    double price = 0;
    bool operator==(const TDrawingAnchor&) const = default;
};

// A drawing object that the user placed on a chart's price pane; the engine of the pane
// draws the list it is given after everything else.
struct XXLine {
    TDrawingKind kind = TDrawingKind::None;
    QString name;
    std::uint32_t colour = 0xFFFFFF;  // 0x00BBGGRR
    std::int32_t pointCount = 0;
    std::uint8_t penStyle = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    std::int32_t penWidth = 1;
    std::int32_t fontSize = 9;  // text objects: points
    QString text;               // text objects
    std::array<TDrawingAnchor, 3> anchor{};
    bool operator==(const XXLine&) const = default;
};

}  // namespace corvane
