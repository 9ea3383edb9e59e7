/*
 * Implements the base dialog: it keeps the data module reference behind the accessors, runs
 * translation and then InitDialog in FinishCreate, and manages the tick feed. StartTickUpdates
 * starts a one-shot one-second timer, and its timeout subscribes to the data module's tick
 * container with a callback to DoTickUpdate. Closing, done and the destructor each stop the timer
 * and drop the subscription.
 */
#include "ui/dialogs/BaseDlgEx.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "model/SYSResources.h"
#include "net/TickContainer.h"
#include "session/AppDM.h"
#include "ui/dialogs/TranslateForm.h"

namespace corvane {

TfrmBaseDlgEx::TfrmBaseDlgEx(QWidget* parent, TAppDM& dm)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint),
      dm_(dm) {
    // Derived constructors replace this name before FinishCreate, which uses it as the translation
    // section.
    setObjectName(QStringLiteral("frmBaseDlgEx"));
    setWindowTitle(QStringLiteral("frmBaseDlgEx"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmBaseDlgEx::RegisterObserver);
}

TfrmBaseDlgEx::~TfrmBaseDlgEx() {
    StopTickUpdates();
}

void TfrmBaseDlgEx::FinishCreate() {
    // Translation runs first, so InitDialog sees the translated texts and can use them as
    // fallbacks.
    TranslateForm(Resources(), this);
    InitDialog();
}

QString TfrmBaseDlgEx::GetResText(const QString& key, const QString& def) const {
    return Resources().GetRes(QString(), key, def);
}

TProducts& TfrmBaseDlgEx::Products() const {
    return dm_.Products();
}
TCustomerItem& TfrmBaseDlgEx::Customer() const {
    return dm_.Customer();
}
TClientTrading& TfrmBaseDlgEx::Trading() const {
    return dm_.Trading();
}
TSYSResources& TfrmBaseDlgEx::Resources() const {
    return dm_.SYSResources();
}

void TfrmBaseDlgEx::StartTickUpdates() {
    Timer1->start();
}

void TfrmBaseDlgEx::RegisterObserver() {
    Timer1->stop();
    // An existing subscription is kept, so a repeated start never subscribes twice.
    if (tickFeed_) return;
    tickFeed_ = dm_.Ticks().Subscribe([this](const TTickRecord& tick) { DoTickUpdate(tick); });
}

void TfrmBaseDlgEx::StopTickUpdates() {
    Timer1->stop();
    // Stopping the timer also cancels a pending start: a dialog closed within its first second
    // never subscribes.
    tickFeed_.reset();
}

void TfrmBaseDlgEx::closeEvent(QCloseEvent* event) {
    StopTickUpdates();
    QDialog::closeEvent(event);
}

// Accept and reject end a modal dialog without a close event: the feed stops here as well.
void TfrmBaseDlgEx::done(int result) {
    StopTickUpdates();
    QDialog::done(result);
}

}  // namespace corvane
