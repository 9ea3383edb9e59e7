/*
 * Keeps the functions in a vector in the order they were registered, plus a hash from each
 * lower-cased name to its vector index. Public lookups lower-case the name before calling IndexOf,
 * which expects a name that is already lower case. An empty name is never looked up.
 */
#include "formula/Funclist.h"

#include "core/MessageBoxes.h"

namespace corvane {

int TFunclist::IndexOf(const QString& lowerName) const {
    auto it = index_.constFind(lowerName);
    return it == index_.constEnd() ? -1 : it.value();
}

void TFunclist::AddFunction(const QString& name, TFormulaHandler handler, TGS* engine) {
    const QString lower = name.toLower();
    if (IndexOf(lower) >= 0) {
        MessageRequest box;
        box.text = QStringLiteral("函数表已存在:") + lower;
        ShowMessage(box);
        return;
    }
    // The limit is checked after the duplicate test, so a duplicate is still reported when the
    // table is full.
    if (Count() >= kMaxNames) return;
    // Count() is read before the push, so the hash stores exactly the index the new entry takes.
    index_.insert(lower, Count());
    entries_.push_back({lower, handler, engine});
}

TFormulaHandler TFunclist::FindFunction(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    const int i = IndexOf(name.toLower());
    return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].handler;
}

TGS* TFunclist::FindEngine(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    const int i = IndexOf(name.toLower());
    return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].engine;
}

bool TFunclist::Contains(const QString& name) const {
    return !name.isEmpty() && IndexOf(name.toLower()) >= 0;
}

void TFunclist::GetNames(QStringList& list) const {
    list.clear();
    for (const Entry& e : entries_) list.append(e.name);
}

}  // namespace corvane
