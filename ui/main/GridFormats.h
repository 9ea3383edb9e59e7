#pragma once
// Cell formats shared by the order and account grids.

#include <QString>

#include "core/Utils.h"

namespace corvane {

// Lots with 2 decimals below 0.1, else 1.
inline QString LotsText(double lots) {
    return FormatAmount(lots < 0.1 ? 2 : 1, false, QString(), lots);
}

// "yyyy.mm.dd hh:nn"; empty for 0, "hh:nn" for a time of day without a date.
inline QString GridTimeText(TDateTime moment) {
    return FormatDateTimeShort(QStringLiteral("yyyy/mm/dd hh:nn"), QStringLiteral("."), moment);
}

// Money: 2 decimals with thousands separators.
inline QString MoneyText(double value, bool blankZero = false) {
    return FormatAmount(2, blankZero, QString(), value);
}

}  // namespace corvane
