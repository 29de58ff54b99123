// The compact index of 64-bit words that the walk and the unpack remember
// every entry in: the last word put for a key is the one found, with its
// value bits, across the sorts of recent words into the sorted array and
// whatever the keys look like.
#include "archive/hash_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>

namespace {

TEST(HashIndex, EmptyFindsNothing) {
    const HashIndex index;
    EXPECT_FALSE(index.Find(0));
    EXPECT_FALSE(index.Find(12345));
}

TEST(HashIndex, TheLastWordOfAKeyIsFoundWithItsValueBits) {
    HashIndex index(1);
    index.Put(0x1000);      // key 0x800, value 0
    index.Put(0x2001);      // key 0x1000, value 1
    EXPECT_EQ(index.Find(0x1001), 0x1000u);  // the value bits of the word asked with do not count
    EXPECT_EQ(index.Find(0x2000), 0x2001u);
    index.Put(0x1001);      // the same key again, value 1
    EXPECT_EQ(index.Find(0x1000), 0x1001u);
    EXPECT_FALSE(index.Find(0x3000));
}

// Many words, put and put again, held against a map of the same: every
// key is found with its last word, and keys never put are not, before and
// after recent words are sorted into the array many times over.
TEST(HashIndex, AgreesWithAMapAcrossManySorts) {
    struct Keys {
        const char* name;
        std::function<std::uint64_t(std::uint64_t)> key;  // the i-th key
    };
    const Keys rows[] = {
        {"hashes", [](std::uint64_t i) { return std::hash<std::string>{}(std::to_string(i)); }},
        {"consecutive", [](std::uint64_t i) { return i; }},
        {"clustered at both ends",
         [](std::uint64_t i) { return i % 2 == 0 ? i : ~std::uint64_t{0} - (i << 20); }},
        {"powers of two apart", [](std::uint64_t i) { return std::uint64_t{1} << (i % 62) | i; }},
    };
    for (const Keys& row : rows) {
        SCOPED_TRACE(row.name);
        HashIndex index(2);
        std::unordered_map<std::uint64_t, std::uint64_t> expected;  // key -> word
        std::mt19937_64 random(7);
        constexpr std::uint64_t kCount = 300000;
        for (std::uint64_t i = 0; i < kCount; ++i) {
            // Now and then a key put before comes again with another value.
            const std::uint64_t n = i % 7 == 3 ? random() % (i + 1) : i;
            const std::uint64_t word = (row.key(n) << 2 | (i & 3)) & ~(std::uint64_t{1} << 63);
            index.Put(word);
            expected[word >> 2] = word;
        }
        std::size_t wrong = 0;
        for (const auto& [key, word] : expected) {
            const auto found = index.Find(key << 2);
            if (!found || *found != word) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        std::size_t phantoms = 0;
        for (int i = 0; i < 100000; ++i) {
            const std::uint64_t word = random() & ~(std::uint64_t{1} << 63);
            if (expected.count(word >> 2) == 0 && index.Find(word)) ++phantoms;
        }
        EXPECT_EQ(phantoms, 0u);
    }
}

}  // namespace
