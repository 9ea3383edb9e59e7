#include "ui/main/NewsDetail.h"

#include <QEvent>
#include <QStyle>
#include <QVBoxLayout>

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
    HTMLViewer1->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HTMLViewer1);
    resize(557, 373);
}

void TFormNewsDetail::ShowItem(const QString& time, const QString& title,
                               const QString& description) {
    setWindowTitle(time + QStringLiteral("  ") + title);
    HTMLViewer1->setHtml(description);
    if (!isVisible()) {
        // Centred on the main window.
        if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
            setGeometry(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), owner->geometry()));
    }
    show();
    raise();
    activateWindow();
}

bool TFormNewsDetail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HTMLViewer1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        hide();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvane
