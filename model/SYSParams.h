#pragma once
// The dealing server's named settings, read by key with the caller's default.

#include <cstdint>

#include "core/Collection.h"
#include "core/Utils.h"

namespace corvane {

class TSYSParamItem : public TCollectionDBItem {
public:
    QString ParamId;         // key, compared ignoring case
    QString ParamValue;      // value as text
    std::int32_t State = 0;  // 1: in force; otherwise the caller's default applies

    // clang-format off
    CORVANE_RECORD(TSYSParamItem, TCollectionDBItem,
                   CORVANE_FIELD(ParamId, String),
                   CORVANE_FIELD(ParamValue, String),
                   CORVANE_FIELD(State, Int32))
    // clang-format on
};

class TSYSParams : public TCollectionOf<TSYSParamItem> {
public:
    TSYSParams();
    const char* ClassName() const override { return "TSYSParams"; }

    bool FindParam(QStringView paramId, TSYSParamItem*& item) const;
    // The value of a parameter in force, else the default (also for a value that is not an
    // integer).
    std::int32_t GetParamInt(QStringView paramId, std::int32_t def) const;
    // True exactly when the parameter in force holds "1"; the default when not in force.
    bool GetParamBool(QStringView paramId, bool def) const;
    QString GetParamStr(QStringView paramId, const QString& def) const;

    // The server's zone in hours east of UTC ("ServerTimeZone", -5 by default), cached once
    // read; a cached 0 counts as not yet read.
    std::int32_t GetServerTimeZone();
    TDateTime ToServerTime(TDateTime localTime);
    TDateTime GetServerNow();

    // Local zone in whole hours east of UTC, taken when the list is created.
    std::int32_t LocalTimeZone = 0;
    std::int32_t ServerTimeZone = 0;

private:
    // The item in force with that key, or null.
    const TSYSParamItem* ActiveParam(QStringView paramId) const;
};

}  // namespace corvane
