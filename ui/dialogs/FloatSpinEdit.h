#pragma once
// The spin field of the order dialogs: a price or a distance with a precision, an increment
// and optional bounds. The bounds only limit what the spin buttons produce; a typed value is
// kept as typed (the dialogs check it and colour it red), so a market move that shifts the
// bounds never changes a price the user entered.

#include <QAbstractSpinBox>

namespace corvane {

class TFloatSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TFloatSpinEdit(QWidget* parent = nullptr);

    // The number in the field; 0 for an empty field.
    double Value() const;
    // False when the text is not a number (it can only hold digits and one point; an empty
    // field counts as 0).
    bool HasNumber() const;
    // Shows the value with Precision decimals.
    void SetValue(double value);
    // Shows a text as it is (a plain decimal number).
    void SetText(const QString& text);
    QString Text() const;

    int Precision() const { return precision_; }
    void SetPrecision(int decimals);
    double Increment() const { return increment_; }
    void SetIncrement(double increment) { increment_ = increment; }
    // Bounds of the spin buttons; 0 bounds nothing on its own, but the buttons never go
    // below zero (prices and distances are not negative).
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    void SetMinValue(double value) { min_ = value; }
    void SetMaxValue(double value) { max_ = value; }

    // The text in red (#FF0000) or in the normal text colour.
    void SetRed(bool red);
    bool IsRed() const { return red_; }

    void stepBy(int steps) override;

Q_SIGNALS:
    // After a spin button or key applied its step.
    void Spun();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override {}

private:
    int precision_ = 0;
    double increment_ = 1;
    double min_ = 0;
    double max_ = 0;
    bool red_ = false;
};

}  // namespace corvane
