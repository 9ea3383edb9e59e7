/*
 * Shows data cells in a table view backed by its own model, with per-column titles, fonts,
 * alignment and width caps, plus hooks that subclasses override for cell colours, row flicker,
 * double clicks and row selection. The cell setters write into the model. When a value really
 * changed, they tell the view only if the cell is on screen, and they note the cell for width
 * fitting. A single-shot 16 ms timer gathers those notes, so FitChangedColumns widens columns once
 * per burst of changes. It uses a per-column cache of the widest text measured. Columns widen by
 * themselves but never narrow, and maxWidths_ caps every width, including one the user drags.
 */
#include "ui/main/KvColGrid.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/Utils.h"
#include "model/SYSResources.h"

namespace corvane {

// ---- Grid ----

TKvColGrid::TKvColGrid(QWidget* parent, const QString& className)
    : QTableView(parent), ResSection(className), model_(new TKvColGridModel(*this)) {
    setModel(model_);
    setItemDelegate(new TKvColGridDelegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(8);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(8);
    // One cap per model column; 0 means the column has no cap. SetDataColCount resizes this vector
    // whenever the column count changes.
    maxWidths_.assign(static_cast<std::size_t>(model_->cols_), 0);
    ResetLook();
    SetDefaultRowHeight(19);
    SetTitleRowHeight(19);
    const QFont tahoma = GridFont(QStringLiteral("Tahoma"), 8);
    SetCellFont(tahoma);
    SetTitleFont(tahoma);

    // Values that grow past their column widen it at the screen's pace, once for a burst.
    fitTimer_ = new QTimer(this);
    fitTimer_->setSingleShot(true);
    fitTimer_->setInterval(16);
    connect(fitTimer_, &QTimer::timeout, this, &TKvColGrid::FitChangedColumns);

    // Model indices have no fixed rows or columns. Adding kFixedRows and kFixedCols turns them
    // into grid coordinates, which HandleCellDblClick subtracts again.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            HandleCellDblClick(index.row() + kFixedRows, index.column() + kFixedCols);
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TKvColGrid::OnCurrentRowChanged);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                // A drag or setColumnWidth past a column's cap is pulled back to the cap.
                // resizeSection emits sectionResized again with size equal to the cap, so that
                // second call stops here and nothing loops.
                if (section < 0 || static_cast<std::size_t>(section) >= maxWidths_.size()) return;
                const int maximum = maxWidths_[static_cast<std::size_t>(section)];
                if (maximum > 0 && size > maximum)
                    horizontalHeader()->resizeSection(section, maximum);
            });
}

TKvColGrid::~TKvColGrid() = default;

// ---- Properties ----

void TKvColGrid::SetDataRowCount(int count) {
    // A negative count becomes 0. The model keeps its current column count.
    dataRowCount_ = std::max(count, 0);
    model_->Resize(dataRowCount_, model_->cols_);
}

void TKvColGrid::SetDataColCount(int count) {
    model_->Resize(model_->rows_, count);
    // Columns added here get a cap of 0, so they are uncapped. Columns removed lose their caps.
    maxWidths_.resize(static_cast<std::size_t>(model_->cols_), 0);
}

void TKvColGrid::SetFontSize(int size) {
    for (auto& column : model_->columns_) {
        // A column without its own font first copies the grid font, keeping the grid's family.
        // Afterwards every column counts as having its own font, so later changes to cellFont_ no
        // longer reach it through the fallback in CellLook.
        if (!column.fontSet) column.font = cellFont_;
        column.font.setPointSize(size);
        column.fontSet = true;
    }
    cellFont_.setPointSize(size);
    viewport()->update();
}

void TKvColGrid::SetFontStyles(bool bold, bool italic) {
    for (auto& column : model_->columns_) {
        if (!column.fontSet) column.font = cellFont_;
        column.font.setBold(bold);
        column.font.setItalic(italic);
        column.fontSet = true;
    }
    cellFont_.setBold(bold);
    cellFont_.setItalic(italic);
    viewport()->update();
}

// ---- Cells and columns ----

void TKvColGrid::SetDataCell(int dataCol, int dataRow, const QString& text) {
    // Out-of-range coordinates are ignored, as in every cell accessor here.
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_) return;
    auto& cell = model_->CellAt(dataCol, dataRow);
    // An unchanged text returns early, with no repaint and no width check. A cell that held a
    // number always counts as changed, even if its text matches.
    if (cell.numberKind == nkText && cell.text == text) return;
    cell.text = text;
    cell.numberKind = nkText;
    cell.textValid = true;
    AnnounceCell(dataCol, dataRow);
    NoteCellChanged(dataCol, dataRow);
}

void TKvColGrid::SetDataNumber(int dataCol, int dataRow, double value, TNumberKind kind,
                               int decimals, bool blankZero) {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_) return;
    auto& cell = model_->CellAt(dataCol, dataRow);
    // nkText cannot mark a number, so it becomes nkAmount. Clearing textValid marks the stored
    // string as out of date for the new value.
    if (kind == nkText) kind = nkAmount;
    // The comparison is exact, so any change to the value, format or blankZero repaints the cell
    // and re-measures it.
    if (cell.numberKind == kind && cell.number == value && cell.decimals == decimals &&
        cell.blankZero == blankZero)
        return;
    cell.number = value;
    cell.numberKind = kind;
    cell.decimals = static_cast<qint8>(decimals);
    cell.blankZero = blankZero;
    cell.textValid = false;
    AnnounceCell(dataCol, dataRow);
    NoteCellChanged(dataCol, dataRow);
}

void TKvColGrid::AnnounceCell(int dataCol, int dataRow) {
    // A row out of sight is left out: the view paints it from the model when it comes into
    // sight, and telling it costs more than the new value (a tick changes a few cells in each
    // of hundreds of rows).
    if (!isVisible()) return;
    const int y = rowViewportPosition(dataRow);
    // Checks that part of the row lies in the viewport. With a row height of 19, y = -19 puts the
    // bottom edge at 0, which is out; y = -18 leaves one pixel in sight.
    if (y + rowHeight(dataRow) <= 0 || y >= viewport()->height()) return;
    const QModelIndex index = model_->index(dataRow, dataCol);
    // Naming only DisplayRole tells the view that just the text changed.
    Q_EMIT model_->dataChanged(index, index, {Qt::DisplayRole});
}

QString TKvColGrid::GetDataCell(int dataCol, int dataRow) const {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_)
        return {};
    return model_->CellAt(dataCol, dataRow).Text();
}

void TKvColGrid::SetDataPicture(int dataCol, int dataRow, const QPixmap& picture) {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_) return;
    model_->CellAt(dataCol, dataRow).picture = picture;
    // Unlike the text and number setters, this repaints whether or not the cell is in sight. It
    // does not note the cell for width fitting.
    InvalidateCell(dataCol, dataRow);
}

QPixmap TKvColGrid::GetDataPicture(int dataCol, int dataRow) const {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_)
        return {};
    return model_->CellAt(dataCol, dataRow).picture;
}

void TKvColGrid::SetColumnTitle(int dataCol, const QString& text) {
    if (dataCol < 0 || dataCol >= model_->cols_) return;
    model_->columns_[static_cast<std::size_t>(dataCol)].title = text;
    Q_EMIT model_->headerDataChanged(Qt::Horizontal, dataCol, dataCol);
}

QString TKvColGrid::ColumnTitle(int dataCol) const {
    if (dataCol < 0 || dataCol >= model_->cols_) return {};
    return model_->columns_[static_cast<std::size_t>(dataCol)].title;
}

void TKvColGrid::SetColumnFlicker(int dataCol, bool flicker) {
    if (dataCol < 0 || dataCol >= model_->cols_) return;
    model_->columns_[static_cast<std::size_t>(dataCol)].flicker = flicker;
}

bool TKvColGrid::GetColumnFlicker(int dataCol) const {
    if (dataCol < 0 || dataCol >= model_->cols_) return false;
    return model_->columns_[static_cast<std::size_t>(dataCol)].flicker;
}

void TKvColGrid::SetColumnAlignment(int dataCol, Qt::Alignment cells, Qt::Alignment title) {
    if (dataCol < 0 || dataCol >= model_->cols_) return;
    auto& column = model_->columns_[static_cast<std::size_t>(dataCol)];
    column.alignment = cells;
    column.titleAlignment = title;
    Q_EMIT model_->headerDataChanged(Qt::Horizontal, dataCol, dataCol);
    InvalidateColumn(dataCol);
}

void TKvColGrid::SetColumnFont(int dataCol, const QFont& font) {
    if (dataCol < 0 || dataCol >= model_->cols_) return;
    auto& column = model_->columns_[static_cast<std::size_t>(dataCol)];
    column.font = font;
    column.fontSet = true;
    InvalidateColumn(dataCol);
}

void TKvColGrid::SetColumnWidthEx(int dataCol, int width, int maximum) {
    if (dataCol < 0 || dataCol >= model_->cols_) return;
    // Both the requested width and the cap are kept. FitColumnsToContents never sets a column
    // below the requested width, and setWidths_ grows lazily to match maxWidths_.
    maxWidths_[static_cast<std::size_t>(dataCol)] = maximum;
    if (setWidths_.size() < maxWidths_.size()) setWidths_.resize(maxWidths_.size(), 0);
    setWidths_[static_cast<std::size_t>(dataCol)] = width;
    setColumnWidth(dataCol, width);
}

void TKvColGrid::SetUserColumnWidth(int dataCol, int width) {
    if (dataCol < 0 || dataCol >= model_->cols_ || width <= 0) return;
    const int maximum = maxWidths_[static_cast<std::size_t>(dataCol)];
    // The cap wins over the user's width. For example, a cap of 120 and a drag to 200 gives 120,
    // while a cap of 0 keeps 200.
    SetColumnWidthEx(dataCol, maximum > 0 ? std::min(width, maximum) : width, maximum);
}

void TKvColGrid::FitColumnsToContents() {
    const QFontMetrics title(horizontalHeader()->font());
    for (int c = 0; c < model_->cols_; ++c) {
        const auto& column = model_->columns_[static_cast<std::size_t>(c)];
        const QFontMetrics cells(column.fontSet ? column.font : cellFont_);
        // Starts from the title's width, so a column never fits narrower than its title text plus
        // the 10-pixel margin.
        int widest = title.horizontalAdvance(column.title);
        // The first rows stand for the rest: measuring thousands of rows would stall a reload.
        for (int r = 0; r < std::min(model_->rows_, kFitSampleRows); ++r) {
            const auto& cell = model_->CellAt(c, r);
            const QString& text = cell.Text();
            int w = text.isEmpty() ? 0 : cells.horizontalAdvance(text);
            if (!cell.picture.isNull())
                w += cell.picture.deviceIndependentSize().toSize().width() + 4;
            widest = std::max(widest, w);
        }
        const std::size_t i = static_cast<std::size_t>(c);
        const int set = i < setWidths_.size() ? setWidths_[i] : 0;
        const int maximum = i < maxWidths_.size() ? maxWidths_[i] : 0;
        // Example: a set width of 80 and a widest cell of 95 give 105. With a cap of 100 this
        // becomes 100, and it is applied only if wider than the column is now.
        int width = std::max(set, widest + 10);
        if (maximum > 0) width = std::min(width, maximum);
        // Never narrower by itself: a value that was once wider may come back on the next tick.
        if (width > columnWidth(c)) setColumnWidth(c, width);
    }
}

void TKvColGrid::NoteCellChanged(int dataCol, int dataRow) {
    if (pendingColumns_.size() < static_cast<std::size_t>(model_->cols_))
        pendingColumns_.resize(static_cast<std::size_t>(model_->cols_), false);
    // Cells are listed one by one until kMaxPendingCells is reached across all columns. After
    // that, a further change in a column marks the whole column, which FitChangedColumns then
    // samples over its first rows.
    if (!pendingColumns_[static_cast<std::size_t>(dataCol)]) {
        if (pendingCells_.size() < kMaxPendingCells)
            pendingCells_.emplace_back(dataCol, dataRow);
        else
            pendingColumns_[static_cast<std::size_t>(dataCol)] = true;
    }
    // Only the first change starts the timer. Later changes within 16 ms are handled by the same
    // timeout.
    if (!fitTimer_->isActive()) fitTimer_->start();
}

// Measures with the font that CellLook returns, so a subclass's bold column counts. A picture adds
// its width plus 4.
int TKvColGrid::CellTextWidth(int dataCol, int dataRow) const {
    const auto& cell = model_->CellAt(dataCol, dataRow);
    const QString& text = cell.Text();
    QColor background, foreground;
    QFont font = cellFont_;
    CellLook(dataRow, dataCol, background, foreground, font);
    int w = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
    if (!cell.picture.isNull()) w += cell.picture.deviceIndependentSize().toSize().width() + 4;
    return w;
}

// Results are cached per column, keyed by number kind, font and, for numbers, decimals. Example:
// if 1234.5 was measured at 50 pixels, 999.0 returns 50 without measuring. 12345.6 raises the
// entry's positive bound, is measured, and the larger width is kept. A text no longer in
// characters than the longest seen returns the stored width.
int TKvColGrid::ChangedCellWidth(int dataCol, int dataRow) {
    const auto& cell = model_->CellAt(dataCol, dataRow);
    if (!cell.picture.isNull()) return CellTextWidth(dataCol, dataRow);
    QColor background, foreground;
    QFont font = cellFont_;
    CellLook(dataRow, dataCol, background, foreground, font);
    if (measured_.size() < static_cast<std::size_t>(model_->cols_))
        measured_.resize(static_cast<std::size_t>(model_->cols_));
    auto& seen = measured_[static_cast<std::size_t>(dataCol)];
    const bool number = cell.numberKind != nkText;
    auto entry = std::find_if(seen.begin(), seen.end(), [&](const TMeasured& m) {
        return m.numberKind == cell.numberKind && (!number || m.decimals == cell.decimals) &&
               m.font == font;
    });
    if (entry == seen.end())
        entry = seen.insert(seen.end(), TMeasured{font, cell.numberKind, cell.decimals});
    // A number's text is no longer than that of a number of the same format farther from
    // zero on the same side; digits are as wide as each other in the grids' fonts, and a
    // column never narrows by itself, so the widest seen stands for it.
    if (number && std::isfinite(cell.number)) {
        const double value = cell.number;
        if (value >= 0 ? value <= entry->positive : -value <= entry->negative) return entry->width;
        (value >= 0 ? entry->positive : entry->negative) = std::abs(value);
    } else if (number) {
        // Not a finite number: measured as it is, standing for no other.
        return QFontMetrics(font).horizontalAdvance(cell.Text());
    } else if (cell.Text().size() <= entry->length) {
        return entry->width;
    }
    const QString& text = cell.Text();
    // Length and width are both maxima, so the stored width may come from a different, wider
    // string than the longest one.
    entry->length = std::max(entry->length, text.size());
    entry->width = std::max(entry->width, QFontMetrics(font).horizontalAdvance(text));
    return entry->width;
}

Qt::Alignment TKvColGrid::CellAlignment(int dataCol) const {
    // Only the horizontal bits of the column's alignment are used; cells are always centred
    // vertically. An out-of-range column gets left alignment.
    if (dataCol < 0 || dataCol >= model_->cols_) return Qt::AlignLeft | Qt::AlignVCenter;
    return (model_->columns_[static_cast<std::size_t>(dataCol)].alignment &
            Qt::AlignHorizontal_Mask) |
           Qt::AlignVCenter;
}

// Only reads the cache that ChangedCellWidth fills. It returns -1 for a text cell, a column with
// no cache entry for this format and font, or a value farther from zero than any measured on its
// side.
int TKvColGrid::KnownTextWidth(int dataCol, int dataRow, const QFont& font) const {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_ ||
        static_cast<std::size_t>(dataCol) >= measured_.size())
        return -1;
    const auto& cell = model_->CellAt(dataCol, dataRow);
    if (cell.numberKind == nkText) return -1;
    for (const TMeasured& m : measured_[static_cast<std::size_t>(dataCol)]) {
        if (m.numberKind != cell.numberKind || m.decimals != cell.decimals || !(m.font == font))
            continue;
        const double value = cell.number;
        return (value >= 0 ? value <= m.positive : -value <= m.negative) ? m.width : -1;
    }
    return -1;
}

void TKvColGrid::FitChangedColumns() {
    fitTimer_->stop();
    // Holds one width per column. A column left at 0 is not touched below.
    std::vector<int> needed(static_cast<std::size_t>(model_->cols_), 0);
    // Notes for cells past the current row or column counts are skipped, since the grid may have
    // shrunk after they were noted.
    for (const auto& [c, r] : pendingCells_)
        if (c < model_->cols_ && r < model_->rows_)
            needed[static_cast<std::size_t>(c)] =
                std::max(needed[static_cast<std::size_t>(c)], ChangedCellWidth(c, r));
    for (std::size_t c = 0; c < pendingColumns_.size() && c < needed.size(); ++c) {
        if (!pendingColumns_[c]) continue;
        const int col = static_cast<int>(c);
        for (int r = 0; r < std::min(model_->rows_, kFitSampleRows); ++r)
            needed[c] = std::max(needed[c], ChangedCellWidth(col, r));
    }
    // Notes are cleared before any resizing, so changes made during resizing start a new burst.
    pendingCells_.clear();
    pendingColumns_.assign(pendingColumns_.size(), false);
    for (int c = 0; c < model_->cols_; ++c) {
        const std::size_t i = static_cast<std::size_t>(c);
        if (needed[i] == 0) continue;
        const int maximum = i < maxWidths_.size() ? maxWidths_[i] : 0;
        int width = needed[i] + 10;  // the cell's margins
        if (maximum > 0) width = std::min(width, maximum);
        // A stretched column gets its width from the view. Its need goes into stretchNeed_
        // instead, which is one value for all stretched columns and only grows.
        if (horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch)
            stretchNeed_ = std::max(stretchNeed_, width);
        else if (width > columnWidth(c))
            setColumnWidth(c, width);
    }
    KeepRoomForStretchedColumns();
}

// Stretched columns share what the view has beyond the others: the view keeps at least the
// room that gives each of them the widest value seen.
void TKvColGrid::KeepRoomForStretchedColumns() {
    // Example: fixed columns totalling 300, two stretched columns, stretchNeed_ 80, a frame width
    // of 1 and a scroll bar hint of 17 give 300 + 160 + 2 + 17 = 479. Hidden columns count in
    // neither sum, and the minimum width only rises.
    if (stretchNeed_ == 0) return;
    int fixed = 0, stretched = 0;
    for (int c = 0; c < model_->cols_; ++c) {
        if (horizontalHeader()->isSectionHidden(c)) continue;
        if (horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch)
            ++stretched;
        else
            fixed += columnWidth(c);
    }
    const int minimum = fixed + stretched * stretchNeed_ + 2 * frameWidth() +
                        verticalScrollBar()->sizeHint().width();
    if (minimum > minimumWidth()) setMinimumWidth(minimum);
}

void TKvColGrid::SetStale(bool stale) {
    if (stale_ == stale) return;
    stale_ = stale;
    // Staleness changes the colour of every cell through CellLook, so the whole viewport is
    // repainted.
    viewport()->update();
}

int TKvColGrid::ColumnWidthsSum() const {
    int sum = 0;
    for (int c = 0; c < model_->cols_; ++c) sum += columnWidth(c);
    return sum;
}

void TKvColGrid::InvalidateCell(int dataCol, int dataRow) {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_) return;
    const QModelIndex index = model_->index(dataRow, dataCol);
    Q_EMIT model_->dataChanged(index, index);
}

void TKvColGrid::InvalidateRow(int dataRow) {
    if (dataRow < 0 || dataRow >= model_->rows_) return;
    Q_EMIT model_->dataChanged(model_->index(dataRow, 0),
                               model_->index(dataRow, model_->cols_ - 1));
}

void TKvColGrid::InvalidateColumn(int dataCol) {
    if (dataCol < 0 || dataCol >= model_->cols_) return;
    Q_EMIT model_->dataChanged(model_->index(0, dataCol),
                               model_->index(model_->rows_ - 1, dataCol));
}

// ---- Texts ----

QString TKvColGrid::GetResText(const QString& key, const QString& def) const {
    // Returns the default when there is no section or no SYSResources object. This lookup uses the
    // empty section, while GetClassResText uses the grid's own section.
    if (ResSection.isEmpty() || !SYSResources) return def;
    return SYSResources->GetRes(QString(), key, def);
}

QString TKvColGrid::GetClassResText(const QString& key, const QString& def) const {
    if (ResSection.isEmpty() || !SYSResources) return def;
    return SYSResources->GetRes(ResSection, key, def);
}

QString TKvColGrid::TitleKey(int dataCol) const {
    // Example: section TKvAccountInfoGrid and column 3 give "TKvAccountInfoGrid_GridTitle(3)".
    return QStringLiteral("%1_GridTitle(%2)").arg(ResSection).arg(dataCol);
}

// ---- Hooks ----

int TKvColGrid::GetRowFlicker(int) const {
    return 0;
}

void TKvColGrid::HandleCellDblClick(int gridRow, int gridCol) {
    if (gridCol > kFixedCols && gridRow >= kFixedRows)
        DoDataCellDblClick(gridRow - kFixedRows, gridCol - kFixedCols);
}

void TKvColGrid::DoDataCellDblClick(int, int) {}

void TKvColGrid::DoDataRowSelected(int) {}

void TKvColGrid::OnCurrentRowChanged(const QModelIndex& current, const QModelIndex&) {
    if (!current.isValid()) return;
    // Model rows are data rows directly. Rows at or past dataRowCount_ do not reach the hook.
    const int dataRow = current.row();  // the title row is the header
    if (dataRow < dataRowCount_) DoDataRowSelected(dataRow);
}

void TKvColGrid::ClearData() {
    SetDataRowCount(0);
    for (int c = 0; c < model_->cols_; ++c) {
        auto& cell = model_->CellAt(c, 0);
        cell.text.clear();
        cell.numberKind = nkText;
        cell.textValid = true;
        cell.picture = QPixmap();
    }
    InvalidateRow(0);
}

void TKvColGrid::LoadTitles() {}

void TKvColGrid::CellLook(int dataRow, int dataCol, QColor& background, QColor& foreground,
                          QFont& font) const {
    // Takes the column's own font or the grid font. For an out-of-range column, the font passed in
    // is kept.
    if (dataCol >= 0 && dataCol < model_->cols_) {
        const auto& column = model_->columns_[static_cast<std::size_t>(dataCol)];
        font = column.fontSet ? column.font : cellFont_;
    }
    background = background_;
    foreground = foreground_;
    if (banding_) {
        const int gridRow = dataRow + kFixedRows;
        // Banding counts grid rows, including fixed rows, so the row's parity is that of dataRow
        // plus kFixedRows.
        background = gridRow % 2 == 0 ? bandSecondary_ : bandPrimary_;
    }
    // Stale text is grey, and the method returns here, so flicker colours never show while stale.
    // Background banding still applies.
    if (stale_) {
        foreground = GreyText();
        return;
    }
    if (FlickerActive && GetColumnFlicker(dataCol) && dataRow < dataRowCount_) {
        // Row codes from the hook: -1 gives the down colour, 1 the up colour, 100 grey, and any
        // other code keeps the normal foreground. This applies only when flicker is active, the
        // column has flicker set, and the row is a data row.
        switch (GetRowFlicker(dataRow)) {
            case -1:
                foreground = FlickerDownColor;
                break;
            case 1:
                foreground = FlickerUpColor;
                break;
            case 100:
                foreground = GreyText();
                break;
            default:
                break;
        }
    }
}

void TKvColGrid::DrawCell(QPainter&, const QRect&, int, int) const {}
}  // namespace corvane
