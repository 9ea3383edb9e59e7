/*
 * Keeps each row as a vector of QVariant in the order of fields_, plus one pending row that insert
 * and edit states change and Post copies into rows_. Open moves the table from Inactive to Browse;
 * Append and Edit move it to Insert or Edit; Post and Cancel return it to Browse. current_ is a
 * row index, or -1 when there are no rows. Field types are only stored; values are never checked
 * against them.
 */
#include "core/MemTable.h"

namespace corvane {

bool TMemTable::AddField(const QString& name, TableFieldType type, bool readOnly) {
    // Columns are fixed once the table is open, because existing rows would not grow with them.
    // Names must be unique without regard to case.
    if (Active() || name.isEmpty() || FieldIndex(name) >= 0) return false;
    fields_.push_back({name, type, readOnly});
    return true;
}

int TMemTable::FieldIndex(const QString& name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

void TMemTable::Open() {
    if (Active()) return;
    state_ = State::Browse;
    current_ = rows_.empty() ? -1 : 0;
}

void TMemTable::Close() {
    state_ = State::Inactive;
    pending_.clear();
}

bool TMemTable::Append() {
    if (!Active()) return false;
    // Appending while inserting or editing posts the pending row first, so those changes are kept,
    // not dropped.
    if (state_ != State::Browse) Post();
    pending_.assign(fields_.size(), QVariant());
    state_ = State::Insert;
    return true;
}

bool TMemTable::Edit() {
    if (state_ != State::Browse || current_ < 0) return false;
    pending_ = rows_[static_cast<std::size_t>(current_)];
    state_ = State::Edit;
    return true;
}

bool TMemTable::Post() {
    if (state_ == State::Insert) {
        rows_.push_back(std::move(pending_));
        // A posted insert becomes the last row and also the current one.
        current_ = RecordCount() - 1;
    } else if (state_ == State::Edit) {
        rows_[static_cast<std::size_t>(current_)] = std::move(pending_);
    } else {
        return false;
    }
    pending_.clear();
    state_ = State::Browse;
    return true;
}

void TMemTable::Cancel() {
    // Cancelling an insert leaves current_ on the row it was on before.
    if (state_ == State::Insert || state_ == State::Edit) state_ = State::Browse;
    pending_.clear();
}

void TMemTable::EmptyTable() {
    rows_.clear();
    pending_.clear();
    current_ = -1;
    // An open table stays in browse state, and any pending row is dropped.
    if (Active()) state_ = State::Browse;
}

bool TMemTable::First() {
    if (!Active() || rows_.empty()) return false;
    current_ = 0;
    return true;
}

bool TMemTable::Next() {
    if (!Active() || current_ + 1 >= RecordCount()) return false;
    ++current_;
    return true;
}

bool TMemTable::Locate(int row) {
    if (!Active() || row < 0 || row >= RecordCount()) return false;
    current_ = row;
    return true;
}

bool TMemTable::SetValue(const QString& name, const QVariant& value) {
    return SetValue(FieldIndex(name), value);
}

bool TMemTable::SetValue(int column, const QVariant& value) {
    if (state_ != State::Insert && state_ != State::Edit) return false;
    if (column < 0 || column >= static_cast<int>(fields_.size())) return false;
    // A read-only column can never be set, so in appended rows it stays a null QVariant.
    if (fields_[static_cast<std::size_t>(column)].readOnly) return false;
    pending_[static_cast<std::size_t>(column)] = value;
    return true;
}

QVariant TMemTable::Value(const QString& name) const {
    const int column = FieldIndex(name);
    if (column < 0) return {};
    // While inserting or editing, the pending value is returned, not the stored one.
    if (state_ == State::Insert || state_ == State::Edit)
        return pending_[static_cast<std::size_t>(column)];
    return Value(current_, column);
}

QVariant TMemTable::Value(int row, int column) const {
    if (row < 0 || row >= RecordCount() || column < 0 || column >= static_cast<int>(fields_.size()))
        return {};
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

}  // namespace corvane
