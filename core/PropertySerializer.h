#pragma once
// Field copies by name: records loaded from an INI section, records copied into table rows.

#include <QString>

namespace corvane {

class TCollectionItemEx;
class TMemTable;

// TIniSerializer: reads every field of the record from the key of the same name in the
// section (integers as integer, enumerations as Boolean, floats as float, strings as text); a
// missing key sets 0, false or empty. False for a record class without fields. The argument
// errors "FileName is null", "Section is null" and "obj is null" give false with the text in
// error.
bool LoadObjectFromIni(const QString& fileName, TCollectionItemEx* object, const QString& section,
                       QString* error = nullptr);

// Copies the record's fields into the table's pending row, each into the column of the same
// name that is not read-only. False when the table is not open or not inserting or editing.
bool CopyItemToRow(const TCollectionItemEx& item, TMemTable& table);

}  // namespace corvane
