#pragma once
// A read-only HTML view for text that comes from outside (news items, the distribution's
// statement): nothing it names is loaded (no pictures, style sheets or files, local or
// remote, and no data: addresses either), nothing runs, and a clicked link opens in the
// desktop's browser only when it is an http or https address.

#include <QTextBrowser>

namespace corvane {

class TSafeHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TSafeHtmlView(QWidget* parent = nullptr);

    // Tables nested deeper than this are not laid out: the layout's work doubles with every
    // level, so a few dozen nested tables would hold the window for hours.
    static constexpr int kMaxTableDepth = 8;

    // The most table layout work a text may ask for: each cell counts once in an outermost
    // table, twice one level down, four times two levels down and so on. A plain table of
    // two thousand cells fits (about half a second to lay out); dozens of deeply nested
    // tables in one text (each within kMaxTableDepth) would hold the window for seconds.
    static constexpr qint64 kMaxTableWork = 2048;

    // Shows outside HTML: as HTML when its tables nest at most kMaxTableDepth deep and ask
    // for at most kMaxTableWork, otherwise as the plain text it holds.
    void ShowHtml(const QString& html);

    // Every resource of the document is answered here, never by the document's own loader
    // (which would read local files): a picture is a small placeholder, anything else is
    // empty. Neither a file nor the network is touched.
    QVariant loadResource(int type, const QUrl& name) override;

    // The picture that stands in for every image the text names.
    static const QImage& PlaceholderImage();
};

}  // namespace corvane
