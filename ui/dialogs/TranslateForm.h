#pragma once
// Translates a window's captions through the localized texts when the window is created.

#include <QString>

class QObject;
class QWidget;

namespace corvane {

class TSYSResources;

// The value of the "tag" property that keeps a control's design-time caption.
constexpr int kKeepCaptionTag = 99;

// Looks up the window title (key "Caption") and the caption of every named label, button,
// check box, group box, tab page, menu and action of the form in the section classId (the
// form's object name when classId is empty). Missing texts are recorded with the current
// caption as their default. Skipped: objects without a name, objects whose "tag" property is
// 99, buttons bound to an action (the action is translated itself), empty captions and "-".
void TranslateForm(TSYSResources& resources, QWidget* form, const QString& classId = QString());

// The translatable caption of an object and a way to set it; false when the object has none.
bool ReadCaption(const QObject* object, QString& caption);
bool WriteCaption(QObject* object, const QString& caption);

}  // namespace corvane
