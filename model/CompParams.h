#pragma once
// Company parameters: per company and product, whether the company's customers may trade it.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TCompParamItem : public TCollectionDBItem {
public:
    QString CompId;
    QString Symbol;
    std::int32_t CanTrade = 0;  // 1: the company's customers may trade the product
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

    // clang-format off
    CORVANE_RECORD(TCompParamItem, TCollectionDBItem,
                   CORVANE_FIELD(CompId, String),
                   CORVANE_FIELD(Symbol, String),
                   CORVANE_FIELD(CanTrade, Int32),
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

class TCompParams : public TCollectionOf<TCompParamItem> {
public:
    const char* ClassName() const override { return "TCompParams"; }

    // The first item whose CompId and Symbol both match ignoring case.
    bool FindParam(QStringView compId, QStringView symbol, TCompParamItem*& item) const;
    // CanTrade = 1 of the matching item; true when no item matches.
    bool IsSymbolTradable(QStringView compId, QStringView symbol) const;
};

}  // namespace corvane
