/*
 * Builds the dialog that edits the formula text of one indicator in a monospace editor without
 * wrapping. It has compile, OK and cancel buttons, whose captions come from the text lookup with
 * built-in defaults. Execute loads the text, runs the dialog modally and hands the edited text
 * back only on OK. The compile button runs the text through a throwaway engine loaded with six
 * sample bars and reports pass or failure in a message.
 */
#include "formula/IndContent.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Utils.h"
#include "formula/GS.h"

namespace corvane {

TfrmIndContent::TfrmIndContent(QWidget* parent, const TTextLookup& texts)
    : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("frmIndContent"));
    // Captions are looked up under the object name of this dialog, so setObjectName has to come
    // first.
    auto text = [&](const char* key, const QString& def) {
        return LookupText(texts_, objectName(), QLatin1String(key), def);
    };
    mmConent = new QPlainTextEdit(this);
    mmConent->setObjectName(QStringLiteral("mmConent"));
    mmConent->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mmConent->setFont(mono);
    Button1 = new QPushButton(text("Button1", QStringLiteral("编译")), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button5 = new QPushButton(text("Button5", QStringLiteral("确定")), this);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button6 = new QPushButton(text("Button6", QStringLiteral("取消")), this);
    Button6->setObjectName(QStringLiteral("Button6"));
    // No button becomes the default, so Enter does not press any of them.
    for (QPushButton* b : {Button1, Button5, Button6}) b->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { TestCompile(); });
    connect(Button5, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button6, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(Button5);
    buttons->addWidget(Button6);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmConent, 1);
    layout->addLayout(buttons);
    resize(560, 420);
}

QString TfrmIndContent::Text() const {
    return mmConent->toPlainText();
}

void TfrmIndContent::SetText(const QString& text) {
    mmConent->setPlainText(text);
}

bool TfrmIndContent::Execute(const QString& caption, QString& text) {
    setWindowTitle(caption);
    SetText(text);
    const bool ok = exec() == QDialog::Accepted;
    if (ok) text = Text();
    return ok;
}

// Close, Date and Time give enough bars for the price names, H, L and O, and the date and time
// series to resolve. The result is the compile result of SetProgram, so a text that compiles but
// fails while running still passes.
bool TfrmIndContent::Compiles(const QString& text) {
    static const double close[] = {0.191, 0.382, 0.5, 0.618, 0.809, 1.0};
    static const double date[] = {20120101, 20120101, 20120102, 20120103, 20120104, 20120105};
    static const double time[] = {1010, 1011, 1012, 1013, 1014, 1015};
    TGS engine;
    engine.AddSeries(QStringLiteral("Close"), close, 6);
    engine.AddSeries(QStringLiteral("Date"), date, 6);
    engine.AddSeries(QStringLiteral("Time"), time, 6);
    return engine.SetProgram(text);
}

// Shows the outcome with the looked-up captions and returns it to the caller as well.
bool TfrmIndContent::TestCompile() {
    const bool ok = Compiles(Text());
    ShowInfo(this, ok ? LookupText(texts_, objectName(), QStringLiteral("CompileOk"),
                                   QStringLiteral("编译通过"))
                      : LookupText(texts_, objectName(), QStringLiteral("CompileError"),
                                   QStringLiteral("代码错误")));
    return ok;
}

}  // namespace corvane
