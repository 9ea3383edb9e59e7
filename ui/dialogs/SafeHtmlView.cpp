#include "ui/dialogs/SafeHtmlView.h"

#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>

#include "core/Utils.h"

namespace corvane {

namespace {

// A document that is only read, never shown: it loads nothing either (a style sheet is read
// while the HTML is parsed).
class TProbeDocument : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl&) override {
        if (type == QTextDocument::ImageResource) return TSafeHtmlView::PlaceholderImage();
        return QByteArray("");
    }
};

// How deep the document's tables nest (0: no table).
int TableDepth(QTextFrame* frame, int depth = 0) {
    int deepest = depth;
    const int here = qobject_cast<QTextTable*>(frame) ? depth + 1 : depth;
    deepest = std::max(deepest, here);
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, TableDepth(child, here));
    return deepest;
}

}  // namespace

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

void TSafeHtmlView::ShowHtml(const QString& html) {
    // Parsing alone is quick; only the layout of nested tables is not.
    TProbeDocument probe;
    probe.setHtml(html);
    if (TableDepth(probe.rootFrame()) > kMaxTableDepth)
        setPlainText(probe.toPlainText());
    else
        setHtml(html);
}

QVariant TSafeHtmlView::loadResource(int type, const QUrl&) {
    // The answer must not be a null value: for a null answer the document reads the address
    // itself (local files, data: addresses).
    if (type == QTextDocument::ImageResource) return PlaceholderImage();
    return QByteArray("");
}

}  // namespace corvane
