#pragma once
// A small reader of rich text (RTF) files: paragraphs and line breaks, bold, italic and
// underline, centred and right-aligned paragraphs, "\'xx" bytes in the document's code page
// (GBK unless the file names another) and "\uN" characters. Font, colour and style tables,
// pictures and other destinations are skipped. The result is HTML for a text browser.

#include <QByteArray>
#include <QString>

namespace corvane {

// Files larger than this are not read.
constexpr qsizetype kMaxRtfSize = 8 * 1024 * 1024;

// HTML of an RTF document; an empty text for bytes that are not RTF.
QString RtfToHtml(const QByteArray& rtf);
// The same for a file; false when it cannot be read, is too large or is not RTF.
bool LoadRtfFile(const QString& fileName, QString& html);

}  // namespace corvane
