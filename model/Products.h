#pragma once
// The product list: every product the account may see, its prices kept current by ticks, and
// the two factors that turn the product's price differences and amounts into US dollars.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TCompParams;

class TProductItem : public TCollectionDBItem {
public:
    QString Symbol;          // product code, the key of the list (compared ignoring case)
    QString sName;           // display name
    std::int32_t Seq = 0;    // server's ordering number (the server's list order is kept)
    std::int32_t Digit = 0;  // price decimals
    double dUnit = 0;        // pip size
    QString Currency;
    QString DesCurency;
    QString CurrRefSymbol;   // kind 3: kind-1 product whose mid price values the base currency
    QString RefSymbol;       // kind 3: product whose dollar price converts price differences
    std::int32_t itype = 0;  // quotation kind 1..4
    std::int32_t CurrImgIdx = 0;
    std::int32_t DesImgIdx = 0;
    std::int32_t DAmount = 0;  // contract amount of one lot
    QString DSymbol;           // code in the price-history data
    std::int32_t State = 0;    // 1: open for trading
    std::int32_t bCanOpen = 0;
    std::int32_t bCanClose = 0;
    std::int32_t Pips = 0;
    std::int32_t StopPips = 0;   // minimum stop-loss distance in pips
    std::int32_t LimitPips = 0;  // minimum take-profit distance in pips
    std::int32_t HangPips = 0;   // minimum pending-order distance in pips
    double Bid = 0;
    double Ask = 0;
    double Rate = 0;   // US dollars per unit of amount per unit of price difference
    double MRate = 0;  // US dollars per unit of amount
    std::int32_t CanTrade = 0;
    std::int32_t FMrgCal = 0;
    double FMarginInit = 0;
    double FMrgRate = 0;
    std::int32_t FProfitCal = 0;
    double FPipValue = 0;
    std::int32_t PRMCAL = 0;
    double PrmSell = 0;
    double PrmBuy = 0;
    std::int32_t FCOMMCAL = 0;
    double Comm = 0;
    double COMMCLOSE = 0;
    std::int32_t reserved_1 = 0;
    std::int32_t reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;

    // Not carried: the direction byte of the last tick applied and the time it was applied
    // (seconds since 1970-01-01 counted in local time).
    std::int8_t TickFlag = 0;
    std::int32_t TickTime = 0;

    // Price limits for the order dialogs. atLeast true: the order's price must be at least the
    // returned price; false: at most.
    double GetPendingPriceLimit(bool sell, bool stop, bool& atLeast) const;
    double GetCloseStopLimit(bool sell, bool stop, bool& atLeast) const;
    double GetOpenStopLimit(bool sell, bool stop, bool& atLeast) const;
    double GetSidePrice(bool bidSide) const { return bidSide ? Bid : Ask; }

    // clang-format off
    CORVANE_RECORD(TProductItem, TCollectionDBItem,
                   CORVANE_FIELD(Symbol, String),
                   CORVANE_FIELD(sName, String),
                   CORVANE_FIELD(Seq, Int32),
                   CORVANE_FIELD(Digit, Int32),
                   CORVANE_FIELD(dUnit, Double),
                   CORVANE_FIELD(Currency, String),
                   CORVANE_FIELD(DesCurency, String),
                   CORVANE_FIELD(CurrRefSymbol, String),
                   CORVANE_FIELD(RefSymbol, String),
                   CORVANE_FIELD(itype, Int32),
                   CORVANE_FIELD(CurrImgIdx, Int32),
                   CORVANE_FIELD(DesImgIdx, Int32),
                   CORVANE_FIELD(DAmount, Int32),
                   CORVANE_FIELD(DSymbol, String),
                   CORVANE_FIELD(State, Int32),
                   CORVANE_FIELD(bCanOpen, Int32),
                   CORVANE_FIELD(bCanClose, Int32),
                   CORVANE_FIELD(Pips, Int32),
                   CORVANE_FIELD(StopPips, Int32),
                   CORVANE_FIELD(LimitPips, Int32),
                   CORVANE_FIELD(HangPips, Int32),
                   CORVANE_FIELD(Bid, Double),
                   CORVANE_FIELD(Ask, Double),
                   CORVANE_FIELD(Rate, Double),
                   CORVANE_FIELD(MRate, Double),
                   CORVANE_FIELD(CanTrade, Int32),
                   CORVANE_FIELD(FMrgCal, Int32),
                   CORVANE_FIELD(FMarginInit, Double),
                   CORVANE_FIELD(FMrgRate, Double),
                   CORVANE_FIELD(FProfitCal, Int32),
                   CORVANE_FIELD(FPipValue, Double),
                   CORVANE_FIELD(PRMCAL, Int32),
                   CORVANE_FIELD(PrmSell, Double),
                   CORVANE_FIELD(PrmBuy, Double),
                   CORVANE_FIELD(FCOMMCAL, Int32),
                   CORVANE_FIELD(Comm, Double),
                   CORVANE_FIELD(COMMCLOSE, Double),
                   CORVANE_FIELD(reserved_1, Int32),
                   CORVANE_FIELD(reserved_2, Int32),
                   CORVANE_FIELD(reserved_3, String),
                   CORVANE_FIELD(reserved_4, String),
                   CORVANE_FIELD(reserved_5, Double),
                   CORVANE_FIELD(reserved_6, Double))
    // clang-format on
};

class TProducts : public TCollectionOf<TProductItem> {
public:
    const char* ClassName() const override { return "TProducts"; }

    // The first product whose Symbol equals symbol ignoring case.
    bool FindBySymbol(QStringView symbol, TProductItem*& item) const;
    TProductItem* ItemBySymbol(QStringView symbol) const;
    // Products are shown by their code (EURUSD) instead of the server's name (a reader of
    // English cannot read 欧元/美元); set by the screen's choice.
    bool ShowCodes = false;
    // What the screen shows for a product: its name, or its code when codes are chosen or it
    // has no name.
    QString DisplayName(const TProductItem& product) const {
        return ShowCodes || product.sName.isEmpty() ? product.Symbol : product.sName;
    }
    // The display name, or the symbol itself for an unknown product.
    QString GetSymbolName(const QString& symbol) const;
    // amount / DAmount; 0 for an unknown product or a DAmount of 0.
    double AmountToLots(const QString& symbol, std::int32_t amount) const;
    // Dollar price of one unit of the product's quote currency (kind 1: Bid, kind 2: 1/Ask).
    double GetSymbolUSDPrice(QStringView symbol) const;
    // Mid price of a kind-1 product, 4 decimals; 0 for another kind or an unknown product.
    double GetCrossSymbolMUSDPrice(QStringView symbol) const;

    // Deletes, from the last to the first, every product that the company may not trade.
    void RemoveUntradable(const TCompParams& params, const QString& compId);

    // Applies a tick: new Bid and Ask, then Rate and MRate by quotation kind.
    void UpdateTick(const TTickRecord& tick, bool& changed) override;

    // Local time of the last tick applied to any product (seconds since 1970-01-01).
    std::int32_t LastTickTime = 0;

private:
    void UpdateFactors(TProductItem& product) const;
};

}  // namespace corvane
