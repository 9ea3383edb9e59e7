#pragma once
// The quote tiles: a scrolling panel with one 198 x 112 tile per product showing its bid and
// ask in large digits, the day's high and low, the time of the last tick and the direction.
// Clicking a tile's sell or buy half asks to trade, its corner button asks for a chart and
// its title selects the product.

#include <QHash>
#include <QImage>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

#include "core/TickRecord.h"
#include "ui/dialogs/TradeType.h"

namespace corvane {

class TProducts;
class TProductItem;
class TSYSResources;
class TKvRatePanel;

class TKvTickControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 198;
    static constexpr int kHeight = 112;

    TKvTickControl(TKvRatePanel& panel, QWidget* parent);

    void Init(const TProductItem& product, const QString& bidLabel, const QString& askLabel,
              const QString& lowLabel, const QString& highLabel);
    void SetTick(const TTickRecord& tick);

    QString Symbol() const { return symbol_; }
    QString DisplayName() const { return name_; }
    // The name shown on the tile (the product's name or its code).
    void SetName(const QString& name) {
        name_ = name;
        update();
    }
    bool Tradable() const { return tradable_; }
    int Digits() const { return digits_; }
    const TTickRecord& Tick() const { return tick_; }

    // The areas of a tile (right and bottom edges exclusive).
    enum class TArea { None, Sell, Buy, Chart, Title };
    TArea AreaAt(const QPoint& point) const;
    // Paints the tile as it is now into an image (what paintEvent shows).
    void PaintTo(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawSplitPrice(QPainter& painter, const QRect& rect, double price,
                        const QColor& color) const;
    void DrawArrow(QPainter& painter, const QRect& rect) const;

    TKvRatePanel& panel_;
    QString symbol_;
    QString name_;
    QString bidLabel_, askLabel_, lowLabel_, highLabel_;
    int digits_ = 0;
    bool tradable_ = false;
    TTickRecord tick_{};
    QColor background_ = Qt::black;
    QColor frame_ = QColor(0xFF, 0x00, 0xFF);
    QColor text_ = Qt::white;
    int fontSize_ = 8;
    int smallFontSize_ = 7;
};

class TKvRatePanel : public QScrollArea {
    Q_OBJECT
public:
    explicit TKvRatePanel(QWidget* parent = nullptr);
    ~TKvRatePanel() override;

    TSYSResources* SYSResources = nullptr;
    bool GroupByTradable = true;
    const QString ResSection = QStringLiteral("TKvRatePanel");

    void SetProducts(TProducts* products);
    void SetGroupByTradable(bool on);
    void UpdateTick(const TTickRecord& tick);
    QString SelectedSymbol() const { return selectedSymbol_; }
    void SetSelectedSymbol(const QString& symbol) { selectedSymbol_ = symbol; }
    const std::vector<TKvTickControl*>& Tiles() const { return tiles_; }
    TKvTickControl* TileOf(const QString& symbol) const;
    // Each tile takes its product's name as the product list now shows it.
    void RenameTiles();
    // While stale (the connection is lost) the tiles show their last prices greyed, without
    // the rising/falling background and arrows.
    bool Stale() const { return stale_; }
    void SetStale(bool stale);
    // Places the tiles for the current width.
    void ArrangeTiles();

    // The tile backgrounds for a rising and a falling price, stretched to a size.
    static const QImage& Background(bool rising, const QSize& size);

Q_SIGNALS:
    void OnSymbolTrade(const QString& symbol, corvane::TTradeType tradeType);
    void OnSymbolSelected(const QString& symbol);
    void OnSymbolNewChart(const QString& symbol);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TKvTickControl;
    QString Res(const char* key, const char16_t* def) const;

    QWidget* canvas_;
    TProducts* products_ = nullptr;
    std::vector<TKvTickControl*> tiles_;
    QHash<QString, TKvTickControl*> tileBySymbol_;  // by upper-case symbol
    QString selectedSymbol_;
    bool stale_ = false;
};

}  // namespace corvane
