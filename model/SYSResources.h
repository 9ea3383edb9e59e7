#pragma once
// Localized texts: records (section, key, text) kept in the language files. Every lookup of a
// key the list does not hold adds it with the caller's default, so a saved list holds every
// text the program asked for and can be handed to a translator.

#include "core/Collection.h"

namespace corvane {

class TResItem : public TCollectionItemEx {
public:
    QString ClassId;   // section: a form's name, a grid's class name, or empty for shared texts
    QString ResID;     // key within the section
    QString Resource;  // the text
    // clang-format off
    CORVANE_RECORD(TResItem, TCollectionItemEx,
                   CORVANE_FIELD(ClassId, String),
                   CORVANE_FIELD(ResID, String),
                   CORVANE_FIELD(Resource, String))
    // clang-format on
};

class TSYSResources : public TCollectionOf<TResItem, TCollectionEx> {
public:
    // The list starts empty (translator tools read files as they are); the program's own list
    // gets the built-in texts through AddDefaults or Load.
    TSYSResources() = default;
    const char* ClassName() const override { return "TSYSResources"; }

    // The item (classId, resId), both compared ignoring case, or null.
    TResItem* FindRes(QStringView classId, QStringView resId) const;
    // The text of (classId, resId); when missing, def is returned and recorded as its text.
    QString GetRes(const QString& classId, const QString& resId, const QString& def);
    QString GetResByNo(const QString& classId, int number, const QString& def);
    // Replaces an existing text only when overwrite is set; appends a missing one.
    void SetRes(const QString& classId, const QString& resId, bool overwrite, const QString& text);
    void SetResByNo(const QString& classId, int number, bool overwrite, const QString& text);
    // Adds the built-in shared texts that the list does not hold yet.
    void AddDefaults();
    // Empties the list, reads FileName when it exists, adds the built-in texts and sorts. A
    // file that does not load whole is logged; its texts before the damage are used.
    void Load();
    // Writes the whole list to FileName; false when the file cannot be written, and (logged)
    // when the last Load did not read it whole, so a damaged file is never saved over.
    bool Save();
    // The last Load read the file whole (or there was none).
    bool LoadedWhole() const { return loadedWhole_; }
    // Orders the items by ClassId, then ResID, comparing the texts' bytes with case.
    void Sort();
    // 1 for the Simplified Chinese file, 0 for English, 2 otherwise (by FileName's file name).
    int GetLanguage() const;

    // The built-in shared texts, in the order AddDefaults adds them.
    struct DefaultText {
        const char16_t* resId;
        const char16_t* text;
    };
    static const std::vector<DefaultText>& DefaultTexts();

private:
    bool loadedWhole_ = true;
};

}  // namespace corvane
