#pragma once
// The about window: the distribution's picture, program and company names, the program's
// version and the distribution's statement, and the table of the program's keys.

#include <QImage>
#include <QString>

#include <vector>

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace corvane {

class TSoftDistribution;
class TSafeHtmlView;

class TfrmAbout : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent, TAppDM& dm);

    // Fills the window from the distribution record and shows it modally.
    void ShowAbout(const TSoftDistribution& dist);
    // Fills the window without showing it.
    void Fill(const TSoftDistribution& dist);

    // "Version: %d.%d%d Build %d" of a "major.minor.release.build" text; empty when the
    // text is not four numbers.
    static QString VersionText(const QString& fileVersion);
    // The picture the window shows: the program title picture, or the company title picture
    // when the first is empty or does not decode as its kind (logged); null for neither.
    static QImage TitlePicture(const TSoftDistribution& dist);

    // One row of the keys table: the keys (the same in every language) and what they do (a
    // text of the language files, section "frmAbout", with its built-in wording).
    struct TKeyRow {
        const char* keys;
        const char* textKey;
        const char16_t* text;
    };
    static const std::vector<TKeyRow>& KeyRows();

private:
    QLabel* imgPicture = nullptr;
    QLabel* lblSoftName = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* lblVersion = nullptr;
    TSafeHtmlView* htmlStatement = nullptr;
    QTabWidget* pcAbout = nullptr;
    QTableWidget* tblKeys = nullptr;
    QPushButton* btnExit = nullptr;
};

}  // namespace corvane
