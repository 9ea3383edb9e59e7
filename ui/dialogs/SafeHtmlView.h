#pragma once
// A read-only HTML view for text that comes from outside (news items, the distribution's
// statement): nothing it names is loaded (no pictures, style sheets or files, local or
// remote), nothing runs, and a clicked link opens in the desktop's browser only when it is
// an http or https address.

#include <QTextBrowser>

namespace corvane {

class TSafeHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TSafeHtmlView(QWidget* parent = nullptr);

    // Every resource of the document is refused.
    QVariant loadResource(int type, const QUrl& name) override;

    // Number of resources the shown text asked for (and did not get).
    int RefusedResources() const { return refused_; }

private:
    int refused_ = 0;
};

}  // namespace corvane
