// A compact index of 64-bit words, for remembering something of every entry
// of a large archive in a few bytes each: the paths a walk has seen, the
// files an unpack has made.
//
// A word is a key (a hash, in its high bits) and a small value (its lowest
// `value_bits` bits); the index keeps one word per key, the last one put.
// It costs eight bytes a word and a little over, however many there are: the
// older words lie in one sorted array that grows geometrically, the recent
// ones in a small open-addressed table that is sorted into the array when it
// fills. A look finds a recent word in the table at once and an older one by
// interpolation in the array (the keys are hashes, so spread evenly), with
// bisection every other step so that no arrangement of keys makes it slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class HashIndex {
public:
    // The value bits of a word are at most 8; the top bit of every word is
    // the index's own (it tells a used slot from an empty one), so a key is
    // the word's bits from bit `value_bits` to bit 62.
    explicit HashIndex(unsigned value_bits = 0) : value_bits_(value_bits) {}

    // The word last put with the key of `word`, or nothing.
    std::optional<std::uint64_t> Find(std::uint64_t word) const;
    // Puts `word` in place of any word of its key.
    void Put(std::uint64_t word);

private:
    std::uint64_t KeyOf(std::uint64_t word) const { return (word | kUsed) >> value_bits_; }
    std::size_t SlotOf(std::uint64_t key) const;
    std::size_t FindSorted(std::uint64_t key) const;  // sorted_.size() when absent
    void GrowRecent();
    void SortRecentIn();

    static constexpr std::uint64_t kUsed = std::uint64_t{1} << 63;
    unsigned value_bits_;
    std::vector<std::uint64_t> sorted_;  // ascending by key, one word per key, kUsed set
    std::vector<std::uint64_t> recent_;  // open-addressed: 0 empty, else a word with kUsed set
    std::size_t recent_used_ = 0;
};
