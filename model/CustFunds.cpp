/*
 * Maps a movement kind code to its display name by scanning kFundKinds ignoring case.
 */
#include "model/CustFunds.h"

#include "model/PriceMath.h"

namespace corvane {

QString FundKindName(QStringView code) {
    for (const TFundKind& kind : kFundKinds)
        if (SameKey(QString::fromLatin1(kind.code), code)) return QString::fromUtf16(kind.name);
    return QString();
}

}  // namespace corvane
