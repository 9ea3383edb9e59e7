#pragma once
// The account's order lines over a chart's price pane: a line at each position's open price,
// its stop-loss and take-profit, each pending order's price, and the price alerts (dashed).
// The chart knows nothing of accounts: the main window hands it the lines of the chart's
// product and answers the gestures. A draggable line is moved with the left button; while it
// moves it shows the new price and its distance in points from where it was; the release
// reports the new price (LineMoved) and the line stays there until the handler returns, then
// shows what the lines say again. Esc during a drag puts the line back and reports nothing. A
// double-click on a position's line reports it (LineDoubleClicked).

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class QAction;
class QPainter;

namespace corvane {

class TGP;
struct TPaneLayout;

struct TChartLine {
    enum Kind { Position, Stop, Limit, Pending, Alert };
    Kind kind = Position;
    QString id;  // the bill number, or the alert's key
    double price = 0;
    QString label;
    std::uint32_t colour = 0xFFFFFF;  // 0x00BBGGRR, as the chart's colours
    bool draggable = false;
    bool dashed = false;

    bool operator==(const TChartLine&) const = default;
};

class TTradeLines : public QObject {
    Q_OBJECT
public:
    // Pixels between the mouse and a line that still pick it.
    static constexpr int kPickDistance = 4;

    // Attaches itself to the chart (its child; it paints through the chart's LinesOverlay and
    // takes the chart's mouse and key events that concern a line).
    explicit TTradeLines(TGP* chart);
    ~TTradeLines() override;

    // Replaces the lines; the chart repaints only when they changed.
    void SetLines(std::vector<TChartLine> lines);
    const std::vector<TChartLine>& Lines() const { return lines_; }
    // The order lines on or off (alerts always show); the pop-up item follows.
    void SetShown(bool on);
    bool Shown() const { return shown_; }

    // The line nearest to a point of the price pane within kPickDistance (-1 for none);
    // draggableOnly skips the others.
    int LineAt(const QPoint& at, bool draggableOnly) const;
    bool Dragging() const { return dragging_; }
    // The price the dragged line is at (its own price when nothing is dragged).
    double DragPrice() const { return dragPrice_; }
    // "price (+n)" of the dragged line: the new price and its distance in points.
    QString DragText() const;
    void CancelDrag();
    // The price at the row where the chart's pop-up was last opened.
    double MenuPrice() const { return menuPrice_; }

    // The pop-up items added to the chart's menu.
    QAction* ShowAction() const { return showAction_; }
    QAction* AlertAction() const { return alertAction_; }
    // Captions through the chart's TextLookup (section "TTradeLines").
    void Retranslate();

Q_SIGNALS:
    // A line was dropped at a new price (the handler confirms and sends).
    void LineMoved(const TChartLine& line, double price);
    // A position's line was double-clicked.
    void LineDoubleClicked(const TChartLine& line);
    // The user turned the order lines on or off in the pop-up.
    void ShownChanged(bool on);
    // "Price alert..." chosen in the pop-up: the price under the mouse.
    void AlertRequested(double price);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Paint(QPainter& painter, const TPaneLayout& layout);
    bool Visible(const TChartLine& line) const { return shown_ || line.kind == TChartLine::Alert; }
    void FinishDrag();
    bool IsDragged(const TChartLine& line) const {
        return (dragging_ || dropping_) && line.kind == dragLine_.kind && line.id == dragLine_.id;
    }

    QPointer<TGP> chart_;
    std::vector<TChartLine> lines_;
    bool shown_ = true;
    bool dragging_ = false;
    TChartLine dragLine_;  // the dragged line as it was (the lines may change meanwhile)
    double dragPrice_ = 0;
    bool dropping_ = false;  // the dropped line waits for its handler
    double menuPrice_ = 0;
    QAction* showAction_ = nullptr;
    QAction* alertAction_ = nullptr;
};

}  // namespace corvane
