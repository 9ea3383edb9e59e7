#pragma once
// The quote stream's messages: a 2-byte little-endian code, 3 unused bytes and the payload.
// Code 401 carries tick records (core/TickRecord.h) one after another. On the wire every
// message travels as a compressed frame (Frame.h).

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstring>

#include "core/TickRecord.h"

namespace corvane {

constexpr quint16 kQuoteCode = 401;
constexpr int kQuoteHeaderLength = 5;

// The message of code 401 that carries count ticks.
inline QByteArray QuoteMessage(const TTickRecord* ticks, std::size_t count) {
    QByteArray message(kQuoteHeaderLength + static_cast<qsizetype>(count * sizeof(TTickRecord)),
                       '\0');
    qToLittleEndian<quint16>(kQuoteCode, message.data());
    if (count > 0)
        std::memcpy(message.data() + kQuoteHeaderLength, ticks, count * sizeof(TTickRecord));
    return message;
}

}  // namespace corvane
