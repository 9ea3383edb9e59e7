// The chart control's input: hit tests, mouse, wheel and keyboard, and the drawing tools
// (placing, selecting and removing the user's drawing objects).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "chart/DrawingStore.h"
#include "chart/GP.h"
#include "core/Log.h"
#include "formula/AddStr.h"
#include "formula/GS.h"

namespace corvane {

// ---- Hit test and mouse ----

TWeiStyle TGP::HitTest(const QPoint& at, int& pane) const {
    pane = -1;
    const int w = width();
    if (at.y() >= height() - kTabHeight && at.x() >= kAxisWidth) return wsTab;
    const int n = static_cast<int>(heights_.size());
    if (n <= 1) {
        if (at.y() >= 0 && at.y() < AvailableHeight() && at.x() >= 0 && at.x() < w) {
            pane = 0;
            return wsGS1;
        }
        return wsNone;
    }
    int top = 0;
    for (int i = 0; i < n; ++i) {
        const int h = heights_[static_cast<std::size_t>(i)];
        if (at.y() >= top + 1 && at.y() < top + h - 1 && at.x() >= 0 && at.x() < w - kAxisWidth) {
            pane = i;
            return static_cast<TWeiStyle>(wsGS1 + i);
        }
        top += h;
    }
    top = 0;
    for (int i = 0; i + 1 < n; ++i) {
        top += heights_[static_cast<std::size_t>(i)];
        if (std::abs(at.y() - top) <= 1 && at.x() >= 0 && at.x() < w - kAxisWidth) {
            pane = i;  // the pane above the border
            return wsKSize;
        }
    }
    return wsNone;
}

void TGP::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    press_ = event->position().toPoint();
    int pane = -1;
    weiStyle_ = HitTest(press_, pane);
    hitPane_ = pane;
    if (event->button() != Qt::LeftButton) return;
    // A drawing tool takes its first point from a press in the price pane only; elsewhere
    // the tool stays pending.
    if (drawingKind_ != 0 && pane == 0 && weiStyle_ == wsGS1 && !timeSharing_ &&
        cache_[0].layout.ranged) {
        if (drawCount_ == 0) {
            const QPoint p = ClampToPricePlot(press_);
            drawX_ = {p.x(), p.x(), 0};
            drawY_ = {float(p.y()), float(p.y()), 0.0f};
            drawCount_ = 1;
        }
        return;
    }
    if (weiStyle_ == wsKSize) {
        dragBorder_ = pane;
        return;
    }
    dragBorder_ = -1;
    // A click on a drawing object selects it (a click elsewhere drops the selection); the
    // drag that may follow still scrolls.
    if (pane == 0 && drawingKind_ == 0) SelectDrawingAt(press_);
    if (pane >= 0) {
        currentPane_ = pane;
        for (int i = 0; i < kMaxPanes; ++i)
            views_[static_cast<std::size_t>(i)].IsCurrent = i == pane;
        update();
    }
}

void TGP::mouseReleaseEvent(QMouseEvent* event) {
    press_ = {-1, -1};
    dragBorder_ = -1;
    if (drawingKind_ != 0 && drawCount_ >= 1 && event->button() == Qt::LeftButton) {
        const QPoint p = ClampToPricePlot(event->position().toPoint());
        drawX_[1] = p.x();
        drawY_[1] = float(p.y());
        FinishDrawing();
    }
}

void TGP::mouseMoveEvent(QMouseEvent* event) {
    // The cross-hair follows the mouse as soon as it is over the chart, focus or not.
    const QPoint at = event->position().toPoint();
    if (drawingKind_ != 0 && drawCount_ >= 1) {
        // The second point follows the mouse; the preview is drawn over the cached panes.
        const QPoint p = ClampToPricePlot(at);
        drawX_[1] = p.x();
        drawY_[1] = float(p.y());
        update();
        return;
    }
    if (event->buttons() & Qt::LeftButton && press_.x() >= 0) {
        if (dragBorder_ >= 0 && dragBorder_ + 1 < static_cast<int>(heights_.size())) {
            const int delta = at.y() - press_.y();
            int& above = heights_[static_cast<std::size_t>(dragBorder_)];
            int& below = heights_[static_cast<std::size_t>(dragBorder_ + 1)];
            if (above + delta > 20 && below - delta > 20) {
                above += delta;
                below -= delta;
                press_ = at;
                Repaint();
            }
            return;
        }
        if (hitPane_ >= 0 && drawingKind_ == 0 && !timeSharing_) {
            leftBar_ = std::max(0, leftBar_ + (press_.x() - at.x()));
            press_ = at;
            cursor_ = at;
            Repaint();
        }
        return;
    }
    const QPoint before = cursor_;
    const bool keyboardBefore = keyboardCursor_;
    cursor_ = at;
    keyboardCursor_ = false;
    int pane = -1;
    weiStyle_ = HitTest(at, pane);
    hitPane_ = pane;
    setCursor(weiStyle_ == wsKSize ? Qt::SplitVCursor
              : drawingKind_ != 0  ? Qt::CrossCursor
                                   : Qt::ArrowCursor);
    if (showCursor_) {
        // Only the strips under the old and the new cross-hair are painted again.
        const QRegion dirty = CursorRegion(before, keyboardBefore) + CursorRegion(at, false);
        pending_ += dirty;
        update(dirty);
    }
}

void TGP::leaveEvent(QEvent*) {
    if (showCursor_ && !keyboardCursor_) {
        cursor_ = {-1, -1};
        update();
    }
}

void TGP::mouseDoubleClickEvent(QMouseEvent* event) {
    int pane = -1;
    const TWeiStyle style = HitTest(event->position().toPoint(), pane);
    if (pane == 0 && ShowHint) {
        cursor_ = event->position().toPoint();
        SetShowCursor(!showCursor_);
    }
    Q_EMIT ONGPDBClick(this, style);
}

// The wheel scrolls through the bars (away from the user: back in time), a tenth of the view
// a notch; with Ctrl it zooms.
void TGP::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    event->accept();
    if (dy == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        wheelRest_ = 0;
        if (dy > 0)
            ZoomIn();
        else
            ZoomOut();
    } else if (!timeSharing_) {
        wheelRest_ += dy;
        const int notches = wheelRest_ / 120;
        wheelRest_ %= 120;
        if (notches != 0) {
            leftBar_ = std::max(0, leftBar_ - notches * std::max(1, visible_ / 10));
            Repaint();
        }
    }
    if (dy > 0)
        Q_EMIT ONMouseWheelUp();
    else
        Q_EMIT ONMouseWheelDown();
}

void TGP::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() & Qt::AltModifier && key >= Qt::Key_0 && key <= Qt::Key_9) {
        SetTechWindows(key == Qt::Key_0 ? 10 : key - Qt::Key_0);
        return;
    }
    switch (key) {
        case Qt::Key_Escape:
            if (drawingKind_ != 0) {
                CancelDrawing();
                return;
            }
            break;
        case Qt::Key_F5:
            SetTimeSharing(!timeSharing_);
            return;
        case Qt::Key_Delete:
            if (DeleteSelectedDrawing()) return;
            break;
        case Qt::Key_Up:
            ZoomIn();
            return;
        case Qt::Key_Down:
            ZoomOut();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            if (!ShowHint || timeSharing_) break;
            const int count = engines_[0]->BarCount();
            if (count == 0) return;
            if (!keyboardCursor_) {
                // Start from the bar under the mouse, or the newest visible bar.
                keyBar_ = cursor_.x() >= 0
                              ? TPanePainter::CursorBarAt(*engines_[0], views_[0], cache_[0].layout,
                                                          0, cursor_.x())
                              : std::min(count, leftBar_ + visible_) - 1;
            }
            keyboardCursor_ = true;
            if (!showCursor_) SetShowCursor(true);
            keyboardCursor_ = true;
            const int last = std::min(count, leftBar_ + visible_) - 1;
            if (key == Qt::Key_Left) {
                if (keyBar_ > 0) --keyBar_;
                if (keyBar_ < leftBar_) {
                    leftBar_ = std::max(0, leftBar_ - 1);
                    Invalidate();
                }
            } else {
                if (keyBar_ < count - 1) ++keyBar_;
                if (keyBar_ > last) {
                    ++leftBar_;
                    Invalidate();
                }
            }
            update();
            return;
        }
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

// ---- Drawing objects ----

void TGP::StartDrawing(int kind, std::uint32_t colour) {
    drawingKind_ = kind;
    drawingColour_ = colour == 0 ? LineColor : colour;
    drawCount_ = 0;
    drawX_ = {};
    drawY_ = {};
    setCursor(kind != 0 ? Qt::CrossCursor : Qt::ArrowCursor);
    // A tool chosen from a tool bar leaves the focus there; Esc must reach the chart.
    if (kind != 0) setFocus(Qt::OtherFocusReason);
    update();
    Q_EMIT DrawingStarted(kind, colour);
}

void TGP::CancelDrawing() {
    drawingKind_ = 0;
    drawCount_ = 0;
    setCursor(Qt::ArrowCursor);
    update();
}

QPoint TGP::DrawingPoint(int index) const {
    if (index < 0 || index > 2) return {};
    return {drawX_[static_cast<std::size_t>(index)], int(drawY_[static_cast<std::size_t>(index)])};
}

int TGP::BarAtX(int x) const {
    const TPaneLayout& l = cache_[0].layout;
    const double p = l.bw > 0 ? l.bw : 1;
    return int(std::trunc((x - l.left) / p)) + l.first;
}

double TGP::PriceAtY(double y) const {
    const TPaneLayout& l = cache_[0].layout;
    const int t = l.top, b = l.H - l.bottom;
    if (b <= t) return l.max;
    return l.max - (y - t) * (l.max - l.min) / (b - t);
}

double TGP::YOfPrice(double price) const {
    const TPaneLayout& l = cache_[0].layout;
    const int t = l.top, b = l.H - l.bottom;
    if (!l.ranged || b <= t || l.max <= l.min) return std::nan("");
    return t + (l.max - price) * (b - t) / (l.max - l.min);
}

QRect TGP::PricePlotRect() const {
    const TPaneLayout& l = cache_[0].layout;
    if (!l.ranged || timeSharing_) return {};
    return QRect(QPoint(l.left, l.top), QPoint(std::max(l.left, l.R), l.H - l.bottom));
}

// Points of a gesture stay inside the price pane's plot (the mouse is not held there).
QPoint TGP::ClampToPricePlot(const QPoint& at) const {
    const TPaneLayout& l = cache_[0].layout;
    return {std::clamp(at.x(), l.left, std::max(l.left, l.R)),
            std::clamp(at.y(), l.top, std::max(l.top, l.H - l.bottom))};
}

XXLine TGP::GestureObject() const {
    XXLine object;
    object.kind = DrawingKindOf(drawingKind_);
    object.colour = drawingColour_;
    object.pointCount = 0;
    object.penStyle = 0;
    object.penWidth = 1;
    // The bar under each point and the price of its row, as the last paint laid them out.
    const TBarClock clock = TBarClock::Of(*engines_[0]);
    for (std::size_t k = 0; k < 3; ++k)
        object.anchor[k] = {clock.TimeOf(BarAtX(drawX_[k])), PriceAtY(drawY_[k])};
    return object;
}

void TGP::FinishDrawing() {
    XXLine object = GestureObject();
    drawingKind_ = 0;
    drawCount_ = 0;
    setCursor(Qt::ArrowCursor);
    Repaint();
    if (object.kind == TDrawingKind::Text) {
        object.text = lastText_;
        object.fontSize = lastTextSize_ > 0 ? lastTextSize_ : object.fontSize;
        QPointer<TGP> self(this);
        TAddStr dialog(this, TextLookup);
        dialog.SetColour(object.colour);
        dialog.SetText(lastText_);
        dialog.SetFontSize(lastTextSize_ > 0 ? lastTextSize_ : 8);
        const bool ok = dialog.exec() == QDialog::Accepted;
        if (!self) return;  // the chart went away while the window was open
        if (ok) {
            object.colour = dialog.Colour();
            object.text = lastText_ = dialog.Text().left(TDrawingStore::kMaxText);
            object.fontSize = lastTextSize_ = std::clamp(dialog.FontSize(), 1, 200);
        }
    }
    if (object.kind == TDrawingKind::None || engines_[0]->BarCount() == 0) return;
    if (!DrawingStore().Add(DrawingSymbol(), object))
        WriteLog(QStringLiteral("A drawing of \"%1\" was not kept (no product, or already %2 "
                                "drawings of it)")
                     .arg(DrawingSymbol())
                     .arg(TDrawingStore::kMaxPerProduct));
    Repaint();
}

// The live preview of the object being placed: the same object and geometry the pane painter
// draws once it is stored, without labels and with an arc's chord.
void TGP::DrawPreview(QPainter& q) {
    const TPaneLayout& l = cache_[0].layout;
    const TDrawingFrame f = TPanePainter::DrawingFrame(views_[0], l);
    if (!f.Valid()) return;
    const XXLine object = GestureObject();
    const TBarClock clock = TBarClock::Of(*engines_[0]);
    q.save();
    q.setClipping(false);
    // Inside the plot, as the pane painter draws the object once it is stored: not over the
    // title line or the axes.
    q.setClipRect(f.left, f.top, f.right - f.left, f.bottom - f.top + 1);
    PaintDrawing(q, object, LayOutDrawing(object, DrawingPoints(object, clock, f), f, true),
                 font());
    q.restore();
}

TDrawingStore& TGP::DrawingStore() const {
    return store_ ? *store_ : *ownStore_;
}

void TGP::SetDrawingStore(TDrawingStore* store) {
    disconnect(storeChanged_);
    store_ = store;
    storeChanged_ =
        connect(&DrawingStore(), &TDrawingStore::Changed, this, [this](const QString& symbol) {
            if (symbol.compare(DrawingSymbol().trimmed(), Qt::CaseInsensitive) == 0) SyncDrawings();
        });
    SyncDrawings();
}

QString TGP::DrawingSymbol() const {
    return symbolCode_.isEmpty() ? symbolName_ : symbolCode_;
}

void TGP::SyncDrawings() {
    const std::vector<XXLine>& list = DrawingStore().Drawings(DrawingSymbol());
    TPaneView& price = views_[0];
    if (price.Drawings == list) return;
    price.Drawings = list;
    selected_ = -1;  // the list changed (here or in another chart of the product)
    cache_[0].valid = false;
    update();
}

bool TGP::SelectDrawingAt(const QPoint& at) {
    const int before = selected_;
    selected_ = -1;
    const TGS& price = *engines_[0];
    const TPaneView& view = views_[0];
    const TDrawingFrame f = TPanePainter::DrawingFrame(view, cache_[0].layout);
    if (f.Valid() && !timeSharing_ && !heights_.empty() && at.y() < heights_[0]) {
        const TBarClock clock = TBarClock::Of(price);
        double best = 5;  // pixels: what counts as a click on an object
        // The newest object first, as it lies on top.
        for (int i = static_cast<int>(view.Drawings.size()) - 1; i >= 0; --i) {
            const XXLine& o = view.Drawings[static_cast<std::size_t>(i)];
            const double d =
                DrawingDistance(LayOutDrawing(o, DrawingPoints(o, clock, f), f, false), at, font());
            if (d < best) best = d, selected_ = i;
        }
    }
    if (selected_ != before) update();
    return selected_ >= 0;
}

bool TGP::DeleteSelectedDrawing() {
    if (selected_ < 0) return false;
    const int index = selected_;
    selected_ = -1;
    const bool removed = DrawingStore().Remove(DrawingSymbol(), index);
    SyncDrawings();
    update();
    return removed;
}

void TGP::DrawSelection(QPainter& q) {
    const TGS& price = *engines_[0];
    const TPaneView& view = views_[0];
    if (selected_ < 0 || selected_ >= static_cast<int>(view.Drawings.size())) return;
    const TDrawingFrame f = TPanePainter::DrawingFrame(view, cache_[0].layout);
    if (!f.Valid()) return;
    const XXLine& o = view.Drawings[static_cast<std::size_t>(selected_)];
    q.save();
    q.setClipping(false);
    q.setClipRect(0, 0, width(), heights_[0]);
    PaintHandles(q, o, DrawingPoints(o, TBarClock::Of(price), f), Color);
    q.restore();
}

void TGP::DeleteAllDrawings() {
    selected_ = -1;
    DrawingStore().Clear(DrawingSymbol());
    for (TPaneView& v : views_) v.ClearDrawings();
    SyncDrawings();
    Repaint();
}

}  // namespace corvane
