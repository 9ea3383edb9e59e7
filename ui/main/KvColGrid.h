#pragma once
// The read-only column grid under every list of the trading screen: a table model of texts
// (and optional cell pictures) addressed in data coordinates, a title row taken from the
// localized texts, row banding, and up/down colouring of "flicker" columns by the direction
// of each row. Derived grids override the virtual hooks for their own colours, drawing,
// double-clicks and row selection.
//
// The title row is the view's horizontal header: data row r is grid row r + 1 and data
// column c is grid column c (there are no fixed columns).

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>

class QTimer;

#include <vector>

namespace corvane {

class TSYSResources;

class TKvColGrid;

// The model behind a TKvColGrid: the texts of every cell and the column descriptors.
class TKvColGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TKvColGridModel(TKvColGrid& grid);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    friend class TKvColGrid;

    struct TColumn {
        QString title;
        bool flicker = false;
        Qt::Alignment alignment = Qt::AlignLeft;
        Qt::Alignment titleAlignment = Qt::AlignCenter;
        QFont font;
        bool fontSet = false;
    };
    // A cell holds a text, or a number that is formatted only when it is shown (price cells
    // change on every tick, but only the visible ones are ever drawn).
    struct TCell {
        mutable QString text;
        QPixmap picture;
        double number = 0;
        quint8 numberKind = 0;  // TKvColGrid::TNumberKind
        qint8 decimals = 0;
        bool blankZero = false;
        mutable bool textValid = true;
        const QString& Text() const;
    };

    TCell& CellAt(int col, int row);
    void Resize(int rows, int cols);

    TKvColGrid& grid_;
    int rows_ = 1;  // grid rows below the title row: max(DataRowCount, 1)
    int cols_ = 12;
    std::vector<TColumn> columns_;
    std::vector<TCell> cells_;  // row-major, rows_ x cols_
};

// Paints a cell the standard way, then lets the grid draw on top of it.
class TKvColGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TKvColGridDelegate(TKvColGrid& grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TKvColGrid& grid_;
};

class TKvColGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kFixedRows = 1;
    static constexpr int kFixedCols = 0;

    // className: the resource section of the column titles ("TKvRateGrid", ...).
    explicit TKvColGrid(QWidget* parent = nullptr,
                        const QString& className = QStringLiteral("TKvColGrid"));
    ~TKvColGrid() override;

    // ---- Properties ----

    bool ReadOnly = true;
    bool FlickerActive = false;
    QColor FlickerUpColor = QColor(0x00, 0x00, 0xFF);
    QColor FlickerDownColor = QColor(0xFF, 0x00, 0x00);

    int DataRowCount() const { return dataRowCount_; }
    void SetDataRowCount(int count);
    int DataColCount() const { return model_->cols_; }
    void SetDataColCount(int count);
    // Font size / style of every column.
    void SetFontSize(int size);
    void SetFontStyles(bool bold, bool italic = false);

    // The localized texts (not owned, may be null) and the section of the column titles.
    TSYSResources* SYSResources = nullptr;
    QString ResSection;

    // ---- Cells and columns, in data coordinates ----

    void SetDataCell(int dataCol, int dataRow, const QString& text);
    // A number shown as a price (no separators) or an amount (thousands separated) with the
    // given decimals; blankZero leaves the cell empty for 0. Formatted when shown.
    enum TNumberKind : quint8 { nkText = 0, nkPrice = 1, nkAmount = 2 };
    void SetDataNumber(int dataCol, int dataRow, double value, TNumberKind kind, int decimals,
                       bool blankZero = false);
    QString GetDataCell(int dataCol, int dataRow) const;
    // The alignment of a column's cells.
    Qt::Alignment CellAlignment(int dataCol) const;
    // A width that a number cell's text in font is known not to exceed (from the widths
    // measured to fit its column), or -1 when it would have to be measured.
    int KnownTextWidth(int dataCol, int dataRow, const QFont& font) const;
    void SetDataPicture(int dataCol, int dataRow, const QPixmap& picture);
    QPixmap GetDataPicture(int dataCol, int dataRow) const;
    void SetColumnTitle(int dataCol, const QString& text);
    QString ColumnTitle(int dataCol) const;
    void SetColumnFlicker(int dataCol, bool flicker);
    bool GetColumnFlicker(int dataCol) const;
    void SetColumnAlignment(int dataCol, Qt::Alignment cells, Qt::Alignment title);
    void SetColumnFont(int dataCol, const QFont& font);
    // Width of a column; maximum 0 means unbounded.
    void SetColumnWidthEx(int dataCol, int width, int maximum = 0);
    // A width the user chose (a saved workspace): the column's width from now on, within its
    // maximum.
    void SetUserColumnWidth(int dataCol, int width);
    int ColumnWidthsSum() const;
    // Widens columns whose title or texts (of the first kFitSampleRows rows) do not fit (never
    // narrower than set).
    static constexpr int kFitSampleRows = 200;
    void FitColumnsToContents();
    // Widens the columns whose changed cells no longer fit (never narrower). Runs by itself at
    // most once a frame after cells changed; callable directly to apply it at once.
    void FitChangedColumns();
    // While stale (the connection is lost) the texts are greyed and the flicker colours and
    // direction pictures are off; the values stay as they were.
    bool Stale() const { return stale_; }
    virtual void SetStale(bool stale);
    // Repaints one cell or one data row.
    void InvalidateCell(int dataCol, int dataRow);
    void InvalidateRow(int dataRow);
    void InvalidateColumn(int dataCol);

    // Localized text of (no section, key) and of (ResSection, key); def without texts.
    QString GetResText(const QString& key, const QString& def) const;
    QString GetClassResText(const QString& key, const QString& def) const;
    // "<ResSection>_GridTitle(<n>)"
    QString TitleKey(int dataCol) const;

    // ---- Virtual hooks ----

    // Direction of a data row for the flicker columns: -1 falling, 1 rising, 100 greyed out.
    virtual int GetRowFlicker(int dataRow) const;
    // Grid coordinates of a double-clicked cell; passes data cells on to DoDataCellDblClick.
    virtual void HandleCellDblClick(int gridRow, int gridCol);
    virtual void DoDataCellDblClick(int dataRow, int dataCol);
    virtual void DoDataRowSelected(int dataRow);
    // One empty data row remains.
    virtual void ClearData();
    virtual void ApplyStyleDark();
    virtual void ApplyStyleSilver();
    virtual void ApplyStyleSystem();
    virtual void ApplyStyleDarkLarge();
    virtual void ApplyStyleStandard();
    virtual void LoadTitles();

    // Colours and font of a data cell; the base applies banding and the flicker colours.
    virtual void CellLook(int dataRow, int dataCol, QColor& background, QColor& foreground,
                          QFont& font) const;
    // Drawing on top of a painted data cell.
    virtual void DrawCell(QPainter& painter, const QRect& rect, int dataRow, int dataCol) const;

    // Current look, for tests and derived grids.
    QColor GridColor() const { return background_; }
    QColor BandPrimary() const { return bandPrimary_; }
    QColor BandSecondary() const { return bandSecondary_; }
    bool Banding() const { return banding_; }
    QColor SelectionColor() const { return selection_; }
    // Text of rows that are shown but not active (products that may not be traded, figures
    // while the connection is lost): a grey that reads on the grid's light or dark colours.
    QColor GreyText() const;
    int DefaultRowHeight() const;
    int TitleRowHeight() const;

protected:
    void SetDefaultRowHeight(int height);
    void SetTitleRowHeight(int height);
    void SetSelectionColor(const QColor& color, bool shown = true);
    void SetGridColors(const QColor& background, const QColor& foreground, const QColor& line);
    void SetBands(bool on, const QColor& primary, const QColor& secondary);
    void SetCellFont(const QFont& font);
    void SetTitleFont(const QFont& font);
    void ApplyPalette();

    // "宋体"/"Tahoma" where installed, the desktop's sans-serif otherwise.
    static QFont GridFont(const QString& family, int pointSize, bool bold = false);

private:
    friend class TKvColGridModel;
    void OnCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void ResetLook();
    void NoteCellChanged(int dataCol, int dataRow);
    // Tells the view that a cell's text changed, when its row is in sight.
    void AnnounceCell(int dataCol, int dataRow);
    int CellTextWidth(int dataCol, int dataRow) const;
    // The width a changed cell needs, measured only when its text may be longer than any
    // measured in its column with its font: a number farther from zero than the farthest seen
    // of its kind and decimals, another text longer than the longest seen (a tick changes
    // digits, rarely the length).
    int ChangedCellWidth(int dataCol, int dataRow);
    void KeepRoomForStretchedColumns();

    TKvColGridModel* model_;
    int dataRowCount_ = 0;
    QColor background_;
    QColor foreground_;
    QColor line_;
    QColor bandPrimary_;
    QColor bandSecondary_;
    QColor selection_;
    bool banding_ = false;
    QFont cellFont_;
    std::vector<int> maxWidths_;
    std::vector<int> setWidths_;
    bool stale_ = false;
    // Cells changed since the last fit (data column, data row); a column with too many
    // changes is measured over its sample rows instead.
    static constexpr std::size_t kMaxPendingCells = 512;
    std::vector<std::pair<int, int>> pendingCells_;
    std::vector<bool> pendingColumns_;
    QTimer* fitTimer_ = nullptr;
    // Per column, font and number format: the longest text or the numbers farthest from zero
    // on either side measured, and the widest width seen.
    struct TMeasured {
        QFont font;
        quint8 numberKind = 0;
        qint8 decimals = 0;
        qsizetype length = 0;
        double positive = -1, negative = -1;
        int width = 0;
    };
    std::vector<std::vector<TMeasured>> measured_;
    int stretchNeed_ = 0;  // the widest value of a stretched column
};

}  // namespace corvane
