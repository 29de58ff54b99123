#include "archive/hash_index.h"

#include <algorithm>

namespace {

// The recent table's sizes: it starts small, so that a small archive costs
// little, and stops growing here; it is sorted into the array when half full.
constexpr std::size_t kFirstRecentSlots = 256;
constexpr std::size_t kMostRecentSlots = std::size_t{1} << 15;

// Below this many words a plain scan ends the search.
constexpr std::size_t kScanned = 8;

}  // namespace

std::size_t HashIndex::SlotOf(std::uint64_t key) const {
    const std::size_t mask = recent_.size() - 1;
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (recent_[slot] != 0 && KeyOf(recent_[slot]) != key) slot = (slot + 1) & mask;
    return slot;
}

std::size_t HashIndex::FindSorted(std::uint64_t key) const {
    std::size_t low = 0;
    std::size_t high = sorted_.size();  // the key lies in [low, high) if anywhere
    bool interpolate = true;
    while (high - low > kScanned) {
        const std::uint64_t first = KeyOf(sorted_[low]);
        const std::uint64_t last = KeyOf(sorted_[high - 1]);
        if (key < first || key > last) return sorted_.size();
        std::size_t middle = low + (high - low) / 2;
        if (interpolate && last > first) {
            // Where the key would lie if the keys were spread evenly.
            const double share = static_cast<double>(key - first) / static_cast<double>(last - first);
            const auto offset = static_cast<std::size_t>(share * static_cast<double>(high - 1 - low));
            middle = low + std::min(offset, high - 1 - low);
        }
        interpolate = !interpolate;
        const std::uint64_t found = KeyOf(sorted_[middle]);
        if (found == key) return middle;
        if (found < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    for (std::size_t at = low; at < high; ++at) {
        if (KeyOf(sorted_[at]) == key) return at;
    }
    return sorted_.size();
}

std::optional<std::uint64_t> HashIndex::Find(std::uint64_t word) const {
    const std::uint64_t key = KeyOf(word);
    if (!recent_.empty()) {
        const std::uint64_t slot = recent_[SlotOf(key)];
        if (slot != 0) return slot & ~kUsed;
    }
    const std::size_t at = FindSorted(key);
    if (at == sorted_.size()) return std::nullopt;
    return sorted_[at] & ~kUsed;
}

void HashIndex::Put(std::uint64_t word) {
    word |= kUsed;
    const std::uint64_t key = KeyOf(word);
    if ((recent_used_ + 1) * 2 > recent_.size()) {
        if (recent_.size() < kMostRecentSlots) {
            GrowRecent();
        } else {
            SortRecentIn();
        }
    }
    std::uint64_t& slot = recent_[SlotOf(key)];
    if (slot == 0) ++recent_used_;
    slot = word;
}

void HashIndex::GrowRecent() {
    std::vector<std::uint64_t> old = std::move(recent_);
    recent_.assign(old.empty() ? kFirstRecentSlots : old.size() * 2, 0);
    for (const std::uint64_t word : old) {
        if (word != 0) recent_[SlotOf(KeyOf(word))] = word;
    }
}

// The recent words go into the sorted array: a word whose key the array
// holds takes that word's place, the others are merged in from the array's
// end backwards, in the room it grows by, so that merging needs no memory
// beyond the array's own (geometric) growth.
void HashIndex::SortRecentIn() {
    // The recent words, gathered at the front of their own table and sorted there.
    const auto recent = recent_.begin();
    const auto recent_end = std::remove(recent_.begin(), recent_.end(), std::uint64_t{0});
    const auto by_key = [this](std::uint64_t a, std::uint64_t b) { return KeyOf(a) < KeyOf(b); };
    std::sort(recent, recent_end, by_key);
    auto kept = recent;
    auto at = sorted_.begin();
    for (auto word = recent; word != recent_end; ++word) {
        while (at != sorted_.end() && by_key(*at, *word)) ++at;
        if (at != sorted_.end() && KeyOf(*at) == KeyOf(*word)) {
            *at = *word;
        } else {
            *kept++ = *word;
        }
    }
    std::size_t older = sorted_.size();
    sorted_.resize(older + static_cast<std::size_t>(kept - recent));
    auto newer = kept;
    for (std::size_t out = sorted_.size(); newer != recent;) {
        if (older > 0 && KeyOf(sorted_[older - 1]) > KeyOf(*(newer - 1))) {
            sorted_[--out] = sorted_[--older];
        } else {
            sorted_[--out] = *--newer;
        }
    }
    std::fill(recent_.begin(), recent_.end(), 0);
    recent_used_ = 0;
}
