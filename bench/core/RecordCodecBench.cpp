// Encoding and decoding a list of 10,000 records of a 40-field class, against copying the
// same bytes with memcpy.
#include <QByteArray>

#include <cstring>
#include <memory>

#include "RatioReporter.h"
#include "core/Collection.h"

namespace corvane {
namespace {

// One field per macro argument reads better than its reflowed form.
// clang-format off
#define CVN_TEN(X, T) X(T##0) X(T##1) X(T##2) X(T##3) X(T##4) X(T##5) X(T##6) X(T##7) X(T##8) X(T##9)

// TWideRecord is the sampled record. CVN_TEN declares its 40 members, ten per kind, and
// CORVANE_RECORD registers them as fields in the same order: ten Int32, ten Double, ten DateTime
// and ten String.
class TWideRecord : public TCollectionDBItem {
public:
// Token pasting makes CVN_TEN(CVN_INT, Count) declare Count0 through Count9, each an int32 set to
// zero.
#define CVN_INT(n) std::int32_t n = 0;
// The Time members are doubles as well, although they are registered as DateTime fields; Sample
// writes them through a double pointer.
#define CVN_DBL(n) double n = 0;
#define CVN_STR(n) QString n;
    CVN_TEN(CVN_INT, Count) CVN_TEN(CVN_DBL, Price) CVN_TEN(CVN_DBL, Time) CVN_TEN(CVN_STR, Name)
    CORVANE_RECORD(TWideRecord, TCollectionDBItem,
        CORVANE_FIELD(Count0, Int32), CORVANE_FIELD(Count1, Int32), CORVANE_FIELD(Count2, Int32),
        CORVANE_FIELD(Count3, Int32), CORVANE_FIELD(Count4, Int32), CORVANE_FIELD(Count5, Int32),
        CORVANE_FIELD(Count6, Int32), CORVANE_FIELD(Count7, Int32), CORVANE_FIELD(Count8, Int32),
        CORVANE_FIELD(Count9, Int32), CORVANE_FIELD(Price0, Double), CORVANE_FIELD(Price1, Double),
        CORVANE_FIELD(Price2, Double), CORVANE_FIELD(Price3, Double), CORVANE_FIELD(Price4, Double),
        CORVANE_FIELD(Price5, Double), CORVANE_FIELD(Price6, Double), CORVANE_FIELD(Price7, Double),
        CORVANE_FIELD(Price8, Double), CORVANE_FIELD(Price9, Double), CORVANE_FIELD(Time0, DateTime),
        CORVANE_FIELD(Time1, DateTime), CORVANE_FIELD(Time2, DateTime), CORVANE_FIELD(Time3, DateTime),
        CORVANE_FIELD(Time4, DateTime), CORVANE_FIELD(Time5, DateTime), CORVANE_FIELD(Time6, DateTime),
        CORVANE_FIELD(Time7, DateTime), CORVANE_FIELD(Time8, DateTime), CORVANE_FIELD(Time9, DateTime),
        CORVANE_FIELD(Name0, String), CORVANE_FIELD(Name1, String), CORVANE_FIELD(Name2, String),
        CORVANE_FIELD(Name3, String), CORVANE_FIELD(Name4, String), CORVANE_FIELD(Name5, String),
        CORVANE_FIELD(Name6, String), CORVANE_FIELD(Name7, String), CORVANE_FIELD(Name8, String),
        CORVANE_FIELD(Name9, String))
};
// clang-format on

class TWideRecords : public TCollectionOf<TWideRecord> {};

constexpr int kRecords = 10000;

// A text for field k of record i. Every text of the sample is different (symbols, account
// numbers, names, order comments of varied length; some Chinese, some empty), as in a real
// bill list, so a decoder cannot profit from repeated texts.
QString SampleText(int i, int k) {
    static const QString prefixes[] = {"EURUSD",
                                       "XAUUSD.",
                                       "MO",
                                       "",
                                       "GBPUSD-",
                                       "10001",
                                       "Customer ",
                                       "order comment ",
                                       QString::fromUtf8("伦敦金"),
                                       QString::fromUtf8("客户")};
    // Some texts are left empty. For example, record 2's first String field (k = 30) gives (2 +
    // 90) % 23 == 0, so it stays empty.
    if ((i + 3 * k) % 23 == 0) return {};
    // Since k < 40, i * 40 + k is distinct for every field of every record. For example, i = 1 and
    // k = 30 give prefixes[1] + "70", which is "XAUUSD.70".
    return prefixes[(i + k) % 10] + QString::number(i * 40 + k);
}

// The list is built once per process, on the first call. Every benchmark, SampleBytes included,
// shares this one list.
const TWideRecords& Sample() {
    static TWideRecords list;
    if (list.Count() == 0) {
        for (int i = 0; i < kRecords; ++i) {
            TWideRecord* r = list.AddItem();
            // k is the field's position in StaticFields. It varies each value within a record,
            // just as i varies it across records.
            int k = 0;
            for (const FieldDesc& f : TWideRecord::StaticFields()) {
                // The cast in each case below has to match the member's declared C++ type, because
                // FieldAddress only yields an untyped pointer.
                void* m = r->FieldAddress(f);
                switch (f.type) {
                    case FieldType::Int32:
                        *static_cast<std::int32_t*>(m) = i * 7 + k;
                        break;
                    case FieldType::Double:
                    case FieldType::DateTime:
                        *static_cast<double*>(m) = i * 1.25 + k;
                        break;
                    case FieldType::String:
                        *static_cast<QString*>(m) = SampleText(i, k);
                        break;
                    // Fields of any other type keep their default values.
                    default:
                        break;
                }
                ++k;
            }
        }
    }
    return list;
}

const QByteArray& SampleBytes() {
    // The sample is encoded once. Its size sets the encode buffer and the processed byte count of
    // every benchmark, so all rates are measured over the same bytes as the memcpy baseline.
    static const QByteArray bytes = Sample().ToBytes();
    return bytes;
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const QByteArray& bytes = SampleBytes();
    // The target is allocated outside the timed loop and is not zero-filled, so only the copy is
    // measured.
    QByteArray target(bytes.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
        benchmark::DoNotOptimize(target.data());
        // ClobberMemory makes the copied bytes count as observed, so the compiler cannot drop the
        // copy as a dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_MemcpyBaseline);

void BM_Encode(benchmark::State& state) {
    // Sample hands out the shared list as const, while WriteToBuf is called on a non-const
    // reference.
    TWideRecords& list = const_cast<TWideRecords&>(Sample());
    // The buffer holds exactly the encoded size of this same list, so each pass fills it.
    QByteArray buffer(SampleBytes().size(), Qt::Uninitialized);
    for (auto _ : state) {
        qsizetype written = 0;
        list.WriteToBuf(buffer.data(), buffer.size(), written);
        // Passing the written count to DoNotOptimize keeps the encoding from being optimised away.
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * buffer.size());
}
BENCHMARK(BM_Encode);

// Decoding into a list that still holds the previous run's records: clearing them is part of
// the measured time.
void BM_DecodeReplacing(benchmark::State& state) {
    const QByteArray& bytes = SampleBytes();
    // The list outlives the loop, so from the second iteration on each decode meets the records of
    // the previous one.
    TWideRecords list;
    for (auto _ : state) {
        list.ReadFromBuf(bytes.constData(), bytes.size(), false, true);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeReplacing);

// Decoding into an empty list; freeing the records afterwards is not timed.
void BM_Decode(benchmark::State& state) {
    const QByteArray& bytes = SampleBytes();
    for (auto _ : state) {
        // A fresh list each iteration means the decode always starts from an empty list.
        auto list = std::make_unique<TWideRecords>();
        list->ReadFromBuf(bytes.constData(), bytes.size(), false, false);
        benchmark::DoNotOptimize(list->Count());
        // Timing is paused around the destruction, so freeing the 10,000 records stays out of the
        // figure.
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Decode);

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    // Each pair names a benchmark and the baseline it is reported against. All three are set
    // against the memcpy of the same bytes.
    return corvane::bench::RunWithRatios(argc, argv,
                                         {{"BM_Encode", "BM_MemcpyBaseline"},
                                          {"BM_Decode", "BM_MemcpyBaseline"},
                                          {"BM_DecodeReplacing", "BM_MemcpyBaseline"}});
}
