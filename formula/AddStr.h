#pragma once
// The text window of the chart's text drawing tool ("添加文字"): the text, its size and its
// colour.

#include <QDialog>

#include <cstdint>

#include "formula/TextLookup.h"

class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace corvane {

class TAddStr : public QDialog {
    Q_OBJECT
public:
    explicit TAddStr(QWidget* parent = nullptr, const TTextLookup& texts = {});

    QString Text() const;
    void SetText(const QString& text);
    int FontSize() const;
    void SetFontSize(int size);
    std::uint32_t Colour() const { return colour_; }  // 0x00BBGGRR
    void SetColour(std::uint32_t colour);
    // Asks for a colour with the colour dialog (the colour button's click).
    void ChooseColour();

private:
    QPlainTextEdit* Memo1 = nullptr;
    QSpinBox* Edit1 = nullptr;
    QPushButton* FColor = nullptr;
    QPushButton* FlatGP1 = nullptr;
    std::uint32_t colour_ = 0xC0C0C0;
};

}  // namespace corvane
