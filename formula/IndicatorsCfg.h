#pragma once
// The indicator library configuration window: the indicators with their titles and groups,
// the parameters of the one selected (values editable) and its remark. With editing allowed
// (the debug switch) titles, groups and formulas can be edited and indicators added and
// deleted. The window works on its own copy of the library.

#include <QDialog>

#include "formula/Indicators.h"
#include "formula/TextLookup.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace corvane {

class TfrmIndicatorsCfg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIndicatorsCfg(QWidget* parent = nullptr, const TTextLookup& texts = {});

    // Copies the library into the window, shows it modally and, when confirmed, copies the
    // window's library back. True when confirmed.
    bool Execute(TIndicators& library, bool editingAllowed);
    // The first half of Execute: the copy and the grids.
    void Prepare(const TIndicators& library, bool editingAllowed);
    // The window's own library.
    const TIndicators& Library() const { return library_; }

    // Shows the details of the indicator in that row of grdInds.
    void ShowDetails(int row);
    // The formula text window for the indicator of the row (editing only).
    void EditFormula(int row);
    // "增加" and "删除" (editing only).
    void AddIndicator();
    void DeleteIndicator();

private:
    void FillIndicators();
    void ClearDetails();
    void IndicatorEdited(int row, int column);
    void ParameterEdited(int row, int column);
    QString Text(const char* key, const QString& def) const;

    TTextLookup texts_;
    TIndicators library_;
    bool editing_ = false;
    bool filling_ = false;
    TIndicator* shown_ = nullptr;
    QTableWidget* grdInds = nullptr;
    QTableWidget* grdParms = nullptr;
    QLabel* lblParmError = nullptr;  // why a parameter value was refused
    QPlainTextEdit* mmRemark = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace corvane
