/*
 * A two-column news grid, time and title, fed by its own TMarketGetThread: StartNews runs or
 * interrupts the thread, each finished fetch reaches Refill on the window thread, which replaces
 * the stored items and the cells, and a double-click on a data row opens that item in a detail
 * window created on first use.
 */
#include "ui/main/RSSNewsGrid.h"

#include <QHeaderView>
#include <QPainter>

#include <algorithm>

#include "model/SYSResources.h"
#include "net/MarketGetThread.h"
#include "ui/main/NewsDetail.h"

namespace corvane {

namespace {

// Fallback column titles, used at construction and when the localized texts have none.
const char16_t* const kTitles[] = {u"时间", u"标题"};

// The "NEWS" picture of the time column: a small folded newspaper.
QPixmap NewsPicture() {
    QPixmap picture(14, 14);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xFF, 0xFF, 0xF0));
    p.drawRect(1, 2, 11, 10);
    p.setPen(QColor(0x20, 0x50, 0xA0));
    // Three text lines, at y 5, 7 and 9.
    for (int y = 5; y <= 10; y += 2) p.drawLine(3, y, 10, y);
    return picture;
}

}  // namespace

TKvRSSNewsGrid::TKvRSSNewsGrid(QWidget* parent, TSYSResources* resources)
    : TKvColGrid(parent, QStringLiteral("TKvRSSNewsGrid")),
      thread_(std::make_unique<TMarketGetThread>()),
      picture_(NewsPicture()) {
    setObjectName(QStringLiteral("KvRSSNewsGrid"));
    SYSResources = resources;
    SetDataColCount(2);
    for (int c = 0; c < 2; ++c) {
        SetColumnTitle(c, QString::fromUtf16(kTitles[c]));
        SetColumnAlignment(c, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter);
    }
    // The time column is as wide as its picture and text need in this font, at least 100.
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000.00.00 00:00")) + 32;
    // 32 pixels beyond the text leave room for the 14-pixel picture; e.g. text 90 wide gives 122,
    // more than kTimeWidth.
    SetColumnWidthEx(0, std::max(kTimeWidth, timeWidth));
    SetColumnWidthEx(1, kTitleWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resize(ColumnWidthsSum() + 2, height());
    // Queued because ItemsReady is emitted on the news thread: the items travel copied in the
    // event and Refill runs on the grid's thread.
    connect(thread_.get(), &TMarketGetThread::ItemsReady, this, &TKvRSSNewsGrid::Refill,
            Qt::QueuedConnection);
}

// Members die in reverse order of declaration, which would end the thread after items_ and
// picture_; resetting first stops it while the grid is whole.
TKvRSSNewsGrid::~TKvRSSNewsGrid() {
    // The thread ends before the list it fills.
    thread_.reset();
}

void TKvRSSNewsGrid::LoadTitles() {
    for (int c = 0; c < 2; ++c)
        SetColumnTitle(c, GetClassResText(TitleKey(c), QString::fromUtf16(kTitles[c])));
}

void TKvRSSNewsGrid::ApplyStyleStandard() {
    TKvColGrid::ApplyStyleStandard();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setStretchLastSection(true);
}

void TKvRSSNewsGrid::SetFeedAddress(const QUrl& address) {
    thread_->SetFeedAddress(address);
}

QUrl TKvRSSNewsGrid::FeedAddress() const {
    return thread_->FeedAddress();
}

void TKvRSSNewsGrid::StartNews(bool start) {
    if (start)
        thread_->Start();
    else
        thread_->Interrupt();
}

void TKvRSSNewsGrid::Refill(const QList<TRSSItem>& items) {
    // Kept so ShowDetail can reach each item's description, which has no cell.
    items_ = items;
    ClearData();
    SetDataRowCount(static_cast<int>(items_.size()));
    for (int row = 0; row < items_.size(); ++row) {
        const TRSSItem& item = items_[row];
        // An item with date 0 gets an empty time cell.
        SetDataCell(0, row, item.Date != 0 ? NewsTimeText(item.Date) : QString());
        SetDataCell(1, row, item.Title);
        SetDataPicture(0, row, picture_);
    }
    // The time column widens when the grid's font needs more than its 100 pixels.
    FitColumnsToContents();
    Q_EMIT Refilled();
}

void TKvRSSNewsGrid::HandleCellDblClick(int gridRow, int gridCol) {
    // Double-clicks on the fixed header rows do nothing; the rest are turned into data
    // coordinates.
    if (gridRow >= kFixedRows) DoDataCellDblClick(gridRow - kFixedRows, gridCol - kFixedCols);
}

void TKvRSSNewsGrid::DoDataCellDblClick(int dataRow, int) {
    ShowDetail(dataRow);
}

void TKvRSSNewsGrid::ShowDetail(int row) {
    if (row < 0 || row >= items_.size()) return;
    if (!detail_) detail_ = new TFormNewsDetail(this);
    // The time is the cell's formatted text, not the item's raw date.
    detail_->ShowItem(CellText(0, row), CellText(1, row), items_[row].Description);
}

}  // namespace corvane
