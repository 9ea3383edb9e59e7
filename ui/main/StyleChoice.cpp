/*
 * Switches the whole program between the desktop's palette and a dark one: TStyleChoice reads the
 * stored style, builds two exclusive menu actions, and in Apply sets the application palette and
 * the style of each open grid, while an application-wide event filter gives the dark style to
 * grids polished later. The desktop palette is captured before the first change; it is the base of
 * the light style and what the destructor restores. Choose stores the style, moves the check marks
 * and applies.
 */
#include "ui/main/StyleChoice.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "core/IniFile.h"
#include "core/Log.h"
#include "ui/main/KvColGrid.h"

namespace corvane {

namespace {

const QString kSection = QStringLiteral("Display");
const QString kKey = QStringLiteral("Style");

double Luminance(const QColor& color) {
    // Linearises one sRGB channel in 0..1 for WCAG relative luminance; the weights below sum to 1,
    // so white gives 1 and black 0.
    auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The WCAG contrast ratio, symmetric in its arguments: 1 for equal colours, 21 for white on
    // black, (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The desktop's palette, with a selection that reads: where the selected text does not stand
// out 4.5:1 from the selection colour (white on a mid blue), the selection colour is darkened
// (or, under dark text, lightened) until it does.
QPalette WithReadableSelection(QPalette palette) {
    // Disabled colours are left as the given palette has them.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        QColor selection = palette.color(group, QPalette::Highlight);
        // Contrast grows by moving the selection away from the text: brighter text needs a darker
        // selection.
        const bool darken = Luminance(text) > Luminance(selection);
        // Each step changes the colour's value by a factor of 1.1; after 30 steps the loop stops
        // even below 4.5:1 and keeps the colour reached.
        for (int i = 0; i < 30 && Contrast(text, selection) < 4.5; ++i)
            selection = darken ? selection.darker(110) : selection.lighter(110);
        palette.setColor(group, QPalette::Highlight, selection);
    }
    return palette;
}

void ApplyToGrid(TKvColGrid* grid, TUiStyle style) {
    if (style == TUiStyle::Dark)
        grid->ApplyStyleDark();
    else
        grid->ApplyStyleStandard();
    grid->viewport()->update();
}

}  // namespace

TUiStyle ReadUiStyle(const QString& configFile) {
    const TIniFile ini(configFile);
    const QString value = ini.ReadString(kSection, kKey, QString()).trimmed();
    // Only "Dark", ignoring case and surrounding spaces, gives Dark; an empty or unknown value
    // gives Light.
    return value.compare(QStringLiteral("Dark"), Qt::CaseInsensitive) == 0 ? TUiStyle::Dark
                                                                           : TUiStyle::Light;
}

bool SaveUiStyle(const QString& configFile, TUiStyle style) {
    TIniFile ini(configFile);
    ini.WriteString(kSection, kKey,
                    style == TUiStyle::Dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    return ini.UpdateFile();
}

QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x2B, 0x2B, 0x2B);
    const QColor base(0x1E, 0x1E, 0x1E);
    const QColor text(0xE6, 0xE6, 0xE6);
    const QColor disabled(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2D, 0x2D, 0x2D));
    p.setColor(QPalette::ToolTipBase, QColor(0x3C, 0x3C, 0x3C));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x55, 0x55));
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x3E, 0x3E, 0x3E));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x1F, 0x5F, 0xA0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5A, 0xA8, 0xF0));
    p.setColor(QPalette::LinkVisited, QColor(0xA0, 0x80, 0xE0));
    // Disabled text of these three roles turns grey, and a disabled field takes the window colour
    // instead of base.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

TStyleChoice::TStyleChoice(QWidget& window, QMenu* menu, const QString& configFile)
    : QObject(&window),
      window_(window),
      configFile_(configFile),
      style_(ReadUiStyle(configFile)),
      desktopPalette_(QApplication::palette()) {
    setObjectName(QStringLiteral("StyleChoice"));
    // Exclusive by default, so checking one action clears the other; without a menu it stays empty
    // and Choose's loop does nothing.
    group_ = new QActionGroup(this);
    if (menu) {
        auto* styles = new QMenu(QStringLiteral("界面风格"), &window);
        styles->setObjectName(QStringLiteral("mnuStyle"));
        auto add = [&](const char* name, const QString& caption, TUiStyle style) {
            auto* action = new QAction(caption, &window);
            action->setObjectName(QLatin1String(name));
            action->setCheckable(true);
            action->setChecked(style == style_);
            group_->addAction(action);
            styles->addAction(action);
            connect(action, &QAction::triggered, this, [this, style] { Choose(style); });
        };
        add("actStyleLight", QStringLiteral("浅色"), TUiStyle::Light);
        add("actStyleDark", QStringLiteral("深色"), TUiStyle::Dark);
        menu->addMenu(styles);
    }
    // Filtering at the application sees every object's events, so grids made later are caught too.
    qApp->installEventFilter(this);
    Apply();
}

TStyleChoice::~TStyleChoice() {
    // With the application already gone there is no filter to remove or palette to restore.
    if (!qApp) return;
    qApp->removeEventFilter(this);
    if (QApplication::palette() != desktopPalette_) QApplication::setPalette(desktopPalette_);
}

void TStyleChoice::Choose(TUiStyle style) {
    if (!SaveUiStyle(configFile_, style))
        WriteLog(QStringLiteral("The style cannot be stored in %1").arg(configFile_));
    // Storing comes before this test, so choosing the shown style still writes the file.
    if (style == style_) return;
    style_ = style;
    // Sets the marks also for calls from code, where no action was triggered.
    for (QAction* action : group_->actions())
        action->setChecked((action->objectName() == QStringLiteral("actStyleDark")) ==
                           (style == TUiStyle::Dark));
    Apply();
}

void TStyleChoice::Apply() {
    // The light style is the desktop's own palette (with a selection that reads).
    const QPalette palette =
        style_ == TUiStyle::Dark ? DarkPalette() : WithReadableSelection(desktopPalette_);
    // Compared first so that an unchanged palette sends no palette change to every widget.
    if (QApplication::palette() != palette) QApplication::setPalette(palette);
    // A window not shown yet hears nothing of the application's palette: it takes it now
    // (unless it has colours of its own).
    if (!window_.windowHandle() && !window_.testAttribute(Qt::WA_SetPalette))
        window_.setPalette(QPalette());
    // Every grid under every top-level window, not only under window_.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (TKvColGrid* grid : top->findChildren<TKvColGrid*>()) ApplyToGrid(grid, style_);
}

// A grid takes the style when it is first shown (after its window has set it up).
bool TStyleChoice::eventFilter(QObject* watched, QEvent* event) {
    // Polish comes before a widget is first shown; in the light style nothing is done here, and a
    // grid keeps the look it set up.
    if (event->type() == QEvent::Polish && style_ == TUiStyle::Dark)
        if (auto* grid = qobject_cast<TKvColGrid*>(watched)) ApplyToGrid(grid, style_);
    // The base returns false, so the event still reaches its object.
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane
