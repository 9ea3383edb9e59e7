// The grid's look: fonts, palette, row heights, colours and the named styles.
#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>

#include "ui/main/KvColGrid.h"

namespace corvane {

QFont TKvColGrid::GridFont(const QString& family, int pointSize, bool bold) {
    // Without the Windows fonts: the Song face's place goes to the CJK sans face, whose Latin
    // digits are as narrow as the Song face's, so the columns keep their widths; the others
    // take the desktop's sans-serif.
    QString chosen = family;
    if (!QFontDatabase::hasFamily(chosen)) {
        const QString cjk = QStringLiteral("Noto Sans CJK SC");
        chosen = family == QStringLiteral("宋体") && QFontDatabase::hasFamily(cjk)
                     ? cjk
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    QFont font(chosen);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

void TKvColGrid::ResetLook() {
    const QPalette system = QApplication::palette();
    background_ = system.color(QPalette::Base);
    foreground_ = system.color(QPalette::Text);
    line_ = system.color(QPalette::Mid);
    bandPrimary_ = background_;
    bandSecondary_ = background_;
    selection_ = system.color(QPalette::Highlight);
    ApplyPalette();
}

void TKvColGrid::ApplyPalette() {
    QPalette p = palette();
    p.setColor(QPalette::Base, background_);
    p.setColor(QPalette::Window, background_);
    p.setColor(QPalette::Text, foreground_);
    p.setColor(QPalette::Mid, line_);
    p.setColor(QPalette::Dark, line_);
    p.setColor(QPalette::Highlight, selection_);
    viewport()->setAutoFillBackground(true);
    setPalette(p);
    viewport()->update();
}

// ---- Look ----

int TKvColGrid::DefaultRowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

int TKvColGrid::TitleRowHeight() const {
    return horizontalHeader()->height();
}

void TKvColGrid::SetDefaultRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(height);
}

void TKvColGrid::SetTitleRowHeight(int height) {
    horizontalHeader()->setFixedHeight(height);
}

void TKvColGrid::SetSelectionColor(const QColor& color, bool shown) {
    selection_ = color;
    if (!shown) selection_ = QColor();
    ApplyPalette();
}

void TKvColGrid::SetGridColors(const QColor& background, const QColor& foreground,
                               const QColor& line) {
    background_ = background;
    foreground_ = foreground;
    if (line.isValid()) line_ = line;
    ApplyPalette();
}

void TKvColGrid::SetBands(bool on, const QColor& primary, const QColor& secondary) {
    banding_ = on;
    if (primary.isValid()) bandPrimary_ = primary;
    if (secondary.isValid()) bandSecondary_ = secondary;
    viewport()->update();
}

void TKvColGrid::SetCellFont(const QFont& font) {
    cellFont_ = font;
    for (auto& column : model_->columns_) {
        column.font = font;
        column.fontSet = false;
    }
    setFont(font);
    viewport()->update();
}

void TKvColGrid::SetTitleFont(const QFont& font) {
    horizontalHeader()->setFont(font);
}

QColor TKvColGrid::GreyText() const {
    return background_.lightness() < 128 ? QColor(0xA8, 0xA8, 0xA8) : QColor(0x5F, 0x5F, 0x5F);
}

// Colours chosen so that every text reads at 4.5:1 or more: white on the black grid and on the
// dark blue selection, the rising green and falling yellow on the grid, on the selection and on
// the dark tints of the quote list's prices, and the grid's black on both flicker colours.
void TKvColGrid::ApplyStyleDark() {
    SetGridColors(Qt::black, Qt::white, QColor(0x1B, 0x1B, 0x1B));
    SetBands(true, QColor(0x09, 0x09, 0x09), QColor(0x16, 0x16, 0x15));
    SetSelectionColor(QColor(0x1E, 0x3A, 0x5A));
    FlickerUpColor = QColor(0x33, 0xCC, 0x33);
    FlickerDownColor = QColor(0xF2, 0xE3, 0x7B);
}

void TKvColGrid::ApplyStyleSilver() {
    setFrameShape(QFrame::Box);
    SetGridColors(QColor(0xC0, 0xC0, 0xC0), QColor(0x00, 0x00, 0xFF), QColor(0x80, 0x80, 0x00));
    SetBands(true, QColor(), QColor());
    FlickerUpColor = QColor(0xFF, 0x00, 0x00);
    FlickerDownColor = QColor(0x00, 0x80, 0x00);
}

void TKvColGrid::ApplyStyleSystem() {
    setFrameShape(QFrame::Box);
    const QPalette system = QApplication::palette();
    SetGridColors(system.color(QPalette::Base), system.color(QPalette::Text), QColor());
    SetBands(true, QColor(), QColor());
    FlickerUpColor = QColor(0xFF, 0x00, 0x00);
    FlickerDownColor = QColor(0x00, 0x80, 0x00);
}

void TKvColGrid::ApplyStyleDarkLarge() {
    ApplyStyleDark();
    FlickerUpColor = QColor(0x00, 0xFF, 0x00);
    FlickerDownColor = QColor(0xFF, 0x00, 0x00);
    SetDefaultRowHeight(21);
    SetFontSize(9);
}

void TKvColGrid::ApplyStyleStandard() {
    setFrameShape(QFrame::NoFrame);
    const QPalette system = QApplication::palette();
    const QFont song = GridFont(QStringLiteral("宋体"), 11);
    SetCellFont(song);
    QFont title = GridFont(QStringLiteral("宋体"), 9);
    SetTitleFont(title);
    SetGridColors(system.color(QPalette::Base), system.color(QPalette::Text),
                  QColor(0xD8, 0xDC, 0xE0));
    SetBands(true, system.color(QPalette::Base), QColor(0xEE, 0xF2, 0xF5));
    // Red and green dark enough to read on white, on the bands and on the light tints of the
    // quote list's prices, and to carry white text where a price flickers.
    FlickerUpColor = QColor(0xC0, 0x00, 0x00);
    FlickerDownColor = QColor(0x00, 0x70, 0x00);
    SetSelectionColor(QColor(0xDF, 0xEE, 0xF2));
    SetDefaultRowHeight(21);
    SetTitleRowHeight(18);
}

}  // namespace corvane
