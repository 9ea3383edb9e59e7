/*
 * Reads the server's named settings under the list's recursive mutex and converts local times,
 * kept as day numbers, to server time. It uses the server zone, cached after the first read, and
 * the local zone taken when the list is built.
 */
#include "model/SYSParams.h"

#include <mutex>

#include "model/PriceMath.h"

namespace corvane {

// The local zone is read only here, so ToServerTime does not see a later zone change unless
// LocalTimeZone is assigned again.
TSYSParams::TSYSParams() : LocalTimeZone(LocalZoneHours()) {}

bool TSYSParams::FindParam(QStringView paramId, TSYSParamItem*& item) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    // A linear scan in list order where the first match wins, so with a duplicate key the earlier
    // item is used.
    for (int i = 0; i < Count(); ++i) {
        if (SameKey(At(i)->ParamId, paramId)) {
            item = At(i);
            return true;
        }
    }
    return false;
}

const TSYSParamItem* TSYSParams::ActiveParam(QStringView paramId) const {
    TSYSParamItem* item = nullptr;
    // An item whose State is not 1 is treated like a missing key, so the getters fall back to
    // their default.
    if (!FindParam(paramId, item) || item->State != 1) return nullptr;
    return item;
}

std::int32_t TSYSParams::GetParamInt(QStringView paramId, std::int32_t def) const {
    // The mutex is recursive, so ActiveParam's FindParam can lock it again on this thread; holding
    // it here also covers reading the value.
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    const TSYSParamItem* item = ActiveParam(paramId);
    if (!item) return def;
    bool ok = false;
    // Surrounding spaces are ignored: " 12 " gives 12, while "12a" or an empty value gives def.
    const int value = item->ParamValue.trimmed().toInt(&ok);
    return ok ? value : def;
}

bool TSYSParams::GetParamBool(QStringView paramId, bool def) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    const TSYSParamItem* item = ActiveParam(paramId);
    // Only the exact text "1" is true; "true" or " 1" gives false.
    return item ? item->ParamValue == QLatin1String("1") : def;
}

QString TSYSParams::GetParamStr(QStringView paramId, const QString& def) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    const TSYSParamItem* item = ActiveParam(paramId);
    return item ? item->ParamValue : def;
}

std::int32_t TSYSParams::GetServerTimeZone() {
    // A setting of 8 is cached; a stored zone of 0 is indistinguishable from "not read", so it is
    // read again on every call.
    if (ServerTimeZone == 0) ServerTimeZone = GetParamInt(u"ServerTimeZone", -5);
    return ServerTimeZone;
}

TDateTime TSYSParams::ToServerTime(TDateTime localTime) {
    // Day numbers count days, so the hour difference is divided by 24: with server zone -5 and
    // local zone 8 the result is localTime - 13/24.
    return localTime + (GetServerTimeZone() - LocalTimeZone) / 24.0;
}

TDateTime TSYSParams::GetServerNow() {
    return ToServerTime(NowDayNumber());
}

}  // namespace corvane
