// Feeds arbitrary bytes to the INI reader and writes the result back.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::TIniFile ini;
    // The whole input goes to the reader as raw bytes, so no disk is involved; every section and
    // key it finds is then read back as integer, float and string with neutral defaults.
    ini.SetBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const QString& section : ini.ReadSections()) {
        for (const QString& key : ini.ReadSection(section)) {
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadFloat(section, key, 0);
            (void)ini.ReadString(section, key, QString());
        }
    }
    // One known key is written so that ToBytes encodes the parsed sections plus a change, and a
    // second reader then parses that output.
    ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("Value"));
    corvane::TIniFile again;
    again.SetBytes(ini.ToBytes());
    return 0;
}
