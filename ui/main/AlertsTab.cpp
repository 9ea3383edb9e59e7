/*
 * Shows the price alerts of a TPriceAlertWatch in a five-column grid and edits them through
 * TPriceAlertDlg. Every cell of a row holds the alert's id under Qt::UserRole, which is how a
 * selected row maps back to an alert. The buttons only call the alerts collection; its Changed
 * signal drives Reload, which rewrites all rows, keeps the selected id and updates which buttons
 * are enabled.
 */
#include "ui/main/AlertsTab.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Utils.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/main/PriceAlertDlg.h"
#include "ui/main/PriceAlertWatch.h"

namespace corvane {

namespace {
// The language-file section of every text on this tab.
const QString kSection = QStringLiteral("TAlertsTab");
}

QString TAlertsTab::T(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(kSection, QLatin1String(key), QString::fromUtf8(def));
}

TAlertsTab::TAlertsTab(TAppDM& dm, TPriceAlertWatch& watch, QWidget* parent)
    : QWidget(parent), dm_(dm), watch_(watch) {
    setObjectName(QStringLiteral("tsAlerts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    grdAlerts = new QTableWidget(0, 5, this);
    grdAlerts->setObjectName(QStringLiteral("grdAlerts"));
    grdAlerts->setHorizontalHeaderLabels({T("colCondition", "条件"), T("colExpiry", "到期"),
                                          T("colNote", "备注"), T("colSound", "声音"),
                                          T("colState", "状态")});
    grdAlerts->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdAlerts->setSelectionMode(QAbstractItemView::SingleSelection);
    grdAlerts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdAlerts->verticalHeader()->hide();
    grdAlerts->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grdAlerts, 1);
    auto* buttons = new QHBoxLayout;
    // The object name and the text key are passed separately, though they are the same for all
    // four buttons.
    auto button = [&](const char* name, const char* key, const char* def) {
        auto* b = new QPushButton(T(key, def), this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    btnAlertNew = button("btnAlertNew", "btnAlertNew", "新建…");
    btnAlertEdit = button("btnAlertEdit", "btnAlertEdit", "修改…");
    btnAlertDelete = button("btnAlertDelete", "btnAlertDelete", "删除");
    btnAlertRearm = button("btnAlertRearm", "btnAlertRearm", "重新启用");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // An alert made from this button starts with no product and price 0.
    connect(btnAlertNew, &QPushButton::clicked, this, [this] { NewAlert(QString(), 0); });
    connect(btnAlertEdit, &QPushButton::clicked, this, &TAlertsTab::EditSelected);
    connect(btnAlertDelete, &QPushButton::clicked, this, &TAlertsTab::DeleteSelected);
    connect(btnAlertRearm, &QPushButton::clicked, this, &TAlertsTab::RearmSelected);
    connect(grdAlerts, &QTableWidget::itemSelectionChanged, this, &TAlertsTab::UpdateButtons);
    connect(grdAlerts, &QTableWidget::cellDoubleClicked, this, [this] { EditSelected(); });
    // The grid is rebuilt whenever the alerts change, whether from this tab or from elsewhere.
    connect(&watch.Alerts(), &TPriceAlerts::Changed, this, &TAlertsTab::Reload);
    Reload();
}

void TAlertsTab::Reload() {
    // Read before the rows are rewritten, because the rewrite can move the selection.
    const QString selected = SelectedId();
    const auto& items = watch_.Alerts().Items();
    // Taken once for all rows, so every alert is judged expired against the same moment.
    const std::int64_t now = NowUnix();
    grdAlerts->setRowCount(static_cast<int>(items.size()));
    for (int row = 0; row < static_cast<int>(items.size()); ++row) {
        const TPriceAlert& a = items[static_cast<std::size_t>(row)];
        QString state;
        // A triggered alert shows its trigger time even when it has also expired.
        if (a.Triggered)
            state = FormatText(T("StateTriggered", "已触发 %s"),
                               {QDateTime::fromSecsSinceEpoch(a.TriggeredAt)
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        else if (a.Expired(now))
            state = T("StateExpired", "已过期");
        else
            state = T("StateArmed", "等待中");
        const QStringList cells = {watch_.Condition(a),
                                   a.Expiry ? QDateTime::fromSecsSinceEpoch(a.Expiry).toString(
                                                  QStringLiteral("yyyy-MM-dd HH:mm"))
                                            : QString(),
                                   a.Note, a.Sound ? T("SoundOn", "是") : QString(), state};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // Every column gets the id, so any cell of the row leads to the alert.
            item->setData(Qt::UserRole, a.Id);
            grdAlerts->setItem(row, col, item);
        }
    }
    grdAlerts->resizeColumnsToContents();
    // An id that is no longer listed, or an empty one, clears the selection.
    SelectId(selected);
    UpdateButtons();
}

QString TAlertsTab::SelectedId() const {
    const int row = grdAlerts->currentRow();
    // The current row can remain after the selection is cleared, so a current row that is not
    // selected counts as none.
    if (row < 0 || !grdAlerts->item(row, 0) || grdAlerts->selectedItems().isEmpty()) return {};
    return grdAlerts->item(row, 0)->data(Qt::UserRole).toString();
}

void TAlertsTab::SelectId(const QString& id) {
    for (int row = 0; row < grdAlerts->rowCount(); ++row)
        if (!id.isEmpty() && grdAlerts->item(row, 0)->data(Qt::UserRole).toString() == id) {
            grdAlerts->selectRow(row);
            return;
        }
    grdAlerts->clearSelection();
}

void TAlertsTab::UpdateButtons() {
    const TPriceAlert* a = watch_.Alerts().Find(SelectedId());
    // An empty or stale id finds no alert, and the null result disables all three buttons.
    btnAlertEdit->setEnabled(a);
    btnAlertDelete->setEnabled(a);
    // Re-arming is offered only for an alert that has triggered.
    btnAlertRearm->setEnabled(a && a->Triggered);
}

bool TAlertsTab::NewAlert(const QString& symbol, double price) {
    TPriceAlertDlg dialog(dm_, window());
    TPriceAlert alert;
    alert.Symbol = symbol;
    alert.Price = price;
    dialog.SetAlert(alert, true);
    // A cancelled dialog adds nothing and returns false.
    if (dialog.exec() != QDialog::Accepted) return false;
    const QString id = watch_.Alerts().Add(dialog.Alert());
    // Selects the new row; an empty id clears the selection instead.
    SelectId(id);
    return !id.isEmpty();
}

bool TAlertsTab::EditSelected() {
    const TPriceAlert* a = watch_.Alerts().Find(SelectedId());
    if (!a) return false;
    TPriceAlertDlg dialog(dm_, window());
    dialog.SetAlert(*a, false);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Returns Update's result; a cancelled dialog returns false without changing anything.
    return watch_.Alerts().Update(dialog.Alert());
}

bool TAlertsTab::DeleteSelected() {
    return watch_.Alerts().Remove(SelectedId());
}

bool TAlertsTab::RearmSelected() {
    return watch_.Alerts().Rearm(SelectedId());
}

}  // namespace corvane
