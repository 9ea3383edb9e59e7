#pragma once
// Marks a label of invalid input red, or gives it the window-text colour back; and the colours
// of texts that stand out from the window's text (a warning) or recede from it (figures that
// are not live), each readable (4.5:1 or more) on the window's background of the light and
// of the dark style.

#include <QColor>
#include <QPalette>

class QLabel;

namespace corvane {

void SetLabelRed(QLabel* label, bool red);

// Whether a palette is a dark one (light texts on a dark window).
bool IsDarkPalette(const QPalette& palette);
// Red of warnings: dark red on a light window, light red on a dark one.
QColor WarningTextColor(const QPalette& palette);
// Grey of texts that are shown but not live.
QColor MutedTextColor(const QPalette& palette);

}  // namespace corvane
