#pragma once
// Small builders for the chart tests: times written as text, ticks, bars and history answers.

#include <QByteArray>
#include <QDateTime>
#include <QTcpServer>
#include <QTimeZone>

#include <cstring>
#include <vector>

#include "chart/ChartDataContainer.h"

namespace corvane::test {

// "2024-03-05 10:07" or "2024-03-05 10:07:59" read as seconds since 1970 without zone shift.
inline std::uint32_t At(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
    if (!t.isValid()) t = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm");
    t.setTimeSpec(Qt::UTC);
    return static_cast<std::uint32_t>(t.toSecsSinceEpoch());
}

inline TTickRecord Tick(const char* symbol, double bid, std::uint32_t time, double ask = 0) {
    TTickRecord t{};
    t.SetSymbol(QString::fromLatin1(symbol));
    t.bid = bid;
    t.ask = ask ? ask : bid + 0.0002;
    t.time = time;
    return t;
}

inline TChartData Bar(const char* time, double o, double h, double l, double c) {
    TChartData b;
    b.time = At(time);
    b.open = o;
    b.high = h;
    b.low = l;
    b.close = c;
    return b;
}

inline TChartBarRecord Record(const char* time, double o, double h, double l, double c) {
    TChartBarRecord r{};
    r.Time = At(time);
    r.Open = o;
    r.High = h;
    r.Low = l;
    r.Close = c;
    r.Extra = 3;
    return r;
}

// The echoed request followed by the records.
inline QByteArray Answer(const TChartRequestRecord& request,
                         const std::vector<TChartBarRecord>& records) {
    QByteArray out(reinterpret_cast<const char*>(&request), sizeof request);
    out.append(reinterpret_cast<const char*>(records.data()),
               static_cast<qsizetype>(records.size() * sizeof(TChartBarRecord)));
    return out;
}

// A port on 127.0.0.1 that nobody listens on (just released).
inline int UnusedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

}  // namespace corvane::test
