#pragma once
// The records of the chart-data endpoint: the 148-byte history request (echoed at the head of
// every answer) and the 44-byte bar record. Both are little-endian and packed. The client's
// bar series and the simulator share them.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

namespace corvane {

// Code that opens every history request (a 32-bit value before the request record).
constexpr std::int32_t kChartRequestCode = 100;

#pragma pack(push, 1)
struct TChartRequestRecord {
    char reserved0[68];
    char DSymbol[12];       // data symbol, zero-terminated, at most 11 characters
    std::int32_t Period;    // minutes
    std::int32_t Digits;    // price decimals
    std::int32_t TimeZone;  // hours east of UTC ("ServerTimeZone")
    char reserved92[4];
    std::int64_t Zero96;  // always sent as 0
    char reserved104[44];

    // The data symbol up to its first zero byte.
    QString Symbol() const {
        const void* zero = std::memchr(DSymbol, 0, sizeof DSymbol);
        const auto length =
            zero ? static_cast<const char*>(zero) - DSymbol : qsizetype(sizeof DSymbol);
        return QString::fromLatin1(DSymbol, length);
    }
    void SetSymbol(const QString& symbol) {
        std::memset(DSymbol, 0, sizeof DSymbol);
        const QByteArray bytes = symbol.toLatin1().left(sizeof DSymbol - 1);
        std::memcpy(DSymbol, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
};

struct TChartBarRecord {
    std::uint32_t Time;  // bar start, seconds since 1970 (no zone shift)
    double Open;
    double Low;
    double High;
    double Close;
    double Extra;  // the server's fifth value (the simulator sends the bar's tick count)
};
#pragma pack(pop)

static_assert(sizeof(TChartRequestRecord) == 148, "the chart request record is 148 bytes");
static_assert(sizeof(TChartBarRecord) == 44, "the bar record is 44 bytes");

}  // namespace corvane
