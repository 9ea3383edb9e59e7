#pragma once
// Marks a label of invalid input red, or gives it the window-text colour back.

class QLabel;

namespace corvane {

void SetLabelRed(QLabel* label, bool red);

}  // namespace corvane
