#include "formula/SeriesList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/VectorState.h"

namespace corvane {

Tbian::Tbian(const QString& name, int capacity) : Name(name), Capacity(capacity) {
    // calloc lets the system hand out zero pages that are only committed when written.
    Values = static_cast<double*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(double)));
    if (!Values) throw std::bad_alloc();
}

Tbian::~Tbian() {
    std::free(Values);
}

Tbian* TSeriesList::Find(const QString& lowerName) const {
    auto it = index_.constFind(lowerName);
    Tbian* found =
        it == index_.constEnd() ? nullptr : items_[static_cast<std::size_t>(it.value())].get();
    // The caller loops over the values next.
    ClearUpperVectorHalves();
    return found;
}

Tbian* TSeriesList::Add(const QString& lowerName, int writtenBelow) {
    while (!spare_.empty() && spare_.back()->Capacity != capacity_) spare_.pop_back();
    if (spare_.empty()) {
        items_.push_back(std::make_unique<Tbian>(lowerName, capacity_));
    } else {
        // A kept series, zero again up to where it was written (except what the caller
        // writes anyway).
        std::unique_ptr<Tbian> s = std::move(spare_.back());
        spare_.pop_back();
        const int keep = std::clamp(writtenBelow, 0, s->HighWater);
        std::memset(s->Values + keep, 0,
                    sizeof(double) * static_cast<std::size_t>(s->HighWater - keep));
        s->HighWater = keep;
        s->Count = 0;
        s->Name = lowerName;
        items_.push_back(std::move(s));
    }
    if (!index_.contains(lowerName)) index_.insert(lowerName, Count() - 1);
    ClearUpperVectorHalves();
    return items_.back().get();
}

void TSeriesList::Clear() {
    items_.clear();
    spare_.clear();
    index_.clear();
}

void TSeriesList::Recycle() {
    constexpr std::size_t kMostSpare = 256;
    for (auto& s : items_)
        if (spare_.size() < kMostSpare) spare_.push_back(std::move(s));
    items_.clear();
    index_.clear();
}
}  // namespace corvane
