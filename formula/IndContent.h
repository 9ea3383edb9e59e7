#pragma once
// The formula text window of the indicator configuration: the full text of one indicator,
// with "编译" to test whether it compiles.

#include <QDialog>

#include "formula/TextLookup.h"

class QPlainTextEdit;
class QPushButton;

namespace corvane {

class TfrmIndContent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIndContent(QWidget* parent = nullptr, const TTextLookup& texts = {});

    // Shows the text with the caption; true with the edited text when confirmed.
    bool Execute(const QString& caption, QString& text);
    // Compiles the memo's text over six sample bars and says "编译通过" or "代码错误".
    bool TestCompile();
    // A compile of the text over the sample bars, without a message.
    static bool Compiles(const QString& text);

    QString Text() const;
    void SetText(const QString& text);

private:
    TTextLookup texts_;
    QPlainTextEdit* mmConent = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace corvane
