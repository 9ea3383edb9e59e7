// The grid's table model: cell texts (numbers formatted once, when first shown), pictures
// and the column descriptors.
#include <algorithm>

#include "core/Utils.h"
#include "ui/main/KvColGrid.h"

namespace corvane {

// Formats the stored number only when its text was marked stale: as a price when numberKind is
// nkPrice, otherwise as an amount, and caches the result in the mutable text.
const QString& TKvColGridModel::TCell::Text() const {
    if (!textValid) {
        text = numberKind == TKvColGrid::nkPrice
                   ? FormatPrice(decimals, blankZero, QString(), number)
                   : FormatAmount(decimals, blankZero, QString(), number);
        // Later calls return the cached text until the cell is changed again.
        textValid = true;
    }
    return text;
}

// Starts as one empty row of twelve columns, matching the defaults of rows_ and cols_, so an empty
// grid still shows a row.
TKvColGridModel::TKvColGridModel(TKvColGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {
    columns_.resize(static_cast<std::size_t>(cols_));
    cells_.resize(static_cast<std::size_t>(rows_ * cols_));
}

int TKvColGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : rows_;
}

int TKvColGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_;
}

TKvColGridModel::TCell& TKvColGridModel::CellAt(int col, int row) {
    // Row-major with no bounds check, so callers must keep col below cols_ and row below rows_.
    return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

QVariant TKvColGridModel::data(const QModelIndex& index, int role) const {
    // Indexes outside the current size yield an empty value rather than reading past cells_.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= cols_) return {};
    const TCell& cell = cells_[static_cast<std::size_t>(index.row() * cols_ + index.column())];
    switch (role) {
        case Qt::DisplayRole:
            return cell.Text();
        case Qt::TextAlignmentRole:
            // Cells keep only the column's horizontal alignment and are always centred vertically.
            return QVariant::fromValue(
                (columns_[static_cast<std::size_t>(index.column())].alignment &
                 Qt::AlignHorizontal_Mask) |
                Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant TKvColGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= cols_) return {};
    const TColumn& column = columns_[static_cast<std::size_t>(section)];
    switch (role) {
        case Qt::DisplayRole:
            return column.title;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue((column.titleAlignment & Qt::AlignHorizontal_Mask) |
                                       Qt::AlignVCenter);
        default:
            return {};
    }
}

Qt::ItemFlags TKvColGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Cells become editable only when the grid's ReadOnly is cleared.
    if (!grid_.ReadOnly) result |= Qt::ItemIsEditable;
    return result;
}

void TKvColGridModel::Resize(int rows, int cols) {
    // Both sizes are clamped to at least 1, so Resize(0, 5) gives one row of five columns.
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == rows_ && cols == cols_) return;
    // Changing the column count moves every cell's row-major offset, so the model is reset and the
    // overlap is copied, e.g. 3x4 to 2x6 keeps rows 0-1, columns 0-3 at r*6+c.
    if (cols != cols_) {
        beginResetModel();
        std::vector<TCell> cells(static_cast<std::size_t>(rows * cols));
        for (int r = 0; r < std::min(rows, rows_); ++r)
            for (int c = 0; c < std::min(cols, cols_); ++c)
                cells[static_cast<std::size_t>(r * cols + c)] = std::move(CellAt(c, r));
        cells_ = std::move(cells);
        rows_ = rows;
        cols_ = cols;
        columns_.resize(static_cast<std::size_t>(cols));
        endResetModel();
        return;
    }
    // With columns unchanged, rows are added or dropped at the tail of the row-major vector, with
    // insert/remove notices.
    if (rows > rows_) {
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        cells_.resize(static_cast<std::size_t>(rows * cols_));
        rows_ = rows;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), rows, rows_ - 1);
        cells_.resize(static_cast<std::size_t>(rows * cols_));
        rows_ = rows;
        endRemoveRows();
    }
}

}  // namespace corvane
