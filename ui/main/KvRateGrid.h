#pragma once
// The quote list: one row per product with its direction arrow, name, bid and ask, and a chart
// button. Ticks change only their product's row; price cells are highlighted in the direction
// colour for a moment after each tick and fade through one shared timer.

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

#include "ui/dialogs/TradeType.h"
#include "ui/main/KvColGrid.h"

class QTimer;

namespace corvane {

class TProducts;
struct TTickRecord;

class TKvRateGrid : public TKvColGrid {
    Q_OBJECT
public:
    // Highlight time of a fresh tick and the decay step of the timer (ms).
    static constexpr int kFlickerStart = 1200;
    static constexpr int kFlickerStep = 500;
    static constexpr int kFlickerFloor = 200;

    struct TRowDatas {
        QString Symbol;
        QString Name;
        std::int16_t Direction = 0;
        std::uint8_t Tradable = 0;
        std::uint8_t Digits = 0;
        std::int32_t FlickerCount = 0;
    };

    explicit TKvRateGrid(QWidget* parent = nullptr);
    ~TKvRateGrid() override;

    void SetProducts(TProducts* products);
    void LoadProducts();
    // Writes each row's product name again as the product list now names it (the prices and
    // the selection stay).
    void RenameProducts();
    void UpdateTick(const TTickRecord& tick);
    QString SelectedSymbol() const { return selectedSymbol_; }
    const std::vector<TRowDatas>& Rows() const { return rows_; }
    // One step of the highlight decay (what the 500 ms timer runs).
    void DecayFlicker();
    QTimer* FlickerTimer() const { return timer_; }

    int GetRowFlicker(int dataRow) const override;
    void DoDataCellDblClick(int dataRow, int dataCol) override;
    void DoDataRowSelected(int dataRow) override;
    void ClearData() override;
    void ApplyStyleStandard() override;
    void LoadTitles() override;
    void CellLook(int dataRow, int dataCol, QColor& background, QColor& foreground,
                  QFont& font) const override;
    void DrawCell(QPainter& painter, const QRect& rect, int dataRow, int dataCol) const override;

    // "USDCNY" and "USDX" have no chart.
    static bool HasChart(const QString& symbol);
    // The small chart picture of the last column.
    static QPixmap ChartPicture();

Q_SIGNALS:
    void OnSymbolTrade(const QString& symbol, corvane::TTradeType tradeType);
    void OnSymbolSelected(const QString& symbol);
    void OnSymbolNewChart(const QString& symbol);

private:
    int RowOf(const QString& symbol) const;

    TProducts* products_ = nullptr;
    std::vector<TRowDatas> rows_;
    QHash<QString, int> rowBySymbol_;  // upper-case symbol -> row
    QString selectedSymbol_;
    QTimer* timer_;
};

}  // namespace corvane
