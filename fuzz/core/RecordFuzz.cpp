// Feeds arbitrary bytes to the record decoder: single records, whole lists (in order and
// at the front, into empty lists and into lists whose records are refilled), and record files.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "core/Collection.h"
#include "core/Log.h"
#include "model/SYSResources.h"

namespace {

class TFuzzRecord : public corvane::TCollectionDBItem {
public:
    std::int8_t a = 0;
    std::uint16_t b = 0;
    std::int32_t c = 0;
    std::int64_t d = 0;
    bool e = false;
    float f = 0;
    double g = 0;
    long double h = 0;
    double i = 0;
    double j = 0;
    double k = 0;
    QString l;
    QString m;
    CORVANE_RECORD(TFuzzRecord, corvane::TCollectionDBItem, CORVANE_FIELD(a, Int8),
                   CORVANE_FIELD(b, UInt16), CORVANE_FIELD(c, Int32), CORVANE_FIELD(d, Int64),
                   CORVANE_FIELD(e, Enum), CORVANE_FIELD(f, Single), CORVANE_FIELD(g, Double),
                   CORVANE_FIELD(h, Extended), CORVANE_FIELD(i, Comp), CORVANE_FIELD(j, Currency),
                   CORVANE_FIELD(k, DateTime), CORVANE_FIELD(l, String),
                   CORVANE_FIELD(m, WideString))
};

class TFuzzRecords : public corvane::TCollectionOf<TFuzzRecord> {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
        return true;
    }();
    (void)quiet;
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);

    corvane::TSYSResources texts;
    texts.ReadFromBuf(bytes, length, size % 2 == 1, false);
    TFuzzRecords records;
    records.ReadFromBuf(bytes, length, false, true);
    // Whatever decoded must encode again.
    QByteArray again = records.ToBytes();
    // Decoded again into the same list, the records are refilled: they must encode the same.
    records.ReadFromBuf(bytes, length, false, true);
    if (records.ToBytes() != again) __builtin_trap();
    // Whole records only, into a list that holds some.
    texts.ReplaceFromBuf(bytes, length, size % 3 == 0);
    TFuzzRecords reloaded;
    reloaded.LoadFromBytes(QByteArray::fromRawData(bytes, length));
    char small[64];
    qsizetype written = 0;
    records.WriteToBuf(small, sizeof small, written);
    return 0;
}
