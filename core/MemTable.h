#pragma once
// A small in-memory table: named, typed columns and rows of values, with the browse, insert
// and edit states of a dataset. It feeds the statement reports.

#include <QString>
#include <QVariant>

#include <vector>

namespace corvane {

enum class TableFieldType { Integer, Boolean, Float, DateTime, Text };

struct TableField {
    QString name;
    TableFieldType type = TableFieldType::Text;
    bool readOnly = false;
};

class TMemTable {
public:
    enum class State { Inactive, Browse, Insert, Edit };

    // Columns can be defined while the table is closed.
    bool AddField(const QString& name, TableFieldType type, bool readOnly = false);
    const std::vector<TableField>& Fields() const { return fields_; }
    int FieldIndex(const QString& name) const;  // case-insensitive, -1 when missing

    void Open();
    void Close();
    bool Active() const { return state_ != State::Inactive; }
    State GetState() const { return state_; }

    // Starts a new row at the end (insert state); the row exists once posted.
    bool Append();
    // Starts editing the current row.
    bool Edit();
    // Stores the pending row; false when not inserting or editing.
    bool Post();
    // Drops the pending changes.
    void Cancel();
    // Clears all rows (the columns stay).
    void EmptyTable();

    int RecordCount() const { return static_cast<int>(rows_.size()); }
    int RecNo() const { return current_; }
    bool First();
    bool Next();
    bool Locate(int row);

    // Sets a value of the pending row; false outside insert or edit state, for a missing or
    // read-only column.
    bool SetValue(const QString& name, const QVariant& value);
    bool SetValue(int column, const QVariant& value);
    // Value of the current (or pending) row.
    QVariant Value(const QString& name) const;
    QVariant Value(int row, int column) const;

private:
    std::vector<TableField> fields_;
    std::vector<std::vector<QVariant>> rows_;
    std::vector<QVariant> pending_;
    State state_ = State::Inactive;
    int current_ = -1;
};

}  // namespace corvane
