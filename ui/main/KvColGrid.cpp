#include "ui/main/KvColGrid.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "core/Utils.h"
#include "model/SYSResources.h"

namespace corvane {

// ---- Model ----

const QString& TKvColGridModel::TCell::Text() const {
    if (!textValid) {
        text = numberKind == TKvColGrid::nkPrice
                   ? FormatPrice(decimals, blankZero, QString(), number)
                   : FormatAmount(decimals, blankZero, QString(), number);
        textValid = true;
    }
    return text;
}

TKvColGridModel::TKvColGridModel(TKvColGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {
    columns_.resize(static_cast<std::size_t>(cols_));
    cells_.resize(static_cast<std::size_t>(rows_ * cols_));
}

int TKvColGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TKvColGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_;
}

TKvColGridModel::TCell& TKvColGridModel::CellAt(int col, int row) {
    return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

QVariant TKvColGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= cols_) return {};
    const TCell& cell = cells_[static_cast<std::size_t>(index.row() * cols_ + index.column())];
    switch (role) {
        case Qt::DisplayRole:
            return cell.Text();
        case Qt::TextAlignmentRole:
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
    if (!grid_.ReadOnly) result |= Qt::ItemIsEditable;
    return result;
}

void TKvColGridModel::Resize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == rows_ && cols == cols_) return;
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

// ---- Delegate ----

TKvColGridDelegate::TKvColGridDelegate(TKvColGrid& grid)
    : QStyledItemDelegate(&grid), grid_(grid) {}

void TKvColGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int row = index.row();
    const int col = index.column();
    QColor background = grid_.GridColor();
    QColor foreground = opt.palette.color(QPalette::Text);
    QFont font = opt.font;
    grid_.CellLook(row, col, background, foreground, font);
    opt.font = font;
    opt.backgroundBrush = background;
    opt.palette.setColor(QPalette::Text, foreground);
    opt.palette.setColor(QPalette::HighlightedText, foreground);
    opt.state &= ~QStyle::State_HasFocus;
    // A selected row shows the selection colour where the cell has its plain or banded
    // background; cells with a colour of their own keep it.
    if (opt.state & QStyle::State_Selected) {
        opt.state &= ~QStyle::State_Selected;
        const QColor selection = grid_.SelectionColor();
        if (selection.isValid() &&
            (background == grid_.GridColor() || background == grid_.BandPrimary() ||
             background == grid_.BandSecondary()))
            opt.backgroundBrush = selection;
    }
    painter->fillRect(opt.rect, opt.backgroundBrush);
    opt.backgroundBrush = Qt::NoBrush;

    const QPixmap picture = grid_.GetDataPicture(col, row);
    if (!picture.isNull()) {
        const QSize size = picture.deviceIndependentSize().toSize();
        if (opt.text.isEmpty()) {
            const QPoint topLeft(opt.rect.left() + (opt.rect.width() - size.width()) / 2,
                                 opt.rect.top() + (opt.rect.height() - size.height()) / 2);
            painter->drawPixmap(topLeft, picture);
        } else {
            const QPoint topLeft(opt.rect.left() + 2,
                                 opt.rect.top() + (opt.rect.height() - size.height()) / 2);
            painter->drawPixmap(topLeft, picture);
            opt.rect.setLeft(opt.rect.left() + size.width() + 4);
        }
    }
    // Text without the style's own item background.
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(foreground);
    const QRect textRect = opt.rect.adjusted(3, 0, -3, 0);
    const QString text =
        opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width()
            ? QFontMetrics(opt.font).elidedText(opt.text, Qt::ElideRight, textRect.width())
            : opt.text;
    painter->drawText(textRect, static_cast<int>(opt.displayAlignment) | Qt::TextSingleLine, text);
    painter->restore();
    grid_.DrawCell(*painter, option.rect, row, col);
}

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
    maxWidths_.assign(static_cast<std::size_t>(model_->cols_), 0);
    ResetLook();
    SetDefaultRowHeight(19);
    SetTitleRowHeight(19);
    const QFont tahoma = GridFont(QStringLiteral("Tahoma"), 8);
    SetCellFont(tahoma);
    SetTitleFont(tahoma);

    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            HandleCellDblClick(index.row() + kFixedRows, index.column() + kFixedCols);
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TKvColGrid::OnCurrentRowChanged);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                if (section < 0 || static_cast<std::size_t>(section) >= maxWidths_.size()) return;
                const int maximum = maxWidths_[static_cast<std::size_t>(section)];
                if (maximum > 0 && size > maximum)
                    horizontalHeader()->resizeSection(section, maximum);
            });
}

TKvColGrid::~TKvColGrid() = default;

QFont TKvColGrid::GridFont(const QString& family, int pointSize, bool bold) {
    // Without the Windows fonts: the Song face's place goes to the CJK sans face, whose Latin
    // digits are as narrow as the Song face's, so the columns keep their widths; the others
    // take the desktop's sans-serif.
    QString chosen = family;
    if (!QFontDatabase::hasFamily(chosen)) {
        const QString cjk = QStringLiteral("Noto Sans CJK SC");
        chosen = family == QStringLiteral("宋体") && QFontDatabase::hasFamily(cjk)
                     ? cjk
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    QFont font(chosen);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

void TKvColGrid::ResetLook() {
    const QPalette system = QApplication::palette();
    background_ = system.color(QPalette::Base);
    foreground_ = system.color(QPalette::Text);
    line_ = system.color(QPalette::Mid);
    bandPrimary_ = background_;
    bandSecondary_ = background_;
    selection_ = system.color(QPalette::Highlight);
    ApplyPalette();
}

void TKvColGrid::ApplyPalette() {
    QPalette p = palette();
    p.setColor(QPalette::Base, background_);
    p.setColor(QPalette::Window, background_);
    p.setColor(QPalette::Text, foreground_);
    p.setColor(QPalette::Mid, line_);
    p.setColor(QPalette::Dark, line_);
    p.setColor(QPalette::Highlight, selection_);
    viewport()->setAutoFillBackground(true);
    setPalette(p);
    viewport()->update();
}

// ---- Properties ----

void TKvColGrid::SetDataRowCount(int count) {
    dataRowCount_ = std::max(count, 0);
    model_->Resize(dataRowCount_, model_->cols_);
}

void TKvColGrid::SetDataColCount(int count) {
    model_->Resize(model_->rows_, count);
    maxWidths_.resize(static_cast<std::size_t>(model_->cols_), 0);
}

void TKvColGrid::SetFontSize(int size) {
    for (auto& column : model_->columns_) {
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
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_) return;
    auto& cell = model_->CellAt(dataCol, dataRow);
    if (cell.numberKind == nkText && cell.text == text) return;
    cell.text = text;
    cell.numberKind = nkText;
    cell.textValid = true;
    const QModelIndex index = model_->index(dataRow, dataCol);
    Q_EMIT model_->dataChanged(index, index, {Qt::DisplayRole});
}

void TKvColGrid::SetDataNumber(int dataCol, int dataRow, double value, TNumberKind kind,
                               int decimals, bool blankZero) {
    if (dataCol < 0 || dataRow < 0 || dataCol >= model_->cols_ || dataRow >= model_->rows_) return;
    auto& cell = model_->CellAt(dataCol, dataRow);
    if (kind == nkText) kind = nkAmount;
    if (cell.numberKind == kind && cell.number == value && cell.decimals == decimals &&
        cell.blankZero == blankZero)
        return;
    cell.number = value;
    cell.numberKind = kind;
    cell.decimals = static_cast<qint8>(decimals);
    cell.blankZero = blankZero;
    cell.textValid = false;
    const QModelIndex index = model_->index(dataRow, dataCol);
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
    maxWidths_[static_cast<std::size_t>(dataCol)] = maximum;
    if (setWidths_.size() < maxWidths_.size()) setWidths_.resize(maxWidths_.size(), 0);
    setWidths_[static_cast<std::size_t>(dataCol)] = width;
    setColumnWidth(dataCol, width);
}

void TKvColGrid::FitColumnsToContents() {
    const QFontMetrics title(horizontalHeader()->font());
    for (int c = 0; c < model_->cols_; ++c) {
        const auto& column = model_->columns_[static_cast<std::size_t>(c)];
        const QFontMetrics cells(column.fontSet ? column.font : cellFont_);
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
        int width = std::max(set, widest + 10);
        if (maximum > 0) width = std::min(width, maximum);
        if (width != columnWidth(c)) setColumnWidth(c, width);
    }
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
    if (ResSection.isEmpty() || !SYSResources) return def;
    return SYSResources->GetRes(QString(), key, def);
}

QString TKvColGrid::GetClassResText(const QString& key, const QString& def) const {
    if (ResSection.isEmpty() || !SYSResources) return def;
    return SYSResources->GetRes(ResSection, key, def);
}

QString TKvColGrid::TitleKey(int dataCol) const {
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
    if (dataCol >= 0 && dataCol < model_->cols_) {
        const auto& column = model_->columns_[static_cast<std::size_t>(dataCol)];
        font = column.fontSet ? column.font : cellFont_;
    }
    background = background_;
    foreground = foreground_;
    if (banding_) {
        const int gridRow = dataRow + kFixedRows;
        background = gridRow % 2 == 0 ? bandSecondary_ : bandPrimary_;
    }
    if (FlickerActive && GetColumnFlicker(dataCol) && dataRow < dataRowCount_) {
        switch (GetRowFlicker(dataRow)) {
            case -1:
                foreground = FlickerDownColor;
                break;
            case 1:
                foreground = FlickerUpColor;
                break;
            case 100:
                foreground = kGreyText;
                break;
            default:
                break;
        }
    }
}

void TKvColGrid::DrawCell(QPainter&, const QRect&, int, int) const {}

// ---- Look ----

int TKvColGrid::DefaultRowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

int TKvColGrid::TitleRowHeight() const {
    return horizontalHeader()->height();
}

void TKvColGrid::SetDefaultRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(height);
}

void TKvColGrid::SetTitleRowHeight(int height) {
    horizontalHeader()->setFixedHeight(height);
}

void TKvColGrid::SetSelectionColor(const QColor& color, bool shown) {
    selection_ = color;
    if (!shown) selection_ = QColor();
    ApplyPalette();
}

void TKvColGrid::SetGridColors(const QColor& background, const QColor& foreground,
                               const QColor& line) {
    background_ = background;
    foreground_ = foreground;
    if (line.isValid()) line_ = line;
    ApplyPalette();
}

void TKvColGrid::SetBands(bool on, const QColor& primary, const QColor& secondary) {
    banding_ = on;
    if (primary.isValid()) bandPrimary_ = primary;
    if (secondary.isValid()) bandSecondary_ = secondary;
    viewport()->update();
}

void TKvColGrid::SetCellFont(const QFont& font) {
    cellFont_ = font;
    for (auto& column : model_->columns_) {
        column.font = font;
        column.fontSet = false;
    }
    setFont(font);
    viewport()->update();
}

void TKvColGrid::SetTitleFont(const QFont& font) {
    horizontalHeader()->setFont(font);
}

void TKvColGrid::ApplyStyleDark() {
    SetGridColors(Qt::black, Qt::white, QColor(0x1B, 0x1B, 0x1B));
    SetBands(true, QColor(0x09, 0x09, 0x09), QColor(0x16, 0x16, 0x15));
    FlickerUpColor = QColor(0x00, 0x80, 0x00);
    FlickerDownColor = QColor(0xF2, 0xE3, 0x7B);
}

void TKvColGrid::ApplyStyleSilver() {
    setFrameShape(QFrame::Box);
    SetGridColors(QColor(0xC0, 0xC0, 0xC0), QColor(0x00, 0x00, 0xFF), QColor(0x80, 0x80, 0x00));
    SetBands(true, QColor(), QColor());
    FlickerUpColor = QColor(0xFF, 0x00, 0x00);
    FlickerDownColor = QColor(0x00, 0x80, 0x00);
}

void TKvColGrid::ApplyStyleSystem() {
    setFrameShape(QFrame::Box);
    const QPalette system = QApplication::palette();
    SetGridColors(system.color(QPalette::Base), system.color(QPalette::Text), QColor());
    SetBands(true, QColor(), QColor());
    FlickerUpColor = QColor(0xFF, 0x00, 0x00);
    FlickerDownColor = QColor(0x00, 0x80, 0x00);
}

void TKvColGrid::ApplyStyleDarkLarge() {
    ApplyStyleDark();
    FlickerUpColor = QColor(0x00, 0xFF, 0x00);
    FlickerDownColor = QColor(0xFF, 0x00, 0x00);
    SetDefaultRowHeight(21);
    SetFontSize(9);
}

void TKvColGrid::ApplyStyleStandard() {
    setFrameShape(QFrame::NoFrame);
    const QPalette system = QApplication::palette();
    const QFont song = GridFont(QStringLiteral("宋体"), 11);
    SetCellFont(song);
    QFont title = GridFont(QStringLiteral("宋体"), 9);
    SetTitleFont(title);
    SetGridColors(system.color(QPalette::Base), system.color(QPalette::Text),
                  QColor(0xD8, 0xDC, 0xE0));
    SetBands(true, system.color(QPalette::Base), QColor(0xEE, 0xF2, 0xF5));
    FlickerUpColor = QColor(0xFF, 0x00, 0x00);
    FlickerDownColor = QColor(0x00, 0x80, 0x00);
    SetSelectionColor(QColor(0xDF, 0xEE, 0xF2));
    SetDefaultRowHeight(21);
    SetTitleRowHeight(18);
}

}  // namespace corvane
