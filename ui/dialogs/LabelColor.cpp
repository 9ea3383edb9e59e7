/*
 * Chooses text colours by the palette's window lightness. A window lightness below 128 counts as
 * dark, and that one test selects each colour pair below. SetLabelRed applies the warning colour
 * to a label's window text.
 */
#include "ui/dialogs/LabelColor.h"

#include <QApplication>
#include <QLabel>

namespace corvane {

void SetLabelRed(QLabel* label, bool red) {
    if (!label) return;
    if (red) {
        QPalette palette = label->palette();
        // The red follows the application's palette rather than the label's own, so labels in one
        // window all get the same red.
        palette.setColor(QPalette::WindowText, WarningTextColor(QApplication::palette()));
        label->setPalette(palette);
    } else {
        // Back to the inherited colours, which follow a later change of style.
        label->setPalette(QPalette());
    }
}

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor WarningTextColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC0, 0x00, 0x00);
}

QColor MutedTextColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(0xA8, 0xA8, 0xA8) : QColor(0x5F, 0x5F, 0x5F);
}

}  // namespace corvane
