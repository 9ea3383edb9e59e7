#pragma once
// The dividends window: the account's dividend movements of a period, their sum and the
// daily dividend rate. It queries once by itself half a second after it opened.

#include <memory>

#include "core/Utils.h"
#include "ui/dialogs/BaseDlgEx.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class QTimer;

namespace corvane {

class TCustFunds;
class TCustFund_Query;

class TfrmAccountDV : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    explicit TfrmAccountDV(QWidget* parent, TAppDM& dm);
    ~TfrmAccountDV() override;

    // The query of the period in the pickers: start date + start time to end date + end time.
    TCustFund_Query BuildQuery() const;
    // Starts the query; its answer fills the grid and the two labels. The search button
    // stays off while the query is on its way.
    void Query();
    const TCustFunds& Funds() const { return *funds_; }

private:
    QLabel* Label1 = nullptr;
    QDateEdit* dtHistStartDate = nullptr;
    QTimeEdit* dtHistStartTime = nullptr;
    QLabel* Label23 = nullptr;
    QDateEdit* dtHistEndDate = nullptr;
    QTimeEdit* dtHistEndTime = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QTableWidget* Grd = nullptr;
    QTimer* Timer2 = nullptr;

protected:
    void InitDialog() override;

private:
    // A text of this window's section of the localized texts.
    QString GetResTextOf(const QString& key, const QString& def) const;
    void ResetGrid(int dataRows);
    void SetCell(int row, int column, const QString& text, Qt::Alignment alignment);
    // The grid and the two labels from the funds of the last answer (none after a failure).
    void ShowFunds();

    std::unique_ptr<TCustFunds> funds_;
};

}  // namespace corvane
