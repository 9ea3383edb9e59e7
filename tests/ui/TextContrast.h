#pragma once
// Reading contrast of the texts a widget paints: every text the widget and its children draw,
// with the colour the code draws it in and the colour of what lies under it.
//
// The widget is rendered once through a paint device of our own that paints everything except
// the texts onto an image and notes each text (its colour, its box in the widget, its
// characters). The background of a text is then read from that image, where no glyph covers
// it; so the measure does not depend on which fonts are installed or on how they are
// antialiased, only on the colours the program paints with.

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace corvane::test {

// Relative luminance of a colour (sRGB, as the web's accessibility guidelines define it).
double RelativeLuminance(const QColor& color);
// (L1 + 0.05) / (L2 + 0.05) of the lighter and the darker colour: 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// What the guidelines ask of normal text.
constexpr double kMinimumContrast = 4.5;

struct TTextSample {
    QString text;
    QRect box;          // in the rendered widget's coordinates
    QColor color;       // the pen's colour, blended over the background where translucent
    QColor background;  // the colour most of the text's box has under the text
    double ratio = 0;   // ContrastRatio(color, background)
    QString Describe() const;
};

// Renders the widget (shown or not, with its children) and measures every visible text that
// has a character other than white space. Texts inside the given widgets (disabled inputs,
// whose greyed text is meant to recede) are left out.
std::vector<TTextSample> MeasureTexts(QWidget& widget, const std::vector<QWidget*>& skip = {});

}  // namespace corvane::test
