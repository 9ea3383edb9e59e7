#pragma once
// The market news list of the "市场新闻" tab: one row per feed item with its publication
// time and title, refilled on the window thread whenever the news thread read a feed.
// Double-clicking a row shows the item in the detail window.

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QTableView>
#include <QUrl>

#include <memory>

#include "net/RSSFeed.h"

namespace corvane {

class TFormNewsDetail;
class TMarketGetThread;
class TSYSResources;

// The rows of the news list. With no items it shows one empty row.
class TRSSNewsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TRSSNewsModel(QObject* parent = nullptr);

    void SetItems(const QList<TRSSItem>& items);
    const QList<TRSSItem>& Items() const { return items_; }
    void SetTitles(const QStringList& titles);
    void SetPicture(const QIcon& picture) { picture_ = picture; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TRSSItem> items_;
    QStringList titles_;
    QIcon picture_;
};

class TKvRSSNewsGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kTimeWidth = 100;
    static constexpr int kTitleWidth = 400;

    explicit TKvRSSNewsGrid(QWidget* parent = nullptr, TSYSResources* resources = nullptr);
    ~TKvRSSNewsGrid() override;

    // Column titles from the localized texts ("时间", "标题").
    void LoadTitles();
    // Banded rows, whole-row selection, vertical scroll bar only, centred titles.
    void ApplyStyleStandard();

    void SetFeedAddress(const QUrl& address);
    QUrl FeedAddress() const;
    // true: starts the news thread (first fetch at once); false: interrupts a fetch.
    void StartNews(bool start);

    // Replaces the rows (the window thread's half of a fetch).
    void Refill(const QList<TRSSItem>& items);
    // Number of items shown; the text of a data cell.
    int DataRowCount() const { return model_->Items().size(); }
    QString CellText(int column, int row) const;

    // The detail window of a row (created on first use).
    void ShowDetail(int row);
    TFormNewsDetail* Detail() const { return detail_; }
    TMarketGetThread& Thread() { return *thread_; }
    TRSSNewsModel& Model() const { return *model_; }

Q_SIGNALS:
    void Refilled();

private:
    TSYSResources* resources_ = nullptr;
    TRSSNewsModel* model_ = nullptr;
    std::unique_ptr<TMarketGetThread> thread_;
    TFormNewsDetail* detail_ = nullptr;
};

}  // namespace corvane
