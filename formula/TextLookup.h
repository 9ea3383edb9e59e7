#pragma once
// How the formula dialogs and the chart windows find their user-visible texts: a section (the
// form), a key (the component) and the built-in text. The windows point it at the language
// file; without it the built-in texts show.

#include <QString>

#include <functional>

namespace corvane {

using TTextLookup =
    std::function<QString(const QString& section, const QString& key, const QString& def)>;

inline QString LookupText(const TTextLookup& lookup, const QString& section, const QString& key,
                          const QString& def) {
    return lookup ? lookup(section, key, def) : def;
}

}  // namespace corvane
