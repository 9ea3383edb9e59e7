#pragma once
// The 45-byte tick record of the quote channel, handed to every price observer.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane {

#pragma pack(push, 1)
struct TTickRecord {
    char symbol[8];  // product symbol, padded with zero bytes; 8 characters have no terminator
    double bid;
    double ask;
    double high;
    double low;
    std::uint32_t time;     // seconds since 1970-01-01 (local clock read as UTC on arrival)
    std::int8_t direction;  // 1 rose, -1 fell, 0 unchanged

    // The symbol up to its first zero byte.
    QString Symbol() const {
        const void* zero = std::memchr(symbol, 0, sizeof symbol);
        const auto length =
            zero ? static_cast<const char*>(zero) - symbol : qsizetype(sizeof symbol);
        return QString::fromLatin1(symbol, length);
    }
    void SetSymbol(const QString& text) {
        std::memset(symbol, 0, sizeof symbol);
        const QByteArray bytes = text.toLatin1();
        std::memcpy(symbol, bytes.constData(), std::min<std::size_t>(bytes.size(), sizeof symbol));
    }
};
#pragma pack(pop)

static_assert(sizeof(TTickRecord) == 45, "the tick record is 45 bytes on the wire");

}  // namespace corvane
