#include "ui/dialogs/LabelColor.h"

#include <QApplication>
#include <QLabel>

namespace corvane {

void SetLabelRed(QLabel* label, bool red) {
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(
        QPalette::WindowText,
        red ? QColor(0xFF, 0, 0) : QApplication::palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

}  // namespace corvane
