#pragma once
// The trailing-stop window of one position (from the positions grid's pop-up menu): the
// distance in points within the range the product allows, a button that ends the trailing,
// and the sentence that the stop trails only while the program runs.

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QPushButton;

namespace corvane {

class TTrailingStopEdit;

class TfrmTrailingStopDlg : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    TfrmTrailingStopDlg(QWidget* parent, TAppDM& dm);

    // Fills the window for a listed position; false when it is not listed.
    bool Prepare(const QString& billId);
    // Prepare, then run modally; true when a setting was applied or the trailing ended.
    bool ShowPosition(const QString& billId);

private:
    void Submit();
    void EndTrailing();

    QString billId_;
    QLabel* lblTrailBill = nullptr;
    TTrailingStopEdit* edtTrail = nullptr;
    QLabel* lblTrailError = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace corvane
