#pragma once
// System messages that the dealing server sends to the user (push 6514); dt, dtStart and
// dtEnd are date-times. The list's accessor by index is At (or operator[]).
// The client session and the dealing simulator both use this record.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TMailItem : public TCollectionDBItem {
public:
    QString content;
    std::int32_t cType = 0;
    double dt = 0;
    double dtEnd = 0;
    double dtStart = 0;
    std::int32_t FId = 0;
    std::int32_t itype = 0;
    QString mailfrom;
    QString mailto;
    QString remark;
    std::int32_t sendok = 0;
    std::int32_t state = 0;
    QString subject;

    // clang-format off
    CORVANE_RECORD(TMailItem, TCollectionDBItem,
                   CORVANE_FIELD(content, String),
                   CORVANE_FIELD(cType, Int32),
                   CORVANE_FIELD(dt, DateTime),
                   CORVANE_FIELD(dtEnd, DateTime),
                   CORVANE_FIELD(dtStart, DateTime),
                   CORVANE_FIELD(FId, Int32),
                   CORVANE_FIELD(itype, Int32),
                   CORVANE_FIELD(mailfrom, String),
                   CORVANE_FIELD(mailto, String),
                   CORVANE_FIELD(remark, String),
                   CORVANE_FIELD(sendok, Int32),
                   CORVANE_FIELD(state, Int32),
                   CORVANE_FIELD(subject, String))
    // clang-format on
};

class TMails : public TCollectionOf<TMailItem> {
public:
    const char* ClassName() const override { return "TMails"; }
};

}  // namespace corvane
