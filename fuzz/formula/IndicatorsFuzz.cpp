// Feeds arbitrary bytes to the indicator library reader (its XML file), then writes the
// library back and reads that again.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "formula/Indicators.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::TIndicators library;
    if (!library.FromXml(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        return 0;
    corvane::TIndicators again;
    if (!again.FromXml(library.ToXml())) __builtin_trap();  // what was written must read back
    return 0;
}
