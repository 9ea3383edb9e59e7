#pragma once
// Conversion between language files (records of section, key and text) and UTF-8
// tab-separated text that translators can edit: one record a line, "ClassId<TAB>ResID<TAB>
// Resource", with tab, line feed, carriage return and backslash written as \t, \n, \r, \\.

#include <QByteArray>
#include <QString>

namespace corvane {

class TSYSResources;

namespace lng {

// Text of all records. False with a message when the bytes are not a valid language file.
bool ExportText(const QByteArray& lngBytes, QByteArray& text, QString& error);
// Records of the text. False with a message naming the line when a line is malformed or
// holds a character that the language file's code page cannot hold.
bool ImportText(const QByteArray& text, TSYSResources& records, QString& error);

QString Escape(const QString& field);
bool Unescape(const QString& field, QString& out);

}  // namespace lng
}  // namespace corvane
