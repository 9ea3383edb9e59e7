#pragma once
// The about window: the distribution's picture, program and company names, the program's
// version and the distribution's statement.

#include <QImage>
#include <QString>

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QPushButton;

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

private:
    QLabel* imgPicture = nullptr;
    QLabel* lblSoftName = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* lblVersion = nullptr;
    TSafeHtmlView* htmlStatement = nullptr;
    QPushButton* btnExit = nullptr;
};

}  // namespace corvane
