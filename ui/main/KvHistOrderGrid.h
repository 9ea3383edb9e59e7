#pragma once
// The closed trades of the last history search, with an up or down arrow by the result.

#include "ui/main/KvColGrid.h"

namespace corvane {

class TCustHistorys;
class TProducts;

class TKvHistOrderGrid : public TKvColGrid {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 13;

    explicit TKvHistOrderGrid(QWidget* parent = nullptr);

    TProducts* Products = nullptr;
    void SetHistory(TCustHistorys* history);
    void Reload();
    void LoadTitles() override;

    // The pictures before the order number of a winning and a losing trade.
    static QPixmap ArrowPicture(bool up);

private:
    TCustHistorys* history_ = nullptr;
};

}  // namespace corvane
