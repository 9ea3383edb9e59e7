/*
 * Copies a record's fields by name to and from two stores: LoadObjectFromIni fills them from
 * same-named keys of one INI section, and CopyItemToRow writes them into a memory table's pending
 * row. Both walk Fields() and choose the conversion by GroupOf, so each direction treats integers,
 * enumerations (as Booleans), floats and texts alike.
 */
#include "core/PropertySerializer.h"

#include <QDateTime>

#include "core/Collection.h"
#include "core/IniFile.h"
#include "core/MemTable.h"

namespace corvane {

bool LoadObjectFromIni(const QString& fileName, TCollectionItemEx* object, const QString& section,
                       QString* error) {
    auto fail = [error](const char* text) {
        if (error) *error = QString::fromLatin1(text);
        return false;
    };
    if (fileName.isEmpty()) return fail("FileName is null");
    if (section.isEmpty()) return fail("Section is null");
    if (!object) return fail("obj is null");
    const FieldList fields = object->Fields();
    // A record class without fields gives false, leaves error as it is and never opens the file.
    if (fields.empty()) return false;
    const TIniFile ini(fileName);
    for (const FieldDesc& f : fields) {
        const QString key = QString::fromLatin1(f.name);
        switch (GroupOf(f.type)) {
            case FieldGroup::Integer:
                FieldValue::SetOrdinal(*object, f, ini.ReadInteger(section, key, 0));
                break;
            case FieldGroup::Enumeration:
                // Only ordinals 0 and 1 come back: a key read as true sets 1, and anything else
                // sets 0.
                FieldValue::SetOrdinal(*object, f, ini.ReadBool(section, key, false) ? 1 : 0);
                break;
            case FieldGroup::Float:
                FieldValue::SetFloat(*object, f, ini.ReadFloat(section, key, 0));
                break;
            case FieldGroup::Text:
                FieldValue::SetText(*object, f, ini.ReadString(section, key, QString()));
                break;
        }
    }
    return true;
}

bool CopyItemToRow(const TCollectionItemEx& item, TMemTable& table) {
    if (!table.Active()) return false;
    if (table.GetState() != TMemTable::State::Insert && table.GetState() != TMemTable::State::Edit)
        return false;
    for (const FieldDesc& f : item.Fields()) {
        const int column = table.FieldIndex(QString::fromLatin1(f.name));
        // A field without a same-named column, or with a read-only one, is skipped without failing
        // the copy.
        if (column < 0 || table.Fields()[static_cast<std::size_t>(column)].readOnly) continue;
        QVariant value;
        switch (GroupOf(f.type)) {
            case FieldGroup::Integer:
                value = FieldValue::Ordinal(item, f);
                break;
            case FieldGroup::Enumeration:
                // Any nonzero ordinal, e.g. 3, is written as true.
                value = FieldValue::Ordinal(item, f) != 0;
                break;
            case FieldGroup::Float:
                value = FieldValue::Float(item, f);
                break;
            case FieldGroup::Text:
                value = FieldValue::Text(item, f);
                break;
        }
        table.SetValue(column, value);
    }
    return true;
}

}  // namespace corvane
