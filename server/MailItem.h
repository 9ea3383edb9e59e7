#pragma once
// System messages pushed to the users (code 6514): the same record, field for field, as the
// client session's TMailItem. The simulator does not link the session library, so it keeps
// its own class under its own name.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TSimMailItem : public TCollectionDBItem {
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
    CORVANE_RECORD(TSimMailItem, TCollectionDBItem,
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

class TSimMails : public TCollectionOf<TSimMailItem> {
public:
    const char* ClassName() const override { return "TSimMails"; }
};

}  // namespace corvane
