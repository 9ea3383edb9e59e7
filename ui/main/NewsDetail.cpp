/*
 * Shows one news item in its own top-level window: the caption is the time and title, and the body
 * is HTML in a TSafeHtmlView. ShowItem fills both. If the window is hidden, it then centres it on
 * the owner's window, keeps it on screen, and brings it to the front. A double click in the text
 * hides the window through an event filter on the viewer's viewport.
 */
#include "ui/main/NewsDetail.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/dialogs/SafeHtmlView.h"

namespace corvane {

TFormNewsDetail::TFormNewsDetail(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormNewsDetail"));
    setWindowTitle(QStringLiteral("News"));
    HTMLViewer1 = new TSafeHtmlView(this);
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    HTMLViewer1->setFrameShape(QFrame::NoFrame);
    QFont font = HTMLViewer1->font();
    font.setPointSize(10);
    HTMLViewer1->setFont(font);
    // A scroll area receives its mouse events on the viewport, not on the view itself, so the
    // filter has to watch the viewport.
    HTMLViewer1->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HTMLViewer1);
    resize(557, 373);
}

void TFormNewsDetail::ShowItem(const QString& time, const QString& title,
                               const QString& description) {
    setWindowTitle(time + QStringLiteral("  ") + title);
    HTMLViewer1->ShowHtml(description);
    // A window that is already visible keeps wherever the user moved it; only a hidden one is
    // placed again.
    if (!isVisible()) {
        // Centred on the main window.
        if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
            QRect rect =
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), owner->geometry());
            // Whole on the screen even when the main window is small or near an edge.
            if (const QScreen* screen = owner->screen()) {
                const QRect area = screen->availableGeometry();
                // The upper bound is the last left edge at which the whole width still fits, e.g.
                // area 0..1919 with width 557 gives 1362, so a left of 1500 becomes 1362 and -50
                // becomes 0. std::max keeps that bound from falling below the lower one when the
                // window is wider than the area, which std::clamp does not allow.
                rect.moveLeft(std::clamp(rect.left(), area.left(),
                                         std::max(area.left(), area.right() - rect.width())));
                rect.moveTop(std::clamp(rect.top(), area.top(),
                                        std::max(area.top(), area.bottom() - rect.height())));
            }
            setGeometry(rect);
        }
    }
    show();
    raise();
    activateWindow();
}

bool TFormNewsDetail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HTMLViewer1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        hide();
        // Returning true consumes the double click, so the viewer never handles it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvane
