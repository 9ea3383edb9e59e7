// The chart control's pop-up menu: zoom, bar style, the drawing tools, the indicators of the
// library by category, removal and the chart template.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

#include "chart/GP.h"
#include "core/UserFiles.h"
#include "formula/Indicators.h"

namespace corvane {

namespace {

// Menu commands, kept in each item's data (captions are translated, so they cannot tell the
// commands apart).
enum MenuCommand {
    // The command number is stored as text in each item's data, and OnMenuAction reads it back
    // with toInt; text that does not parse gives zero, which lands on cmdNone and does nothing.
    cmdNone,
    cmdDeleteIndicator,
    cmdDeleteDrawings,
    cmdDeleteDrawing,
    cmdIndent,
    cmdZoomIn,
    cmdZoomOut,
    cmdCandles,
    cmdBars,
    cmdDraw,
    cmdIndicator,
    cmdSaveTemplate,
};

// StartDrawing falls back to LineColor only for a zero colour, so every tool started from this
// menu draws in this colour.
constexpr std::uint32_t kDrawingColour = 0xC0C0C0;

// Looked up by name in the attached library in this order; a name the library lacks is skipped, so
// the common submenu may hold fewer items.
const char* const kCommonIndicators[] = {"BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD",
                                         "CCI",  "CR",  "MA",  "RSI", "ROC",  "PSY"};

// Each category's caption is both the submenu title and the key matched against an indicator's
// GroupName.
struct CategoryItem {
    const char* name;
    const char* caption;
};
// The last entry also takes every indicator whose group matches no caption, so it must stay last.
const CategoryItem kCategories[] = {{"mnuTrend", "趋向类指标"},
                                    {"mnuAntiTrend", "反趋向类指标"},
                                    {"mnuEnergy", "能量类指标"},
                                    {"mnuPressure", "压力支撑指标"},
                                    {"mnuOther", "其他指标"}};

}  // namespace

// Only the first non-null library is kept; later calls, and calls with null, change nothing.
void TGP::AttachIndicators(TIndicators* library) {
    if (library_ || !library) return;
    library_ = library;
    RefreshIndicatorMenus();
}

// Needs BuildMenu first, since it fills commonMenu_ and categoryMenus_. Both are emptied before
// refilling, so repeated calls do not duplicate items, and with no library they stay empty. A
// common indicator appears twice: once in the common submenu and once under its category.
void TGP::RefreshIndicatorMenus() {
    commonMenu_->clear();
    for (const auto& [caption, menu] : categoryMenus_) menu->clear();
    if (!library_) return;
    for (const char* name : kCommonIndicators) {
        const TIndicator* ind = library_->Find(QLatin1String(name));
        if (!ind) continue;
        // "&" would mark a shortcut letter ("W&R").
        QAction* a = commonMenu_->addAction(
            QString(ind->SName + u' ' + ind->STitle).replace(u'&', QStringLiteral("&&")));
        // These items get no object name, so RetranslateMenu leaves their text alone and
        // TriggerMenu finds them only by their shown text.
        a->setData(QVariant::fromValue(QStringList{QString::number(cmdIndicator), ind->SName}));
    }
    for (int i = 0; i < library_->Count(); ++i) {
        const TIndicator* ind = library_->Items(i);
        QMenu* target = categoryMenus_.back().second;  // an unknown category goes to "others"
        for (const auto& [caption, menu] : categoryMenus_)
            if (caption == ind->GroupName) target = menu;
        QAction* a = target->addAction(
            QString(ind->SName + u' ' + ind->STitle).replace(u'&', QStringLiteral("&&")));
        a->setData(QVariant::fromValue(QStringList{QString::number(cmdIndicator), ind->SName}));
    }
}

// ---- Menu ----

void TGP::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("pmChart"));
    // Each item carries {command, argument} as a string list, and its object name is the key both
    // RetranslateMenu and TriggerMenu search for.
    auto add = [this](QMenu* menu, const char* name, const char* caption, int command,
                      const QString& argument = QString()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        a->setData(QVariant::fromValue(QStringList{QString::number(command), argument}));
        return a;
    };
    add(menu_, "mnuDeleteIndicator", "删除指标", cmdDeleteIndicator);
    add(menu_, "mnuDeleteDrawing", "删除所选画线", cmdDeleteDrawing);
    add(menu_, "mnuDeleteDrawings", "删除画线", cmdDeleteDrawings);
    menu_->addSeparator();
    add(menu_, "mnuIndent", "缩进", cmdIndent);
    menu_->addSeparator();
    add(menu_, "mnuZoomIn", "放大", cmdZoomIn);
    add(menu_, "mnuZoomOut", "缩小", cmdZoomOut);
    menu_->addSeparator();
    add(menu_, "mnuCandles", "蜡烛图", cmdCandles)->setCheckable(true);
    add(menu_, "mnuBars", "美国线", cmdBars)->setCheckable(true);
    menu_->addSeparator();
    QMenu* draw = menu_->addMenu(QStringLiteral("画线"));
    draw->setObjectName(QStringLiteral("mnuDraw"));
    draw->menuAction()->setObjectName(QStringLiteral("mnuDrawItem"));
    // The argument becomes the kind passed to StartDrawing through toInt.
    add(draw, "mnuTrendLine", "趋势线", cmdDraw, QStringLiteral("2"));
    add(draw, "mnuSpeedLines", "阻速线", cmdDraw, QStringLiteral("19"));
    add(draw, "mnuGannLines", "江恩角度线", cmdDraw, QStringLiteral("20"));
    add(draw, "mnuGoldenLines", "黄金分割线", cmdDraw, QStringLiteral("10"));
    add(draw, "mnuText", "文字", cmdDraw, QStringLiteral("24"));
    menu_->addSeparator();
    commonMenu_ = menu_->addMenu(QStringLiteral("常用指标"));
    commonMenu_->menuAction()->setObjectName(QStringLiteral("mnuCommon"));
    for (const CategoryItem& c : kCategories) {
        QMenu* m = menu_->addMenu(QString::fromUtf8(c.caption));
        m->menuAction()->setObjectName(QLatin1String(c.name));
        // The untranslated caption is kept, so matching against GroupName still works after
        // RetranslateMenu changes the shown titles.
        categoryMenus_.emplace_back(QString::fromUtf8(c.caption), m);
    }
    menu_->addSeparator();
    add(menu_, "mnuSaveTemplate", "保存模板", cmdSaveTemplate);
    menu_->setStyleSheet(QStringLiteral(
        "QMenu { background: #FFFFFF; color: black; border: 1px solid #808080; }"
        "QMenu::item { padding: 3px 20px 3px 24px; border: 1px solid transparent; }"
        "QMenu::item:disabled { color: #A0A0A0; }"
        "QMenu::item:selected { background: #C6D3EF; border: 1px solid #3169C6; color: black; }"
        "QMenu::separator { height: 1px; background: #C0C0C0; margin: 2px 2px 2px 22px; }"));
    connect(menu_, &QMenu::triggered, this, &TGP::OnMenuAction);
}

// Texts looks up the TGP section by object name with the current text as fallback. Nameless
// actions keep their text, and submenu titles are set through their named menuActions in the
// second loop.
void TGP::RetranslateMenu() {
    // The drawings' labels come with the menu's texts.
    const QString base =
        Texts(QStringLiteral("TGP"), QStringLiteral("LevelBase"), QStringLiteral("Base"));
    views_[0].LevelBaseText = base;
    timeViews_[0].LevelBaseText = base;
    Repaint();
    for (QAction* a : menu_->findChildren<QAction*>()) {
        if (a->objectName().isEmpty()) continue;
        a->setText(Texts(QStringLiteral("TGP"), a->objectName(), a->text()));
    }
    for (QMenu* m : menu_->findChildren<QMenu*>()) {
        QAction* a = m->menuAction();
        if (!a->objectName().isEmpty())
            a->setText(Texts(QStringLiteral("TGP"), a->objectName(), a->text()));
    }
}

// menuPane_ stays -1 when the menu opens outside every pane, which makes the pane-dependent
// commands in OnMenuAction do nothing.
void TGP::contextMenuEvent(QContextMenuEvent* event) {
    if (!ShowMenu) return;
    int pane = -1;
    HitTest(event->pos(), pane);
    menuPane_ = pane;
    // The menu acts on the drawing object it was opened over.
    if (pane == 0 && drawingKind_ == 0) SelectDrawingAt(event->pos());
    for (QAction* a : menu_->actions()) {
        if (a->objectName() == u"mnuDeleteDrawing") a->setEnabled(selected_ >= 0);
        if (a->objectName() == u"mnuCandles") a->setChecked(barStyle_ == ksBar);
        if (a->objectName() == u"mnuBars") a->setChecked(barStyle_ == ksAmericia);
    }
    menu_->popup(event->globalPos());
}

void TGP::OnMenuAction(QAction* action) {
    const QStringList data = action->data().toStringList();
    // Items without data, such as submenu entries, end here.
    if (data.isEmpty()) return;
    const int command = data.value(0).toInt();
    const QString argument = data.value(1);
    const bool overPane = menuPane_ >= 0;
    switch (command) {
        case cmdDeleteIndicator:
            if (overPane) ShowObjectList();
            break;
        case cmdDeleteDrawings:
            if (overPane) DeleteAllDrawings();
            break;
        case cmdDeleteDrawing:
            // Runs whether or not the menu opened over a pane; DeleteSelectedDrawing itself does
            // nothing without a selection.
            DeleteSelectedDrawing();
            break;
        case cmdZoomIn:
            ZoomIn();
            break;
        case cmdZoomOut:
            ZoomOut();
            break;
        case cmdCandles:
            SetBarStyle(ksBar);
            break;
        case cmdBars:
            SetBarStyle(ksAmericia);
            break;
        case cmdDraw:
            if (overPane) StartDrawing(argument.toInt(), kDrawingColour);
            break;
        case cmdIndicator:
            if (overPane) AddIndicator(argument, true);
            break;
        case cmdSaveTemplate:
            if (overPane)
                SaveTemplate(UserFilePath(TUserFileKind::Settings, QStringLiteral("chartind.dat")));
            break;
        default:
            break;
    }
}

// Runs a command as if it were picked from the menu, without showing it, with pane standing in for
// where the menu opened. It first tries object names anywhere in the menu tree. It then compares
// the shown text of submenu items with "&&" turned back to "&", so an indicator shown as "W&&R …"
// matches "W&R …".
void TGP::TriggerMenu(const QString& objectName, int pane) {
    menuPane_ = pane;
    for (QAction* a : menu_->findChildren<QAction*>())
        if (a->objectName() == objectName) {
            OnMenuAction(a);
            return;
        }
    for (QMenu* m : menu_->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) ==
                objectName) {
                OnMenuAction(a);
                return;
            }
}

}  // namespace corvane
