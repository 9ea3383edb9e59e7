#include "ui/main/RSSNewsGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "model/SYSResources.h"
#include "net/MarketGetThread.h"
#include "ui/main/NewsDetail.h"

namespace corvane {

namespace {

const QString kSection = QStringLiteral("TKvRSSNewsGrid");

// The "NEWS" picture of the time column: a small folded newspaper.
QIcon NewsPicture() {
    QPixmap picture(14, 14);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xFF, 0xFF, 0xF0));
    p.drawRect(1, 2, 11, 10);
    p.setPen(QColor(0x20, 0x50, 0xA0));
    for (int y = 5; y <= 10; y += 2) p.drawLine(3, y, 10, y);
    return QIcon(picture);
}

}  // namespace

TRSSNewsModel::TRSSNewsModel(QObject* parent)
    : QAbstractTableModel(parent), titles_({QStringLiteral("时间"), QStringLiteral("标题")}) {}

void TRSSNewsModel::SetItems(const QList<TRSSItem>& items) {
    beginResetModel();
    items_ = items;
    endResetModel();
}

void TRSSNewsModel::SetTitles(const QStringList& titles) {
    titles_ = titles;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int TRSSNewsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max<int>(1, items_.size());
}

int TRSSNewsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TRSSNewsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size()) return QVariant();
    const TRSSItem& item = items_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 1) return item.Title;
            return item.Date != 0 ? NewsTimeText(item.Date) : QString();
        case Qt::DecorationRole:
            return index.column() == 0 ? QVariant(picture_) : QVariant();
        case Qt::ToolTipRole:
            return index.column() == 1 ? QVariant(item.Title) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return QVariant();
    }
}

QVariant TRSSNewsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return QVariant();
    if (role == Qt::DisplayRole) return titles_.value(section);
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
    return QVariant();
}

TKvRSSNewsGrid::TKvRSSNewsGrid(QWidget* parent, TSYSResources* resources)
    : QTableView(parent),
      resources_(resources),
      model_(new TRSSNewsModel(this)),
      thread_(std::make_unique<TMarketGetThread>()) {
    setObjectName(QStringLiteral("KvRSSNewsGrid"));
    model_->SetPicture(NewsPicture());
    setModel(model_);
    // The time column is as wide as its picture and text need in this font, at least 100.
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000.00.00 00:00")) + 32;
    setColumnWidth(0, std::max(kTimeWidth, timeWidth));
    setColumnWidth(1, kTitleWidth);
    setMinimumWidth(kTimeWidth + kTitleWidth + 2);
    connect(thread_.get(), &TMarketGetThread::ItemsReady, this, &TKvRSSNewsGrid::Refill,
            Qt::QueuedConnection);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { ShowDetail(index.row()); });
}

TKvRSSNewsGrid::~TKvRSSNewsGrid() {
    // The thread ends before the list it fills.
    thread_.reset();
}

void TKvRSSNewsGrid::LoadTitles() {
    if (!resources_) return;
    model_->SetTitles(
        {resources_->GetRes(kSection, QStringLiteral("Col0"), QStringLiteral("时间")),
         resources_->GetRes(kSection, QStringLiteral("Col1"), QStringLiteral("标题"))});
}

void TKvRSSNewsGrid::ApplyStyleStandard() {
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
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
    model_->SetItems(items);
    Q_EMIT Refilled();
}

QString TKvRSSNewsGrid::CellText(int column, int row) const {
    return model_->data(model_->index(row, column), Qt::DisplayRole).toString();
}

void TKvRSSNewsGrid::ShowDetail(int row) {
    if (row < 0 || row >= model_->Items().size()) return;
    if (!detail_) detail_ = new TFormNewsDetail(this);
    const TRSSItem& item = model_->Items()[row];
    detail_->ShowItem(CellText(0, row), CellText(1, row), item.Description);
}

}  // namespace corvane
