#pragma once
// Localized texts: records (section, key, text) kept in the language files.

#include "core/Collection.h"

namespace corvane {

class TResItem : public TCollectionItemEx {
public:
    QString ClassId;   // section: a form's name, a grid's class name, or empty for shared texts
    QString ResID;     // key within the section
    QString Resource;  // the text
    CORVANE_RECORD(TResItem, TCollectionItemEx,
                   CORVANE_FIELD(ClassId, String),
                   CORVANE_FIELD(ResID, String),
                   CORVANE_FIELD(Resource, String))
};

class TSYSResources : public TCollectionOf<TResItem, TCollectionEx> {
public:
    const char* ClassName() const override { return "TSYSResources"; }
};

}  // namespace corvane
