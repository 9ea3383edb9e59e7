#pragma once
// The window of one news item: its time and title as caption, its description as HTML shown
// without loading anything it names. Closing it, or a double click in the text, only hides it.

#include <QWidget>

namespace corvane {

class TSafeHtmlView;

class TFormNewsDetail : public QWidget {
    Q_OBJECT
public:
    explicit TFormNewsDetail(QWidget* parent = nullptr);

    // Caption "time  title", the description in the viewer; shown without being modal.
    void ShowItem(const QString& time, const QString& title, const QString& description);

    TSafeHtmlView* HTMLViewer1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace corvane
