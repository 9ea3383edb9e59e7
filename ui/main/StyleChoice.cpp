#include "ui/main/StyleChoice.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include "core/IniFile.h"
#include "core/Log.h"
#include "ui/main/KvColGrid.h"

namespace corvane {

namespace {

const QString kSection = QStringLiteral("Display");
const QString kKey = QStringLiteral("Style");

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
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x55, 0x55));
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x3E, 0x3E, 0x3E));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5A, 0xA8, 0xF0));
    p.setColor(QPalette::LinkVisited, QColor(0xA0, 0x80, 0xE0));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

TStyleChoice::TStyleChoice(QWidget& window, QMenu* menu, const QString& configFile)
    : QObject(&window), configFile_(configFile), style_(ReadUiStyle(configFile)) {
    setObjectName(QStringLiteral("StyleChoice"));
    auto* styles = new QMenu(QStringLiteral("界面风格"), &window);
    styles->setObjectName(QStringLiteral("mnuStyle"));
    group_ = new QActionGroup(this);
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
    if (menu) menu->addMenu(styles);
    qApp->installEventFilter(this);
    Apply();
}

TStyleChoice::~TStyleChoice() {
    if (!qApp) return;
    qApp->removeEventFilter(this);
    if (darkApplied_) QApplication::setPalette(lightPalette_);
}

void TStyleChoice::Choose(TUiStyle style) {
    if (!SaveUiStyle(configFile_, style))
        WriteLog(QStringLiteral("The style cannot be stored in %1").arg(configFile_));
    if (style == style_) return;
    style_ = style;
    for (QAction* action : group_->actions())
        action->setChecked((action->objectName() == QStringLiteral("actStyleDark")) ==
                           (style == TUiStyle::Dark));
    Apply();
}

void TStyleChoice::Apply() {
    // The light style is the desktop's own palette, left alone unless dark was applied.
    if (style_ == TUiStyle::Dark) {
        if (!darkApplied_) lightPalette_ = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        darkApplied_ = true;
    } else if (darkApplied_) {
        QApplication::setPalette(lightPalette_);
        darkApplied_ = false;
    }
    for (QWidget* top : QApplication::topLevelWidgets())
        for (TKvColGrid* grid : top->findChildren<TKvColGrid*>()) ApplyToGrid(grid, style_);
}

// A grid takes the style when it is first shown (after its window has set it up).
bool TStyleChoice::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish && style_ == TUiStyle::Dark)
        if (auto* grid = qobject_cast<TKvColGrid*>(watched)) ApplyToGrid(grid, style_);
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane
