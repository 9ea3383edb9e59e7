/*
 * Holds the editor for one position's trailing stop: an optional on/off box, a distance in points,
 * the allowed range and a fixed note. SetPosition binds the editor to a position and loads that
 * product's range and any trail already stored. Changed compares the fields with the stored trail,
 * and Apply writes the difference to TrailingStops by removing or setting it. Until SetPosition
 * succeeds, the fields stay disabled, and Apply changes nothing and returns true.
 */
#include "ui/dialogs/TrailingStopEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

#include "model/CustBills.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"
#include "session/TrailingStops.h"
#include "ui/dialogs/TextFormat.h"

namespace corvane {

TTrailingStopEdit::TTrailingStopEdit(TAppDM& dm, bool checkable, QWidget* parent)
    : QWidget(parent), dm_(dm), checkable_(checkable) {
    setObjectName(QStringLiteral("TrailingStopEdit"));
    chkTrail = new QCheckBox(T("TrailingStop", "跟踪止损"), this);
    chkTrail->setObjectName(QStringLiteral("chkTrail"));
    chkTrail->setVisible(checkable);
    // Without a visible box, the setting counts as switched on.
    chkTrail->setChecked(!checkable);
    lblTrailDistance = new QLabel(T("TrailDistance", "距离（点）："), this);
    lblTrailDistance->setObjectName(QStringLiteral("lblTrailDistance"));
    edtTrailDistance = new QSpinBox(this);
    edtTrailDistance->setObjectName(QStringLiteral("edtTrailDistance"));
    // This starting range holds only until SetPosition replaces it with the product's minimum up
    // to MaxDistance().
    edtTrailDistance->setRange(1, TTrailingStops::kMaxDistance);
    lblTrailRange = new QLabel(this);
    lblTrailRange->setObjectName(QStringLiteral("lblTrailRange"));
    lblTrailNote =
        new QLabel(T("TrailOnlyWhileRunning",
                     "跟踪止损只在本程序运行时有效：程序关闭后，止损停在最后设定的价位。"),
                   this);
    lblTrailNote->setObjectName(QStringLiteral("lblTrailNote"));
    lblTrailNote->setWordWrap(true);
    lblTrailNote->setStyleSheet(QStringLiteral("color: #806000;"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(chkTrail, 0, 0, 1, 2);
    grid->addWidget(lblTrailDistance, 1, 0);
    grid->addWidget(edtTrailDistance, 1, 1);
    grid->addWidget(lblTrailRange, 2, 1);
    grid->addWidget(lblTrailNote, 3, 0, 1, 2);
    connect(chkTrail, &QCheckBox::toggled, this, &TTrailingStopEdit::UpdateEnabled);
    UpdateEnabled();
}

void TTrailingStopEdit::UpdateEnabled() {
    // The distance is editable only while the box is checked and a position is bound.
    const bool on = chkTrail->isChecked() && !billId_.isEmpty();
    edtTrailDistance->setEnabled(on);
    lblTrailDistance->setEnabled(on);
}

QString TTrailingStopEdit::T(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(QString(), QLatin1String(key), QString::fromUtf8(def));
}

bool TTrailingStopEdit::SetPosition(const QString& billId) {
    // The old binding is dropped first, so a failed lookup leaves the editor unbound instead of
    // tied to the previous position.
    billId_.clear();
    TCustBillItem* bill = nullptr;
    const TProductItem* product = nullptr;
    if (dm_.Positions().FindBill(billId, bill)) product = dm_.Products().ItemBySymbol(bill->Symbol);
    if (product) {
        billId_ = bill->BillId;
        const int low = TTrailingStops::MinDistance(*product);
        edtTrailDistance->setRange(low, TTrailingStops::MaxDistance());
        lblTrailRange->setText(
            FormatText(T("TrailRange", "允许范围：%s – %s 点"),
                       {QString::number(low), QString::number(TTrailingStops::MaxDistance())}));
        const TTrailingStops::TTrail* trail = dm_.TrailingStops().Find(billId_);
        // The box shows what the position has; without a box the setting is on.
        if (checkable_) chkTrail->setChecked(trail != nullptr);
        // A position with no trail starts at the larger of the minimum and 20. For example, a
        // minimum of 15 gives 20, and a minimum of 30 gives 30.
        edtTrailDistance->setValue(trail ? trail->Distance : std::max(low, 20));
    }
    // The whole editor is disabled when the position or its product cannot be found.
    setEnabled(product != nullptr);
    UpdateEnabled();
    return product != nullptr;
}

bool TTrailingStopEdit::Trailing() const {
    return chkTrail->isChecked();
}

int TTrailingStopEdit::Distance() const {
    return edtTrailDistance->value();
}

void TTrailingStopEdit::SetTrailing(bool on) {
    chkTrail->setChecked(on);
}

void TTrailingStopEdit::SetDistance(int points) {
    edtTrailDistance->setValue(points);
}

bool TTrailingStopEdit::Changed() const {
    if (billId_.isEmpty()) return false;
    const TTrailingStops::TTrail* trail = dm_.TrailingStops().Find(billId_);
    // When trailing is off, there is a change only if a trail is stored, which means a removal.
    // When it is on, a missing trail or a different distance counts as a change; for example, a
    // stored 25 against 25 in the field is no change.
    if (!Trailing()) return trail != nullptr;
    return !trail || trail->Distance != Distance();
}

bool TTrailingStopEdit::Apply() {
    // An unbound editor or an unchanged setting returns true without touching TrailingStops;
    // otherwise the result of Remove or Set is returned.
    if (billId_.isEmpty() || !Changed()) return true;
    TTrailingStops& trails = dm_.TrailingStops();
    if (!Trailing()) return trails.Remove(billId_);
    return trails.Set(billId_, Distance());
}

}  // namespace corvane
