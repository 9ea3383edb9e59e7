#pragma once
// Runs a simulator on a thread of its own, for tests and load benchmarks that drive the
// client classes on their own thread: the simulator answers while the client waits.

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

#include "server/SimServer.h"

namespace corvane {

class TSimHost {
public:
    TSimHost();
    ~TSimHost();
    TSimHost(const TSimHost&) = delete;
    TSimHost& operator=(const TSimHost&) = delete;

    // Starts the simulator and waits until it listens.
    bool Start(const TSimOptions& options, QString& error);
    // Stops it and waits until its thread ended.
    void Stop();
    bool Running() const { return server_ != nullptr; }

    int TradePort() const { return tradePort_; }
    int QuotePort() const { return quotePort_; }
    int ChartPort() const { return chartPort_; }
    int NewsPort() const { return newsPort_; }
    int ControlPort() const { return controlPort_; }

    // Runs an operator command on the simulator's thread and returns its answer.
    QString Command(const QString& line);
    // Runs any code on the simulator's thread and waits for it.
    void Run(const std::function<void(TSimServer&)>& work);

private:
    QThread thread_;
    QObject* context_ = nullptr;  // lives on the thread
    TSimServer* server_ = nullptr;
    int tradePort_ = -1, quotePort_ = -1, chartPort_ = -1, newsPort_ = -1, controlPort_ = -1;
};

}  // namespace corvane
