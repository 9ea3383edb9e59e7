#pragma once
// The look of the program's windows, light (the standard one) or dark, chosen by each user
// under File > Style and kept in that user's "user.cfg" ([Display] Style=Light|Dark).
//
// Light: the desktop's palette, its selection colour darkened where selected text would not
// read on it. Dark: a dark palette for every window and the grids' dark style (ApplyStyleDark); the
// chart keeps its own black background either way. Grids that open later (the news window,
// the account windows) take the chosen style when they are first shown.

#include <QObject>
#include <QPalette>
#include <QString>

class QMenu;
class QWidget;
class QActionGroup;

namespace corvane {

enum class TUiStyle { Light, Dark };

// The style in the user's settings file ("Light" when missing or unknown).
TUiStyle ReadUiStyle(const QString& configFile);
// Stores the style in the settings file, keeping everything else in it; false when the file
// cannot be written.
bool SaveUiStyle(const QString& configFile, TUiStyle style);

// The dark palette of the windows.
QPalette DarkPalette();

// Keeps the program in one style: the palette of the application, every grid now open and
// every grid shown later. Lives as long as its window; a style change outlives it only in
// the settings file.
class TStyleChoice : public QObject {
    Q_OBJECT
public:
    // Adds the submenu "mnuStyle" with the actions "actStyleLight" and "actStyleDark" to
    // menu (children of window, so that the window's translation finds them) and applies
    // the style of configFile. Without a menu (a window that only follows the stored style,
    // such as the login window) nothing is added.
    TStyleChoice(QWidget& window, QMenu* menu, const QString& configFile);
    ~TStyleChoice() override;

    TUiStyle Style() const { return style_; }
    // Applies a style to the application and every open grid, and stores it.
    void Choose(TUiStyle style);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    QWidget& window_;
    QString configFile_;
    TUiStyle style_ = TUiStyle::Light;
    QActionGroup* group_ = nullptr;
    QPalette desktopPalette_;  // the application's palette before this style
};

}  // namespace corvane
