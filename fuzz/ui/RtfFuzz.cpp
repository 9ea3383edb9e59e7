// Feeds arbitrary bytes to the RTF reader that shows the agreement text.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "ui/dialogs/RtfReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)corvane::RtfToHtml(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
