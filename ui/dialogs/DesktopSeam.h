#pragma once
// Connects the program's message boxes and web links to the desktop: message boxes become
// QMessageBox dialogs and web addresses open in the desktop's browser. Box captions and
// buttons, and Qt's own dialogs (file, print, colour), follow the user's language.

#include <QString>

namespace corvane {

class TSYSResources;

// texts: the localized texts for the captions and buttons of the boxes (may be null).
void InstallDesktopSeam(TSYSResources* texts = nullptr);

// Loads Qt's own translations for a language file ("…/Simplified.lng", "…/Traditional.lng";
// anything else leaves Qt in English). Missing translation files are skipped.
void ApplyQtTranslations(const QString& languageFile);

}  // namespace corvane
