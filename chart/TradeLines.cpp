/*
 * Draws the price lines of positions, orders and alerts over a chart's price plot and lets the
 * user drag draggable lines to a new price. The object filters the chart's mouse, key and
 * context-menu events and paints through the chart's LinesOverlay hook. A press on a nearby
 * draggable line starts a drag, and each move rounds the price to the chart's digits. A release
 * emits LineMoved unless the rounded price is unchanged. Escape, a context menu or a double click
 * ends a drag without emitting. dragging_, dropping_, dragLine_ and dragPrice_ are shared between
 * the filter and Paint, which draws the dragged line at its new price.
 */
#include "chart/TradeLines.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "chart/GP.h"
#include "formula/PanePainter.h"

namespace corvane {

namespace {

// Section under which the chart's Texts looks up this object's labels.
const QString kSection = QStringLiteral("TTradeLines");

// The colour is packed with red in the lowest byte, so 0x0000FF gives pure red.
QColor LineColour(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

}  // namespace

// Parented to the chart, so the chart deletes it.
TTradeLines::TTradeLines(TGP* chart) : QObject(chart), chart_(chart) {
    chart->installEventFilter(this);
    // The guarded pointer makes the hook a no-op once this object is deleted.
    chart->LinesOverlay = [self = QPointer<TTradeLines>(this)](QPainter& painter,
                                                               const TPaneLayout& layout) {
        if (self) self->Paint(painter, layout);
    };
    QMenu* menu = chart->PopupMenu();
    showAction_ = new QAction(this);
    showAction_->setObjectName(QStringLiteral("mnuTradeLines"));
    showAction_->setCheckable(true);
    showAction_->setChecked(shown_);
    alertAction_ = new QAction(this);
    alertAction_->setObjectName(QStringLiteral("mnuPriceAlert"));
    // Without a popup menu the actions exist but cannot be reached.
    if (menu) {
        menu->addSeparator();
        menu->addAction(showAction_);
        menu->addAction(alertAction_);
    }
    connect(showAction_, &QAction::triggered, this, [this](bool on) {
        SetShown(on);
        Q_EMIT ShownChanged(on);
    });
    // menuPrice_ was set by the context-menu event that opened the menu.
    connect(alertAction_, &QAction::triggered, this, [this] { Q_EMIT AlertRequested(menuPrice_); });
    Retranslate();
}

// The chart owns this object and its members are gone when this runs: nothing of the chart is
// touched here. The overlay holds a guarded pointer to this object and does nothing after it.
TTradeLines::~TTradeLines() = default;

void TTradeLines::Retranslate() {
    if (!chart_) return;
    showAction_->setText(
        chart_->Texts(kSection, QStringLiteral("mnuTradeLines"), QStringLiteral("显示持仓和挂单")));
    alertAction_->setText(
        chart_->Texts(kSection, QStringLiteral("mnuPriceAlert"), QStringLiteral("价格提醒…")));
}

void TTradeLines::SetLines(std::vector<TChartLine> lines) {
    // An equal list changes nothing and skips the repaint.
    if (lines == lines_) return;
    lines_ = std::move(lines);
    // A line that went away while it was dragged (its order was filled or closed) stops
    // the drag.
    if (dragging_) {
        bool found = false;
        for (const TChartLine& l : lines_)
            if (l.kind == dragLine_.kind && l.id == dragLine_.id) found = l.draggable;
        if (!found) dragging_ = false;
    }
    if (chart_) chart_->update();
}

void TTradeLines::SetShown(bool on) {
    shown_ = on;
    showAction_->setChecked(on);
    // Hiding ends a drag of any line except an alert line.
    if (!on && dragging_ && dragLine_.kind != TChartLine::Alert) dragging_ = false;
    if (chart_) chart_->update();
}

// Returns the index of the nearest visible line within the pick distance, or -1. Ties go to the
// earlier line, since only a strictly smaller distance replaces the best.
int TTradeLines::LineAt(const QPoint& at, bool draggableOnly) const {
    if (!chart_) return -1;
    const QRect plot = chart_->PricePlotRect();
    if (plot.isEmpty() || at.x() < plot.left() || at.x() > plot.right()) return -1;
    int best = -1;
    // The extra half pixel lets a line exactly kPickDistance away still count.
    double bestDistance = kPickDistance + 0.5;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const TChartLine& l = lines_[i];
        if (!Visible(l) || (draggableOnly && !l.draggable)) continue;
        const double y = chart_->YOfPrice(l.price);
        if (std::isnan(y) || y < plot.top() || y > plot.bottom()) continue;
        const double d = std::abs(y - at.y());
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

QString TTradeLines::DragText() const {
    const int digits = chart_ ? chart_->Digits() : 4;
    const double unit = std::pow(10.0, -digits);
    const long long points = std::llround((dragPrice_ - dragLine_.price) / unit);
    return QStringLiteral("%1 (%2%3)")
        .arg(QString::number(dragPrice_, 'f', digits), points > 0 ? QStringLiteral("+") : QString())
        .arg(points);
}

void TTradeLines::CancelDrag() {
    if (!dragging_) return;
    dragging_ = false;
    if (chart_) chart_->update();
}

void TTradeLines::FinishDrag() {
    dragging_ = false;
    const TChartLine line = dragLine_;
    const double price = dragPrice_;
    const int digits = chart_ ? chart_->Digits() : 4;
    // Prices are compared at the chart's digits: with 2 digits, 1.504 and 1.501 both round to 150,
    // so nothing is emitted.
    if (std::llround(price * std::pow(10.0, digits)) ==
        std::llround(line.price * std::pow(10.0, digits))) {
        if (chart_) chart_->update();
        return;
    }
    // The line stays where it was dropped while the handler asks and sends; the handler may
    // run the event loop, and this object may be gone when it returns.
    dropping_ = true;
    if (chart_) chart_->update();
    QPointer<TTradeLines> self(this);
    Q_EMIT LineMoved(line, price);
    // If the handler deleted this object, no member may be touched.
    if (!self) return;
    dropping_ = false;
    if (chart_) chart_->update();
}

bool TTradeLines::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the event, so the chart does not handle it as well.
    if (watched != chart_ || !chart_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Presses are ignored while a drop is pending and while DrawingKind() is non-zero.
            if (e->button() != Qt::LeftButton || dropping_ || chart_->DrawingKind() != 0)
                return false;
            const int i = LineAt(e->position().toPoint(), true);
            if (i < 0) return false;
            dragLine_ = lines_[static_cast<std::size_t>(i)];
            dragPrice_ = dragLine_.price;
            dragging_ = true;
            // Focus makes Escape reach the chart as a KeyPress this filter sees.
            chart_->setFocus(Qt::MouseFocusReason);
            chart_->update();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!dragging_) {
                const bool over = LineAt(e->position().toPoint(), true) >= 0;
                if (over)
                    chart_->setCursor(Qt::SizeVerCursor);
                else if (chart_->cursor().shape() == Qt::SizeVerCursor)
                    chart_->unsetCursor();
                return false;
            }
            const QRect plot = chart_->PricePlotRect();
            // Clamping keeps the dragged price inside the visible plot. With 2 digits, 1.23456
            // rounds to 1.23.
            const double y = std::clamp<double>(e->position().y(), plot.top(), plot.bottom());
            const int digits = chart_->Digits();
            const double scale = std::pow(10.0, digits);
            dragPrice_ = std::round(chart_->PriceAtY(y) * scale) / scale;
            chart_->update();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!dragging_ || e->button() != Qt::LeftButton) return false;
            FinishDrag();
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            // A double click ends any drag without emitting LineMoved.
            dragging_ = false;
            const int i = LineAt(e->position().toPoint(), false);
            // Only a position's line answers a double-click; elsewhere the chart's own
            // double-click stays.
            if (i < 0 || lines_[static_cast<std::size_t>(i)].kind != TChartLine::Position)
                return false;
            const TChartLine line = lines_[static_cast<std::size_t>(i)];
            Q_EMIT LineDoubleClicked(line);
            return true;
        }
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            if (!dragging_ || e->key() != Qt::Key_Escape) return false;
            CancelDrag();
            return true;
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            if (dragging_) CancelDrag();
            menuPrice_ = chart_->PriceAtY(e->pos().y());
            const int digits = chart_->Digits();
            const double scale = std::pow(10.0, digits);
            menuPrice_ = std::round(menuPrice_ * scale) / scale;
            // The alert action is enabled only for a right click inside the price plot.
            alertAction_->setEnabled(!chart_->PricePlotRect().isEmpty() &&
                                     chart_->PricePlotRect().contains(e->pos()));
            // Returning false lets the chart show its popup menu.
            return false;
        }
        default:
            return false;
    }
}

void TTradeLines::Paint(QPainter& painter, const TPaneLayout&) {
    if (!chart_) return;
    const QRect plot = chart_->PricePlotRect();
    if (plot.isEmpty()) return;
    const int digits = chart_->Digits();
    painter.save();
    // The clip runs to the chart's right edge so the price tags drawn right of the plot stay
    // visible.
    painter.setClipRect(QRect(plot.topLeft(), QPoint(chart_->width() - 1, plot.bottom())));
    const QFontMetrics fm(painter.font());
    auto draw = [&](const TChartLine& l, double price, const QString& extra) {
        const double y = chart_->YOfPrice(price);
        if (std::isnan(y) || y < plot.top() || y > plot.bottom()) return;
        const QColor colour = LineColour(l.colour);
        QPen pen(colour);
        // An explicitly dashed line is dashed. Otherwise positions are solid and other lines
        // dash-dotted.
        pen.setStyle(l.dashed ? Qt::DashLine
                              : (l.kind == TChartLine::Position ? Qt::SolidLine : Qt::DashDotLine));
        painter.setPen(pen);
        const int row = int(std::lround(y));
        painter.drawLine(plot.left(), row, plot.right(), row);
        const QString text = extra.isEmpty() ? l.label : l.label + QStringLiteral("  ") + extra;
        // A dark plate under the label keeps it readable over candles and indicator lines.
        const int top = row - 3 - fm.ascent() - 1;
        painter.fillRect(QRect(plot.left() + 2, top, fm.horizontalAdvance(text) + 4, row - top),
                         QColor(0, 0, 0, 200));
        painter.drawText(plot.left() + 4, row - 3, text);
        // The price on the axis, on the line's colour.
        const QString tag = QString::number(price, 'f', digits);
        const QRect box(plot.right() + 1, row - fm.height() / 2, fm.horizontalAdvance(tag) + 6,
                        fm.height());
        painter.fillRect(box, colour);
        // Dark text on light colours and white on dark keeps the tag readable.
        painter.setPen(colour.lightness() > 128 ? Qt::black : Qt::white);
        painter.drawText(box, Qt::AlignCenter, tag);
    };
    // The line being dragged is left out here and drawn once below, at its new price with the drag
    // text.
    for (const TChartLine& l : lines_)
        if (Visible(l) && !IsDragged(l)) draw(l, l.price, QString());
    if (dragging_ || dropping_) draw(dragLine_, dragPrice_, DragText());
    painter.restore();
}

}  // namespace corvane
