#pragma once
// Command-line tools print what they compute and their own errors; the warnings Qt gives
// while it sets itself up (no XDG_RUNTIME_DIR for the offscreen platform, and the like) say
// nothing about the tool's work and would mix into its output. Call before the application
// object is made; other messages go to the handler that was in place.

#include <QString>
#include <QtGlobal>

namespace corvane {

namespace quiet_startup_detail {
inline QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
}
inline bool IsStartupNoise(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtWarningMsg && type != QtInfoMsg && type != QtDebugMsg) return false;
    if (text.startsWith(QLatin1String("QStandardPaths: "))) return true;
    // The offscreen platform on window set-up (for example propagateSizeHints()).
    if (text.startsWith(QLatin1String("This plugin does not support "))) return true;
    const char* category = context.category ? context.category : "";
    return qstrncmp(category, "qt.qpa.", 7) == 0;
}
inline void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (IsStartupNoise(type, context, text)) return;
    if (QtMessageHandler previous = Previous()) previous(type, context, text);
}
}  // namespace quiet_startup_detail

inline void QuietQtStartupWarnings() {
    quiet_startup_detail::Previous() = qInstallMessageHandler(quiet_startup_detail::Handler);
}

}  // namespace corvane
