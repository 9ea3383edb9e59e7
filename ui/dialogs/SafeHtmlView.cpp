#include "ui/dialogs/SafeHtmlView.h"

#include <QUrl>

#include "core/Utils.h"

namespace corvane {

TSafeHtmlView::TSafeHtmlView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // OpenWebPage opens web addresses only.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            OpenWebPage(url.toString());
    });
}

QVariant TSafeHtmlView::loadResource(int, const QUrl&) {
    ++refused_;
    return QVariant();
}

}  // namespace corvane
