#pragma once
// The market news list of the "市场新闻" tab: one row per feed item with its publication
// time and title, refilled on the window thread whenever the news thread read a feed.
// Double-clicking a row shows the item in the detail window.

#include <QList>
#include <QPixmap>
#include <QUrl>

#include <memory>

#include "net/RSSFeed.h"
#include "ui/main/KvColGrid.h"

namespace corvane {

class TFormNewsDetail;
class TMarketGetThread;
class TSYSResources;

class TKvRSSNewsGrid : public TKvColGrid {
    Q_OBJECT
public:
    static constexpr int kTimeWidth = 100;
    static constexpr int kTitleWidth = 400;

    explicit TKvRSSNewsGrid(QWidget* parent = nullptr, TSYSResources* resources = nullptr);
    ~TKvRSSNewsGrid() override;

    // Column titles from the localized texts ("时间", "标题").
    void LoadTitles() override;
    // The grid base's standard look with whole-row selection and a vertical scroll bar only.
    void ApplyStyleStandard() override;

    void SetFeedAddress(const QUrl& address);
    QUrl FeedAddress() const;
    // true: starts the news thread (first fetch at once); false: interrupts a fetch.
    void StartNews(bool start);

    // Replaces the rows (the window thread's half of a fetch). An empty feed leaves one
    // empty row.
    void Refill(const QList<TRSSItem>& items);
    const QList<TRSSItem>& Items() const { return items_; }
    QString CellText(int column, int row) const { return GetDataCell(column, row); }

    // The detail window of a row (created on first use).
    void ShowDetail(int row);
    TFormNewsDetail* Detail() const { return detail_; }
    TMarketGetThread& Thread() { return *thread_; }

    // Any cell of a data row opens its item.
    void HandleCellDblClick(int gridRow, int gridCol) override;
    void DoDataCellDblClick(int dataRow, int dataCol) override;

Q_SIGNALS:
    void Refilled();

private:
    std::unique_ptr<TMarketGetThread> thread_;
    QList<TRSSItem> items_;
    QPixmap picture_;  // "NEWS"
    TFormNewsDetail* detail_ = nullptr;
};

}  // namespace corvane
