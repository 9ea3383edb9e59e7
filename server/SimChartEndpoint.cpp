/*
 * Accepts chart connections and answers history requests with bars taken from the price feed. A
 * request is a little-endian 4-byte code followed by a TChartRequestRecord.
 */
#include "server/SimServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>
#include <vector>

#include "core/Log.h"
#include "protocol/ChartRecords.h"
#include "server/SimConnection.h"

namespace corvane {

void TSimServer::OnChartConnection() {
    // Drains every pending connection in one signal.
    while (QTcpSocket* socket = chart_->nextPendingConnection()) {
        auto* c = new TSimConnection(socket, QStringLiteral("chart"), this);
        c->OnMessage = [this](TSimConnection* from, const QByteArray& m) {
            OnChartMessage(from, m);
        };
    }
}

void TSimServer::OnChartMessage(TSimConnection* connection, const QByteArray& message) {
    // While paused, requests are dropped with no answer.
    if (paused_) return;
    const int expected = 4 + static_cast<int>(sizeof(TChartRequestRecord));
    // Bytes past the request record are ignored.
    if (message.size() < expected ||
        qFromLittleEndian<qint32>(message.constData()) != kChartRequestCode) {
        WriteLogFmt("corvane-sim: chart client %s sent %lld bytes that are no history request",
                    qPrintable(connection->Peer()), static_cast<long long>(message.size()));
        return;
    }
    TChartRequestRecord request;
    std::memcpy(&request, message.constData() + 4, sizeof request);
    const std::vector<TChartBarRecord> bars =
        feed_->Bars(request.Symbol(), request.Period, options_.MaxBars, WallNow());
    // The answer is the request record as received, then the bars' raw bytes, with no count; the
    // count follows from the length.
    QByteArray answer(reinterpret_cast<const char*>(&request), sizeof request);
    answer.append(reinterpret_cast<const char*>(bars.data()),
                  static_cast<qsizetype>(bars.size() * sizeof(TChartBarRecord)));
    connection->Send(answer);
}

}  // namespace corvane
