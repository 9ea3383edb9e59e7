// Feeds arbitrary bytes to the language file reader (a record file of localized texts), then
// looks texts up, sorts and writes the list back.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "model/SYSResources.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::TSYSResources texts;
    texts.LoadFromBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    texts.AddDefaults();
    texts.Sort();
    (void)texts.GetResByNo(QString(), 10001, QStringLiteral("default"));
    if (texts.Count() > 0) {
        const corvane::TResItem* first = texts[0];
        (void)texts.GetRes(first->ClassId, first->ResID, QString());
    }
    (void)texts.ToBytes();
    return 0;
}
