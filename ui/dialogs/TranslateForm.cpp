/*
 * Finds the translatable caption of Qt widgets and actions and replaces it with a text from the
 * language resources. TranslateForm walks every named child of a form, asks ReadCaption for the
 * present caption, looks up a text under the object's name with that caption as the default, and
 * sets any non-empty result back through WriteCaption. The two caption functions test the same
 * kinds in the same order, so a caption is written to the same property it was read from.
 */
#include "ui/dialogs/TranslateForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include "model/SYSResources.h"

namespace corvane {

namespace {

// True only when the "tag" property converts to an int and equals kKeepCaptionTag; an object
// without the property gives an invalid variant, ok stays false, and its caption is translated.
bool KeepsCaption(const QObject* object) {
    bool ok = false;
    return object->property("tag").toInt(&ok) == kKeepCaptionTag && ok;
}

// The tab widget and index of a tab page, or null.
QTabWidget* TabOfPage(const QWidget* page, int& index) {
    // A QTabWidget keeps its pages in an inner stacked widget, so a page's grandparent is the tab
    // widget; index is written only when the page is found there.
    if (!page || !page->parentWidget()) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
    if (!tabs) return nullptr;
    index = tabs->indexOf(const_cast<QWidget*>(page));
    return index >= 0 ? tabs : nullptr;
}

// A control whose caption comes from an action it is bound to.
bool BoundToAction(const QObject* object) {
    const auto* tool = qobject_cast<const QToolButton*>(object);
    return tool && tool->defaultAction();
}

// Suspends repainting of a window for a scope, also when the scope is left by an exception.
class UpdatesSuspended {
public:
    explicit UpdatesSuspended(QWidget* widget) : widget_(widget), was_(widget->updatesEnabled()) {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { widget_->setUpdatesEnabled(was_); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    QWidget* widget_;
    bool was_;
};

}  // namespace

bool ReadCaption(const QObject* object, QString& caption) {
    // The order decides which caption an object reports: a label or group box that is itself a tab
    // page gives its own text, never the tab text, since the tab page test runs last.
    if (const auto* action = qobject_cast<const QAction*>(object)) {
        // A separator has no caption, so its empty text is never looked up.
        if (action->isSeparator()) return false;
        caption = action->text();
        return true;
    }
    if (const auto* label = qobject_cast<const QLabel*>(object)) {
        caption = label->text();
        return true;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(object)) {
        caption = button->text();
        return true;
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(object)) {
        caption = group->title();
        return true;
    }
    if (const auto* menu = qobject_cast<const QMenu*>(object)) {
        caption = menu->title();
        return true;
    }
    int index = -1;
    if (QTabWidget* tabs = TabOfPage(qobject_cast<const QWidget*>(object), index)) {
        caption = tabs->tabText(index);
        return true;
    }
    return false;
}

bool WriteCaption(QObject* object, const QString& caption) {
    // Separators are not excluded here because TranslateForm only writes to objects whose caption
    // it could read.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(caption);
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(caption);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(caption);
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(caption);
        return true;
    }
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(caption);
        return true;
    }
    int index = -1;
    if (QTabWidget* tabs = TabOfPage(qobject_cast<QWidget*>(object), index)) {
        tabs->setTabText(index, caption);
        return true;
    }
    return false;
}

void TranslateForm(TSYSResources& resources, QWidget* form, const QString& classId) {
    if (!form) return;
    // For example, a form named "frmAbout" with an empty classId reads its texts from section
    // "frmAbout".
    const QString section = classId.isEmpty() ? form->objectName() : classId;
    // Repainting stays off for the whole walk and returns to its previous state on leaving, also
    // when a lookup throws.
    UpdatesSuspended suspended(form);

    if (!KeepsCaption(form))
        form->setWindowTitle(
            resources.GetRes(section, QStringLiteral("Caption"), form->windowTitle()));

    // Depth first, each object's children in creation order.
    const QList<QObject*> components = form->findChildren<QObject*>();
    for (QObject* component : components) {
        const QString name = component->objectName();
        // Unnamed objects have no key, and names starting with "qt_" belong to Qt's own internal
        // children.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        if (BoundToAction(component) || KeepsCaption(component)) continue;
        QString caption;
        if (!ReadCaption(component, caption)) continue;
        // Empty captions and "-" are not looked up, so they are never recorded as texts.
        if (caption.isEmpty() || caption == QLatin1String("-")) continue;
        const QString text = resources.GetRes(section, name, caption);
        // An empty translation keeps the design-time caption.
        if (!text.isEmpty()) WriteCaption(component, text);
    }
}

}  // namespace corvane
