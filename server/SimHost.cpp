/*
 * Keeps a TSimServer on a thread of its own and reaches it only through blocking queued calls to a
 * context object that lives there, so each call returns only after its work has run. Start creates
 * the server there and copies its ports back. Stop deletes the server and the context there before
 * ending the thread. Calling any of them from that thread would make it wait on itself.
 */
#include "server/SimHost.h"

#include <QMetaObject>

namespace corvane {

TSimHost::TSimHost() = default;

TSimHost::~TSimHost() {
    Stop();
}

bool TSimHost::Start(const TSimOptions& options, QString& error) {
    Stop();
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
    bool ok = false;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            server_ = new TSimServer(context_);
            ok = server_->Start(options, error);
            if (ok) {
                tradePort_ = server_->TradePort();
                quotePort_ = server_->QuotePort();
                chartPort_ = server_->ChartPort();
                newsPort_ = server_->NewsPort();
                controlPort_ = server_->ControlPort();
            }
        },
        Qt::BlockingQueuedConnection);
    // Stop also deletes a server whose start failed, so Running() is false afterwards.
    if (!ok) Stop();
    return ok;
}

void TSimHost::Stop() {
    if (context_) {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                delete server_;
                server_ = nullptr;
                delete context_;
                context_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    thread_.quit();
    thread_.wait();
}

QString TSimHost::Command(const QString& line) {
    QString answer;
    Run([&](TSimServer& server) { answer = server.Command(line); });
    return answer;
}

void TSimHost::Run(const std::function<void(TSimServer&)>& work) {
    if (!context_ || !server_) return;
    QMetaObject::invokeMethod(
        context_, [&] { work(*server_); }, Qt::BlockingQueuedConnection);
}

}  // namespace corvane
