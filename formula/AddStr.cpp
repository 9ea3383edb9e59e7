/*
 * Builds and runs the text tool's window: a multi-line text box, a size spin box limited to 1–200
 * that starts at 8, a colour button, and a confirm button that accepts the dialog. The caption and
 * label texts come from the lookup under the section named after the dialog's object name, and the
 * built-in Chinese texts are the fallback. The getters and setters read and write the widgets
 * directly. The colour is kept apart in colour_ as 0x00BBGGRR and is shown only by restyling the
 * button's background.
 */
#include "formula/AddStr.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "formula/PanePainter.h"

namespace corvane {

TAddStr::TAddStr(QWidget* parent, const TTextLookup& texts) : QDialog(parent) {
    setObjectName(QStringLiteral("AddStr"));
    // The section is read back from objectName(), so setObjectName has to run before this line or
    // every lookup would use a different section.
    const QString section = objectName();
    auto text = [&](const char* key, const QString& def) {
        return LookupText(texts, section, QLatin1String(key), def);
    };
    setWindowTitle(text("Caption", QStringLiteral("添加文字")));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    auto* sizeLabel = new QLabel(text("Label1", QStringLiteral("大小")), this);
    sizeLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QSpinBox(this);  // the edit and its up-down buttons
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setRange(1, 200);
    Edit1->setValue(8);
    auto* colourLabel = new QLabel(text("Label2", QStringLiteral("颜色")), this);
    colourLabel->setObjectName(QStringLiteral("Label2"));
    FColor = new QPushButton(this);
    FColor->setObjectName(QStringLiteral("FColor"));
    FColor->setFixedSize(48, 22);
    FlatGP1 = new QPushButton(text("FlatGP1", QStringLiteral("确定")), this);
    FlatGP1->setObjectName(QStringLiteral("FlatGP1"));
    // With neither default nor auto-default set, the dialog's default-button handling does not
    // route Enter to this button.
    FlatGP1->setDefault(false);
    FlatGP1->setAutoDefault(false);
    connect(FColor, &QPushButton::clicked, this, &TAddStr::ChooseColour);
    connect(FlatGP1, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Memo1, 0, 0, 1, 5);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(colourLabel, 1, 2);
    grid->addWidget(FColor, 1, 3);
    grid->addWidget(FlatGP1, 1, 4);
    grid->setColumnStretch(4, 1);
    // Paints the button with colour_'s initial value (0xC0C0C0), because the constructor takes no
    // colour.
    SetColour(colour_);
    resize(320, 180);
}

QString TAddStr::Text() const {
    return Memo1->toPlainText();
}

void TAddStr::SetText(const QString& text) {
    Memo1->setPlainText(text);
}

int TAddStr::FontSize() const {
    return Edit1->value();
}

void TAddStr::SetFontSize(int size) {
    // QSpinBox clamps the value into the 1–200 range set in the constructor.
    Edit1->setValue(size);
}

void TAddStr::SetColour(std::uint32_t colour) {
    // Only the low 24 bits are kept, so a high byte is dropped: 0xFF0000FF is stored as 0x0000FF.
    colour_ = colour & 0xFFFFFF;
    FColor->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid #404040; }")
            .arg(BgrColor(colour_).name()));
}

void TAddStr::ChooseColour() {
    // A cancelled colour dialog returns an invalid colour, and then the stored colour stays as it
    // was.
    const QColor chosen = QColorDialog::getColor(BgrColor(colour_), this);
    if (chosen.isValid()) SetColour(ToBgr(chosen));
}

}  // namespace corvane
