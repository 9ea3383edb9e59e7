#include "ui/dialogs/SafeHtmlView.h"

#include <QImage>
#include <QPainter>
#include <QTextDocument>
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

const QImage& TSafeHtmlView::PlaceholderImage() {
    // A small grey frame: the place of a picture that is not shown.
    static const QImage image = [] {
        QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(0xF0, 0xF0, 0xF0));
        QPainter painter(&picture);
        painter.setPen(QColor(0xA0, 0xA0, 0xA0));
        painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
        return picture;
    }();
    return image;
}

QVariant TSafeHtmlView::loadResource(int type, const QUrl&) {
    // The answer must not be a null value: for a null answer the document reads the address
    // itself (local files, data: addresses).
    if (type == QTextDocument::ImageResource) return PlaceholderImage();
    return QByteArray("");
}

}  // namespace corvane
