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

// What laying out a document's tables costs: how deep they nest (0: no table) and the work,
// each cell weighted by the passes the layout makes over it (doubling with every level).
struct TTableCost {
    int depth = 0;
    qint64 work = 0;
};

// Adds the tables in frame (itself at nesting level depth) to cost. Stops looking once the
// text is known to be too costly, so neither the recursion nor the weights grow without end.
void AddTableCost(QTextFrame* frame, int depth, TTableCost& cost) {
    int here = depth;
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        here = depth + 1;
        cost.depth = std::max(cost.depth, here);
        if (here > TSafeHtmlView::kMaxTableDepth) return;
        cost.work += qint64(table->rows()) * table->columns() << (here - 1);
    }
    for (QTextFrame* child : frame->childFrames()) {
        if (cost.depth > TSafeHtmlView::kMaxTableDepth || cost.work > TSafeHtmlView::kMaxTableWork)
            return;
        AddTableCost(child, here, cost);
    }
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
    // Parsing alone is quick; only the layout of tables is not.
    TProbeDocument probe;
    probe.setHtml(html);
    TTableCost cost;
    AddTableCost(probe.rootFrame(), 0, cost);
    if (cost.depth > kMaxTableDepth || cost.work > kMaxTableWork)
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
