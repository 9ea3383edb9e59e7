// The bar series of an engine: loading, appending, room for long histories and the roll-off
// of the oldest bars.

#include <algorithm>
#include <cstring>

#include "formula/GS.h"

namespace corvane {

namespace {

// A series holds at most its capacity - 1 values, one AddSeries call brings at most
// capacity - 2 (19999 and 19998 for a chart's engine).
int MaxStoredValues(const Tbian* s, const TSeriesList& list) {
    // Falls back to the capacity of the list for a series not made yet.
    return (s ? s->Capacity : list.Capacity()) - 1;
}
const QString kOverflowText = QStringLiteral("数据长度大于 15000 溢出!");

}  // namespace

void TGS::AddSeries(const QString& name, const double* values, int count) {
    const QString key = name.toLower();
    if (count < 0) count = 0;
    Tbian* series = barData_->Find(key);
    const int have = series ? series->Count : 0;
    const int most = MaxStoredValues(series, *barData_);
    // With a capacity of 20000, most is 19999: one call takes at most 19998 values, and a series
    // holding 19000 takes at most 999 more. A refused call changes nothing but ErrorText.
    if (count > most - 1 || have + count > most) {
        ErrorText = kOverflowText;
        return;
    }
    if (!series) series = barData_->Add(key);
    // New values go after the ones held, so repeated calls extend the series.
    if (count > 0) std::memcpy(series->Values + have, values, sizeof(double) * count);
    series->Count = have + count;
    series->Touch(series->Count);
}

void TGS::AppendValue(const QString& name, bool append, double value) {
    const QString key = name.toLower();
    Tbian* series = barData_->Find(key);
    if (!series) series = barData_->Add(key);
    if (series->Count >= MaxStoredValues(series, *barData_)) {
        ErrorText = kOverflowText;
        return;
    }
    // Without append the last value is overwritten. An empty series always gets its first value
    // appended.
    if (append || series->Count == 0) {
        series->Values[series->Count++] = value;
        series->Touch(series->Count);
    } else {
        series->Values[series->Count - 1] = value;
    }
}

bool TGS::SetSeriesCapacity(int capacity) {
    if (capacity > kMaxSeriesCapacity || barData_->Count() > 0 || variables_.Count() > 0)
        return false;
    // Capacity can only rise above the default: 100 still gives kSeriesCapacity. Both lists get
    // the same room.
    capacity = std::max(capacity, kSeriesCapacity);
    barData_->SetCapacity(capacity);
    variables_.SetCapacity(capacity);
    return true;
}

int TGS::BarCount() const {
    // The bar count is the length of the first bar series. An engine with no bar data has 0 bars.
    return barData_->Count() == 0 ? 0 : barData_->At(0)->Count;
}

void TGS::DropOldestBars(int count) {
    if (count <= 0) return;
    for (int k = 0; k < barData_->Count(); ++k) {
        Tbian* s = barData_->At(k);
        const int n = std::min(count, s->Count);
        if (n <= 0) continue;
        // Moves the newest values to the front. Dropping 3 of 10 leaves the former values 3 to 9
        // at 0 to 6. A shorter series loses all it has, and variables are untouched.
        std::memmove(s->Values, s->Values + n, sizeof(double) * (s->Count - n));
        s->Count -= n;
    }
}
}  // namespace corvane
