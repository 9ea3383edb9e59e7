// Feeds arbitrary bytes to the distribution file reader (record, picture lengths, pictures).
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "net/SoftDistribution.h"

// The application object is static, so it is made once and serves every input; log output is sent
// to /dev/null and discarded.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::TSoftDistribution distribution;
    // The whole input is given as one in-memory byte array, and the result is not checked, so only
    // crashes and sanitizer reports count.
    distribution.LoadFromBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
