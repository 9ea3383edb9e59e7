#pragma once
// The function registry of one formula engine: the names the language knows, in registration
// order, each with the engine member that evaluates it (some names have none: they are
// accepted by the compiler before "(" but fail when a run reaches them).

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {

class TGS;

// A function handler: (result name, function name, argument texts) -> success.
using TFormulaHandler = bool (TGS::*)(const QString& result, const QString& function,
                                      const QStringList& args);

class TFunclist {
public:
    // The handler table has 400 slots; a few are kept free.
    static constexpr int kMaxNames = 396;

    // Registers a lower-cased name. A name already present shows "函数表已存在:" + name and
    // registers nothing; past kMaxNames names, registrations are ignored silently.
    void AddFunction(const QString& name, TFormulaHandler handler, TGS* engine);
    // The handler of a name, or null when the name is unknown or has no handler.
    TFormulaHandler FindFunction(const QString& name) const;
    // The engine the handler of a name belongs to, or null.
    TGS* FindEngine(const QString& name) const;
    // True when the name is registered, with or without a handler.
    bool Contains(const QString& name) const;
    void GetNames(QStringList& list) const;
    int Count() const { return static_cast<int>(entries_.size()); }

private:
    struct Entry {
        QString name;
        TFormulaHandler handler = nullptr;
        TGS* engine = nullptr;
    };
    int IndexOf(const QString& lowerName) const;

    std::vector<Entry> entries_;
    QHash<QString, int> index_;
};

}  // namespace corvane
