#pragma once
// The account's money figures in two columns: labels and values, refreshed after every
// recomputation of the account.

#include "ui/main/KvColGrid.h"

namespace corvane {

class TCustomerItem;

class TKvAccountInfoGrid : public TKvColGrid {
    Q_OBJECT
public:
    static constexpr int kRows = 8;

    explicit TKvAccountInfoGrid(QWidget* parent = nullptr);

    void SetCustomer(TCustomerItem* customer);
    void Reload();
    // Rewrites the value column.
    void UpdateValues();
    void LoadTitles() override;
    void ApplyStyleStandard() override;
    void CellLook(int dataRow, int dataCol, QColor& background, QColor& foreground,
                  QFont& font) const override;

private:
    TCustomerItem* customer_ = nullptr;
};

}  // namespace corvane
