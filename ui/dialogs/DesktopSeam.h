#pragma once
// Connects the program's message boxes and web links to the desktop: message boxes become
// QMessageBox dialogs and web addresses open in the desktop's browser. Box captions and
// buttons, and Qt's own dialogs (file, print, colour), follow the user's language.

#include <QString>

#include "core/MessageBoxes.h"

namespace corvane {

class TSYSResources;

// Connected while it lives; the one it replaced comes back when it goes. Whoever owns the
// texts keeps the seam no longer than them.
class TDesktopSeam {
public:
    // texts: the localized texts for the captions and buttons of the boxes (may be null).
    explicit TDesktopSeam(TSYSResources* texts = nullptr);
    ~TDesktopSeam();
    TDesktopSeam(const TDesktopSeam&) = delete;
    TDesktopSeam& operator=(const TDesktopSeam&) = delete;

private:
    MessageHandler previousBoxes_;
    UrlOpener previousOpener_;
};

// Loads Qt's own translations for a language file ("…/Simplified.lng", "…/Traditional.lng";
// anything else leaves Qt in English) and makes the language's locale the default one.
// Missing translation files are skipped.
void ApplyQtTranslations(const QString& languageFile);

}  // namespace corvane
