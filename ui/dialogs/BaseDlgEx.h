#pragma once
// Base of every dialog: translated captions, access to the shared objects of the data module
// and an optional live feed of ticks that starts one second after the dialog was created.

#include <QDialog>
#include <QString>

#include <memory>

#include "session/ClientTrading.h"

class QTimer;

namespace corvane {

class TAppDM;
class TProducts;
class TCustomerItem;
class TSYSResources;
class TTickSubscription;
struct TTickRecord;

class TfrmBaseDlgEx : public QDialog {
    Q_OBJECT
public:
    // dm: the data module whose objects the dialog uses.
    TfrmBaseDlgEx(QWidget* parent, TAppDM& dm);
    ~TfrmBaseDlgEx() override;

    // The shared text (empty section) of key, or def when it has none.
    QString GetResText(const QString& key, const QString& def) const;

    TAppDM& AppDM() const { return dm_; }
    TProducts& Products() const;
    TCustomerItem& Customer() const;
    TClientTrading& Trading() const;
    TSYSResources& Resources() const;

    // Starts the tick feed one second from now.
    void StartTickUpdates();
    // Ends the tick feed (also a pending start).
    void StopTickUpdates();
    bool Registered() const { return tickFeed_ != nullptr; }

    // Delays the start of the tick feed.
    QTimer* Timer1 = nullptr;

    // Answer to an asynchronous order request of this window; nothing in the base. The order
    // windows' base hands it only the reply to the request it has outstanding.
    virtual void DoOrderReply(const TTradeResult& reply) {}

protected:
    // Derived dialogs call this at the end of their constructor, once their controls exist:
    // translates the captions (section = the dialog's object name), then runs InitDialog.
    void FinishCreate();
    // Localized list items and the like; runs once, after the translation.
    virtual void InitDialog() {}
    // Called for every tick while the feed runs.
    virtual void DoTickUpdate(const TTickRecord& tick) {}

    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void RegisterObserver();

    TAppDM& dm_;
    std::unique_ptr<TTickSubscription> tickFeed_;
};

}  // namespace corvane
