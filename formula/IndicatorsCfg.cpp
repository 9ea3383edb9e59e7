/*
 * A modal window that edits its own copy of an indicator library. The left grid lists the
 * indicators; the right grid lists the parameters of the one chosen, with editable values, above a
 * read-only remark. Prepare copies the library and fills the grids, and Execute copies the library
 * back only when the window is confirmed. Rows are tied to indicators through the name in column
 * 0, looked up with Find, and shown_ points to the indicator whose details are displayed. filling_
 * is set while the code writes cells itself, so the cell signal handlers ignore those writes.
 */
#include "formula/IndicatorsCfg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Utils.h"
#include "formula/IndContent.h"
#include "formula/TextTools.h"

namespace corvane {

namespace {

// Cells are always enabled and selectable and are editable only on request; the table takes
// ownership through setItem.
QTableWidgetItem* Cell(const QString& text, bool editable) {
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

// The grid has one column per title and single whole-row selection. Editing starts on a
// double-click, on F2 or on typing, but only in cells that carry the editable flag.
QTableWidget* NewGrid(QWidget* parent, const char* name, const QStringList& titles) {
    auto* grid = new QTableWidget(0, static_cast<int>(titles.size()), parent);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalHeaderLabels(titles);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    return grid;
}

}  // namespace

// Every caption goes through Text, under this window's object name and the control's key. The add
// and delete buttons start hidden until Prepare shows them, and autoDefault is off so no button
// becomes the default when it takes focus.
TfrmIndicatorsCfg::TfrmIndicatorsCfg(QWidget* parent, const TTextLookup& texts)
    : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("frmIndicatorsCfg"));
    auto label = [this](const char* name, const QString& def) {
        auto* l = new QLabel(Text(name, def), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    QLabel* indicators = label("Label1", QStringLiteral("技术指标"));
    QLabel* parameters = label("Label2", QStringLiteral("参数"));
    QLabel* remark = label("Label3", QStringLiteral("说明"));
    grdInds = NewGrid(
        this, "grdInds",
        {Text("grdInds.0", QStringLiteral("名称")), Text("grdInds.1", QStringLiteral("标题")),
         Text("grdInds.2", QStringLiteral("分类"))});
    grdInds->setColumnWidth(0, 90);
    grdInds->setColumnWidth(1, 170);
    grdParms = NewGrid(
        this, "grdParms",
        {Text("grdParms.0", QStringLiteral("参数")), Text("grdParms.1", QStringLiteral("值"))});
    grdParms->setColumnWidth(0, 100);
    lblParmError = new QLabel(this);
    lblParmError->setObjectName(QStringLiteral("lblParmError"));
    lblParmError->setStyleSheet(QStringLiteral("color: #FF0000;"));
    lblParmError->setWordWrap(true);
    lblParmError->hide();
    mmRemark = new QPlainTextEdit(this);
    mmRemark->setObjectName(QStringLiteral("mmRemark"));
    mmRemark->setReadOnly(true);
    auto button = [this](const char* name, const QString& def) {
        auto* b = new QPushButton(Text(name, def), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    Button5 = button("Button5", QStringLiteral("确定"));
    Button6 = button("Button6", QStringLiteral("取消"));
    Button3 = button("Button3", QStringLiteral("增加"));
    Button1 = button("Button1", QStringLiteral("删除"));
    Button3->hide();
    Button1->hide();
    connect(Button5, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button6, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, &TfrmIndicatorsCfg::AddIndicator);
    connect(Button1, &QPushButton::clicked, this, &TfrmIndicatorsCfg::DeleteIndicator);
    // A click shows the details again even on the current row. A change of current cell shows them
    // only when the row differs and the grid is not being refilled.
    connect(grdInds, &QTableWidget::cellClicked, this, [this](int row, int) { ShowDetails(row); });
    connect(grdInds, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (row != previous && !filling_) ShowDetails(row);
            });
    connect(grdInds, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (editing_) EditFormula(row);
    });
    // cellChanged also fires for setItem and setText calls made by code, which is why both
    // handlers check filling_.
    connect(grdInds, &QTableWidget::cellChanged, this, &TfrmIndicatorsCfg::IndicatorEdited);
    connect(grdParms, &QTableWidget::cellChanged, this, &TfrmIndicatorsCfg::ParameterEdited);

    // The indicator grid spans rows 1 to 3 of the left column, beside the parameters, the remark
    // label and the remark; the buttons run along row 4 across both columns.
    auto* layout = new QGridLayout(this);
    layout->addWidget(indicators, 0, 0);
    layout->addWidget(grdInds, 1, 0, 3, 1);
    layout->addWidget(parameters, 0, 1);
    auto* parms = new QVBoxLayout;
    parms->setContentsMargins(0, 0, 0, 0);
    parms->addWidget(grdParms, 1);
    parms->addWidget(lblParmError);
    layout->addLayout(parms, 1, 1);
    layout->addWidget(remark, 2, 1);
    layout->addWidget(mmRemark, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(Button5);
    buttons->addWidget(Button6);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    resize(720, 460);
}

QString TfrmIndicatorsCfg::Text(const char* key, const QString& def) const {
    return LookupText(texts_, objectName(), QLatin1String(key), def);
}

void TfrmIndicatorsCfg::Prepare(const TIndicators& library, bool editingAllowed) {
    // Assign does not copy FileName, so it is copied separately.
    library_.Assign(library);
    library_.FileName = library.FileName;
    editing_ = editingAllowed;
    Button1->setVisible(editing_);
    Button3->setVisible(editing_);
    FillIndicators();
    if (library_.Count() > 0) {
        grdInds->setCurrentCell(0, 0);
        // setCurrentCell fires no signal when the current cell is already at 0,0, so the details
        // are shown explicitly.
        ShowDetails(0);
    } else {
        ClearDetails();
    }
}

bool TfrmIndicatorsCfg::Execute(TIndicators& library, bool editingAllowed) {
    Prepare(library, editingAllowed);
    const bool ok = exec() == QDialog::Accepted;
    // On cancel the caller's library stays unchanged. On confirm Assign replaces every indicator,
    // so earlier pointers into the caller's library dangle, and the caller's FileName is kept.
    if (ok) library.Assign(library_);
    return ok;
}

void TfrmIndicatorsCfg::FillIndicators() {
    filling_ = true;
    // An empty library still gets one empty row that cannot be edited. Clearing the rows first
    // discards the old items.
    const int rows = std::max(1, library_.Count());
    grdInds->setRowCount(0);
    grdInds->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const TIndicator* ind = r < library_.Count() ? library_.Items(r) : nullptr;
        grdInds->setItem(r, 0, Cell(ind ? ind->SName : QString(), false));
        grdInds->setItem(r, 1, Cell(ind ? ind->STitle : QString(), editing_ && ind));
        grdInds->setItem(r, 2, Cell(ind ? ind->GroupName : QString(), editing_ && ind));
    }
    filling_ = false;
}

void TfrmIndicatorsCfg::ClearDetails() {
    // With shown_ null, ParameterEdited ignores edits. The one empty row is not editable.
    filling_ = true;
    lblParmError->clear();
    lblParmError->hide();
    shown_ = nullptr;
    setWindowTitle(QString());
    mmRemark->clear();
    grdParms->setRowCount(0);
    grdParms->setRowCount(1);
    grdParms->setItem(0, 0, Cell(QString(), false));
    grdParms->setItem(0, 1, Cell(QString(), false));
    filling_ = false;
}

// The indicator is found by the name in the row, not by the row index, so rows and library entries
// stay matched by name.
void TfrmIndicatorsCfg::ShowDetails(int row) {
    ClearDetails();
    const QTableWidgetItem* name = row >= 0 ? grdInds->item(row, 0) : nullptr;
    TIndicator* ind = name ? library_.Find(name->text()) : nullptr;
    if (!ind) return;
    filling_ = true;
    shown_ = ind;
    mmRemark->setPlainText(ind->Remark);
    const int rows = static_cast<int>(ind->Parameters.size());
    grdParms->setRowCount(std::max(1, rows));
    for (int r = 0; r < rows; ++r) {
        const TIndPara& p = ind->Parameters[static_cast<std::size_t>(r)];
        grdParms->setItem(r, 0, Cell(p.STitle, false));
        grdParms->setItem(r, 1, Cell(p.Value, true));
    }
    setWindowTitle(QStringLiteral("%1 - %2").arg(ind->SName, ind->STitle));
    filling_ = false;
}

void TfrmIndicatorsCfg::IndicatorEdited(int row, int column) {
    // Only the title and group columns are handled, and only while editing is allowed; the name
    // column is never editable.
    if (filling_ || !editing_ || column < 1 || column > 2) return;
    const QTableWidgetItem* name = grdInds->item(row, 0);
    TIndicator* ind = name ? library_.Find(name->text()) : nullptr;
    if (!ind) return;
    const QString value = grdInds->item(row, column)->text();
    if (column == 1)
        ind->STitle = value;
    else
        ind->GroupName = value;
    // The window title shows "name - title" for the indicator shown, so it follows an edited
    // title.
    if (ind == shown_) setWindowTitle(QStringLiteral("%1 - %2").arg(ind->SName, ind->STitle));
}

void TfrmIndicatorsCfg::ParameterEdited(int row, int column) {
    // Parameter values can be edited even without editing allowed; only the value column counts.
    if (filling_ || column != 1 || !shown_) return;
    const QTableWidgetItem* name = grdParms->item(row, 0);
    if (!name) return;
    // The row shows the title; a parsed parameter's title is its name.
    TIndPara* parameter = shown_->FindParameter(name->text());
    // If lookup by name fails, the parameter is found by its title instead; in that loop the last
    // case-insensitive match wins.
    if (!parameter) {
        for (TIndPara& p : shown_->Parameters)
            if (p.STitle.compare(name->text(), Qt::CaseInsensitive) == 0) parameter = &p;
    }
    if (!parameter) return;
    const QString value = grdParms->item(row, 1)->text().trimmed();
    if (parameter->Accepts(value)) {
        parameter->Value = value;
        lblParmError->clear();
        lblParmError->hide();
        return;
    }
    // Refused: the cell shows the value kept, the line below the grid says why.
    int low = 0, high = 0;
    const bool ranged = formula::ParseInt32(parameter->VRangeS.trimmed(), low) &&
                        formula::ParseInt32(parameter->VRangeE.trimmed(), high);
    lblParmError->setText(
        ranged ? Text("ParmRange", QStringLiteral("%1 必须是 %2 到 %3 之间的整数"))
                     .arg(parameter->STitle, QString::number(low), QString::number(high))
               : Text("ParmInteger", QStringLiteral("%1 必须是整数")).arg(parameter->STitle));
    lblParmError->show();
    // The kept value is written back under filling_, so restoring the cell does not run this
    // handler again.
    filling_ = true;
    grdParms->item(row, 1)->setText(parameter->Value);
    filling_ = false;
}

void TfrmIndicatorsCfg::EditFormula(int row) {
    if (!editing_) return;
    const QTableWidgetItem* name = row >= 0 ? grdInds->item(row, 0) : nullptr;
    TIndicator* ind = name ? library_.Find(name->text()) : nullptr;
    if (!ind) return;
    TfrmIndContent content(this, texts_);
    // The full text, header included, goes to the text window. After confirmation ParseText may
    // change the name through a TECHNAME line, so the row's name cell is rewritten for later
    // lookups.
    QString text = ind->FullText();
    if (!content.Execute(ind->SName, text)) return;
    ind->ParseText(text);
    filling_ = true;
    grdInds->item(row, 0)->setText(ind->SName);
    grdInds->item(row, 1)->setText(ind->STitle);
    grdInds->item(row, 2)->setText(ind->GroupName);
    filling_ = false;
    // The details are shown again because the parameters may have changed.
    ShowDetails(row);
}

void TfrmIndicatorsCfg::AddIndicator() {
    if (!editing_) return;
    QString name;
    bool ok = false;
    name = QInputDialog::getText(this, Text("AddCaption", QStringLiteral("指标")),
                                 Text("AddPrompt", QStringLiteral("请输入名称:")),
                                 QLineEdit::Normal, QString(), &ok);
    name = name.trimmed();
    // A second indicator of the same name could never be found by the charts.
    if (!ok || name.isEmpty() || library_.Find(name)) return;
    // With an empty text the new indicator has only its name; the grids are refilled and its last
    // row is chosen.
    library_.Add(name, QString());
    FillIndicators();
    grdInds->setCurrentCell(library_.Count() - 1, 0);
    ShowDetails(library_.Count() - 1);
}

void TfrmIndicatorsCfg::DeleteIndicator() {
    if (!editing_) return;
    const int row = grdInds->currentRow();
    const QTableWidgetItem* name = row >= 0 ? grdInds->item(row, 0) : nullptr;
    const int index = name ? library_.IndexOf(name->text()) : -1;
    if (index < 0) return;
    if (!AskYesNo(this, Text("DeleteConfirm", QStringLiteral("是否确定要删除该指标？")))) return;
    // shown_ is cleared first, because Delete destroys the indicator it may point to.
    shown_ = nullptr;
    library_.Delete(index);
    FillIndicators();
    if (library_.Count() > 0) {
        // The same row index stays selected, moving up at the end. Example: deleting row 2 of 3
        // selects row 1, and deleting row 0 selects the new row 0.
        const int next = std::min(row, library_.Count() - 1);
        grdInds->setCurrentCell(next, 0);
        ShowDetails(next);
    } else {
        ClearDetails();
    }
}

}  // namespace corvane
