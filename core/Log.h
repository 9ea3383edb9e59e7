#pragma once
// The diagnostic log: a plain text file named after the program with ".log", beside it or in
// the user's log folder (core/UserFiles.h), one
// record "date-time;message\r\n" per call, in UTF-8. Opened and closed for every record.

#include <QString>

namespace corvane {

void WriteLog(const QString& message);
// printf-style format; the arguments are those of QString::asprintf.
void WriteLogFmt(const char* format, ...);

// Full path of the log file.
QString LogFileName();
// Points the log at another file (tests and tools); an empty text restores the default.
void SetLogFileNameForTesting(const QString& file);

}  // namespace corvane
