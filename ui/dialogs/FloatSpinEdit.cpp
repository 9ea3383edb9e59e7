/*
 * A QAbstractSpinBox whose state is the line edit's text. Value and HasNumber parse that text with
 * the C locale, and SetValue writes it rounded to precision_. stepBy adds increment_, then clamps
 * to the configured bounds and to zero. The validator accepts only digits with at most one point,
 * and fixup does nothing, so typed text stays as typed.
 */
#include "ui/dialogs/FloatSpinEdit.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "model/PriceMath.h"
#include "ui/dialogs/LabelColor.h"

namespace corvane {

namespace {
// Precision is clamped to 0..10 decimals and the text to 24 characters.
constexpr int kMaxPrecision = 10;
constexpr int kMaxLength = 24;
}  // namespace

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    lineEdit()->setMaxLength(kMaxLength);
    SetValue(0);
}

double TFloatSpinEdit::Value() const {
    const QString text = lineEdit()->text().trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    // The C locale means a point is always the decimal separator, whatever the default locale.
    // Unparsable or non-finite text reads as 0; HasNumber tells that apart from a typed zero.
    const double v = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

bool TFloatSpinEdit::HasNumber() const {
    const QString text = lineEdit()->text().trimmed();
    if (text.isEmpty()) return true;
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(v);
}

void TFloatSpinEdit::SetValue(double value) {
    if (!std::isfinite(value)) value = 0;
    // For example, 3 with precision 2 shows '3.00', and precision 0 shows no point.
    lineEdit()->setText(QString::number(RoundTo(value, precision_), 'f', precision_));
}

void TFloatSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text.left(kMaxLength));
}

QString TFloatSpinEdit::Text() const {
    return lineEdit()->text();
}

void TFloatSpinEdit::SetPrecision(int decimals) {
    precision_ = std::clamp(decimals, 0, kMaxPrecision);
}

void TFloatSpinEdit::SetRed(bool red) {
    red_ = red;
    QPalette p = palette();
    p.setColor(QPalette::Text, red ? WarningTextColor(p) : p.color(QPalette::WindowText));
    setPalette(p);
    lineEdit()->setPalette(p);
}

void TFloatSpinEdit::stepBy(int steps) {
    // For example, value 1.5, increment 0.5, min 2 and max 0: one step gives 2.0. With min 3 it
    // gives 3. A negative result becomes 0.
    double v = Value() + steps * increment_;
    // A bound of 0 is no bound; crossed bounds limit nothing.
    if (min_ != 0 && (max_ == 0 || min_ <= max_)) v = std::max(v, min_);
    if (max_ != 0 && (min_ == 0 || min_ <= max_)) v = std::min(v, max_);
    SetValue(std::max(v, 0.0));
    Q_EMIT Spun();
}

QAbstractSpinBox::StepEnabled TFloatSpinEdit::stepEnabled() const {
    if (isReadOnly() || !isEnabled()) return StepNone;
    // The down arrow stops at zero and at a minimum that the value has reached.
    const double v = RoundTo(Value(), precision_);
    // Rounding both sides keeps a tiny float difference from leaving the down arrow on at the
    // minimum.
    const bool atFloor = v <= 0 || (min_ > 0 && v <= RoundTo(min_, precision_));
    return atFloor ? StepUpEnabled : (StepUpEnabled | StepDownEnabled);
}

QValidator::State TFloatSpinEdit::validate(QString& input, int&) const {
    static const QRegularExpression number(QStringLiteral("^\\d*(\\.\\d*)?$"));
    // An empty string or a lone '.' is Acceptable; signs, exponents and commas are Invalid.
    return number.match(input.trimmed()).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

}  // namespace corvane
