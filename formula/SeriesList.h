#pragma once
// The series store of the formula engine: named series of doubles with a fixed room each, and
// the ordered list that finds them by name.

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

// Every series has room for this many values, allocated with the series and never moved (an
// engine made for longer histories gives its series more, see TGS::SetSeriesCapacity).
constexpr int kSeriesCapacity = 20000;
// Drawing treats this value as "no value".
constexpr double kNoValue = -10000000.0;

// A named series of doubles. Index 0 is the oldest bar.
class Tbian {
public:
    explicit Tbian(const QString& name, int capacity = kSeriesCapacity);
    ~Tbian();
    Tbian(const Tbian&) = delete;
    Tbian& operator=(const Tbian&) = delete;

    QString Name;            // lower case
    std::int32_t Count = 0;  // number of valid values
    double* Values;          // Capacity values, zero when created
    std::int32_t Capacity = kSeriesCapacity;

    // Number of leading values that may differ from zero (every value from here on is still
    // the zero of creation). Lets copies skip the untouched tail.
    std::int32_t HighWater = 0;
    void Touch(int count) {
        if (count > HighWater) HighWater = count > Capacity ? Capacity : count;
    }
};

// An ordered list of series, found by lower-case name; owns its series.
class TSeriesList {
public:
    Tbian* Find(const QString& lowerName) const;
    // A new series, zero throughout; or, with writtenBelow, one whose values below it may still
    // hold an older program's numbers: for a caller that writes every one of them before
    // anything reads them.
    Tbian* Add(const QString& lowerName, int writtenBelow = 0);
    int Count() const { return static_cast<int>(items_.size()); }
    Tbian* At(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
    void Clear();
    // Drops every series like Clear, but keeps their storage for the series added next (a
    // program set again makes much the same series again).
    void Recycle();
    // Room of the series added from now on.
    int Capacity() const { return capacity_; }
    void SetCapacity(int capacity) { capacity_ = capacity; }

private:
    int capacity_ = kSeriesCapacity;
    std::vector<std::unique_ptr<Tbian>> items_;
    std::vector<std::unique_ptr<Tbian>> spare_;  // storage kept by Recycle
    QHash<QString, int> index_;
};

}  // namespace corvane
