#pragma once
// The main window's workspace, kept per account: taken from the window on exit (and when the
// session is lost) and written to the account's file in the user's data folder; read at the
// next login of that account and put back on the window. A file that cannot be read (damaged,
// of another account) is moved aside and the user told before a new one is written in its
// place; when it cannot be moved nothing is written over it. Entries that cannot be used are
// logged and left out; charts of products no longer offered are skipped.

#include <QRect>

#include "session/WorkspaceFile.h"

namespace corvane {

class TAppDM;
class TfrmExplorer;

class TWorkspace {
public:
    TWorkspace(TfrmExplorer& window, TAppDM& dm);

    // The account's file in the user's data folder.
    QString FilePath() const;

    // Reads the account's file; false (logged) when there is none or it is refused.
    bool Load();
    bool Loaded() const { return loaded_; }
    const TWorkspaceFile& Saved() const { return saved_; }

    // The window's present state.
    TWorkspaceFile Capture() const;
    // Writes the present state to the account's file; false (logged) when it cannot.
    bool Save();

    // Puts the quote view, the lower tab and the column widths back (at construction).
    void ApplyLayout();
    // Puts the splitters back (once the window has its size).
    void ApplySplitters();
    // Shows the window with its saved place and size; false when none was saved (the
    // caller shows it its own way).
    bool ShowWindow();
    // Where a window saved at a place goes on a screen's available area: as saved where it
    // fits, else moved (and made smaller) until it is whole on the screen.
    static QRect PlaceOnScreen(const QRect& saved, const QRect& available);
    // Opens the saved charts (skipping products no longer offered and unknown periods) and
    // brings the saved one to the front. False when no chart was opened. The charts' bars
    // come later: each chart only starts its history request.
    bool RestoreCharts();

private:
    TfrmExplorer& window_;
    TAppDM& dm_;
    TWorkspaceFile saved_;
    bool loaded_ = false;
    bool keepFile_ = false;  // an unreadable file could not be moved aside: leave it alone
};

}  // namespace corvane
