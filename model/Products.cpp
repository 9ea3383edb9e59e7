/*
 * Implements product lookups, US dollar price figures and the per-tick update of a product's
 * prices and rate factors. Public methods take the list's recursive mutex, so they may call one
 * another while holding it, as UpdateTick does through UpdateFactors. Symbols match without regard
 * to ASCII case via SameKey.
 */
#include "model/Products.h"

#include <mutex>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/CompParams.h"
#include "model/PriceMath.h"

namespace corvane {

// ---- Price limits --------------------------------------------------------------------------

double TProductItem::GetPendingPriceLimit(bool sell, bool stop, bool& atLeast) const {
    // The bound lies HangPips units from Bid for a sell or from Ask for a buy. atLeast marks the
    // sell limit and the buy stop, whose bounds lie above the market. Example: Bid 1.2000,
    // HangPips 5 and dUnit 0.0001 give a sell limit of at least 1.2005.
    const double distance = HangPips * dUnit;
    atLeast = sell != stop;
    if (sell) return stop ? Bid - distance : Bid + distance;
    return stop ? Ask + distance : Ask - distance;
}

double TProductItem::GetCloseStopLimit(bool sell, bool stop, bool& atLeast) const {
    // Measured from Ask for a sell and Bid for a buy; atLeast again marks the bounds above that
    // price.
    atLeast = sell == stop;
    if (sell) return stop ? Ask + StopPips * dUnit : Ask - LimitPips * dUnit;
    return stop ? Bid - StopPips * dUnit : Bid + LimitPips * dUnit;
}

double TProductItem::GetOpenStopLimit(bool sell, bool stop, bool& atLeast) const {
    // Measured from Bid for a sell and Ask for a buy.
    atLeast = sell == stop;
    if (sell) return stop ? Bid + StopPips * dUnit : Bid - LimitPips * dUnit;
    return stop ? Ask - StopPips * dUnit : Ask + LimitPips * dUnit;
}

// ---- Searches ------------------------------------------------------------------------------

bool TProducts::FindBySymbol(QStringView symbol, TProductItem*& item) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (const auto& p : items_) {
        auto* product = static_cast<TProductItem*>(p.get());
        if (SameKey(product->Symbol, symbol)) {
            item = product;
            return true;
        }
    }
    return false;
}

TProductItem* TProducts::ItemBySymbol(QStringView symbol) const {
    TProductItem* item = nullptr;
    return FindBySymbol(symbol, item) ? item : nullptr;
}

QString TProducts::GetSymbolName(const QString& symbol) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    const TProductItem* product = ItemBySymbol(symbol);
    return product ? DisplayName(*product) : symbol;
}

double TProducts::AmountToLots(const QString& symbol, std::int32_t amount) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    const TProductItem* product = ItemBySymbol(symbol);
    // An unknown symbol or a zero lot gives 0; for example, 50000 with a DAmount of 100000 gives
    // 0.5.
    if (!product || product->DAmount == 0) return 0;
    return static_cast<double>(amount) / product->DAmount;
}

double TProducts::GetSymbolUSDPrice(QStringView symbol) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    double result = 0;
    for (const auto& p : items_) {
        const auto* product = static_cast<const TProductItem*>(p.get());
        if (!SameKey(product->Symbol, symbol)) continue;
        // The loop does not stop at a match, so the last product of that symbol decides. With no
        // match the result is 0. Example: an itype 2 product with Ask 1.25 gives 0.8.
        if (product->itype == 1) {
            result = product->Bid;
        } else if (product->itype == 2) {
            result = 1.0 / (product->Ask == 0 ? 1.0 : product->Ask);
        } else {
            WriteLogFmt("Error, GetSymbolUSDPrice symbol:%s itype:%d",
                        symbol.toString().toUtf8().constData(), product->itype);
            return 0;
        }
    }
    return result;
}

double TProducts::GetCrossSymbolMUSDPrice(QStringView symbol) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    double result = 0;
    for (const auto& p : items_) {
        const auto* product = static_cast<const TProductItem*>(p.get());
        if (!SameKey(product->Symbol, symbol)) continue;
        if (product->itype != 1) {
            WriteLogFmt("Error, GetCrossSymbolMUSDPrice symbol:%s itype:%d",
                        symbol.toString().toUtf8().constData(), product->itype);
            return 0;
        }
        // The mid is rounded to 4 decimals; for example, Bid 1.1000 and Ask 1.1004 give 1.1002.
        result = RoundTo((product->Bid + product->Ask) / 2, 4);
    }
    return result;
}

void TProducts::RemoveUntradable(const TCompParams& params, const QString& compId) {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    // Walks backwards so that Delete(i) never shifts an index not yet visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (!params.IsSymbolTradable(compId, At(i)->Symbol)) Delete(i);
}

// ---- Ticks ---------------------------------------------------------------------------------

void TProducts::UpdateFactors(TProductItem& product) const {
    // Runs under UpdateTick's lock. itype 3 takes its factors from the last prices of two other
    // products, and a missing or wrongly typed reference yields 0.
    switch (product.itype) {
        case 1:
        case 4:
            product.Rate = 1.0;
            product.MRate = RoundTo((product.Bid + product.Ask) / 2, product.Digit);
            break;
        case 2:
            product.Rate = RoundTo(1.0 / (product.Ask == 0 ? 1.0 : product.Ask), 4);
            product.MRate = 1.0;
            break;
        case 3:
            product.Rate = RoundTo(GetSymbolUSDPrice(product.RefSymbol), 4);
            product.MRate = RoundTo(GetCrossSymbolMUSDPrice(product.CurrRefSymbol), product.Digit);
            break;
        default:
            break;  // left as loaded
    }
}

void TProducts::UpdateTick(const TTickRecord& tick, bool& changed) {
    // An unknown symbol leaves changed false and LastTickTime untouched.
    changed = false;
    const QString symbol = tick.Symbol();
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    TProductItem* product = ItemBySymbol(symbol);
    if (!product) return;
    // The local clock stamps both the list and the product, cast to 32 bits.
    const auto now = static_cast<std::int32_t>(NowUnix());
    LastTickTime = now;
    product->TickTime = now;
    product->TickFlag = tick.direction;
    // Prices are rounded to the product's digits before the factors are derived from them.
    product->Bid = RoundTo(tick.bid, product->Digit);
    product->Ask = RoundTo(tick.ask, product->Digit);
    UpdateFactors(*product);
    changed = true;
}

}  // namespace corvane
