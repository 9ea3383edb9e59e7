/*
 * Looks up a company's product parameters by a linear, case-insensitive scan under the
 * collection's lock, treating a product with no entry as tradable.
 */
#include "model/CompParams.h"

#include <mutex>

#include "model/PriceMath.h"

namespace corvane {

bool TCompParams::FindParam(QStringView compId, QStringView symbol, TCompParamItem*& item) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (int i = 0; i < Count(); ++i) {
        TCompParamItem* p = At(i);
        if (SameKey(p->CompId, compId) && SameKey(p->Symbol, symbol)) {
            item = p;
            return true;
        }
    }
    return false;
}

bool TCompParams::IsSymbolTradable(QStringView compId, QStringView symbol) const {
    TCompParamItem* item = nullptr;
    // No entry means no restriction; when an entry exists, only CanTrade equal to 1 permits
    // trading.
    if (!FindParam(compId, symbol, item)) return true;
    return item->CanTrade == 1;
}

}  // namespace corvane
