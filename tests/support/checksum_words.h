// The checksum words of a record packed with checksums, computed here from
// the layout and the xxhash library alone (no code of the product's): the
// data's word, `xxh3=` and XXH3-64 of a file's data, and the record's,
// `xxh3r=` and XXH3-64 of the record's 8-byte header, its name field up to
// the blank before the word, and its data.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "archive_layout.h"

namespace checksum_words {

inline constexpr std::size_t kDigits = 16;
inline constexpr std::string_view kRecordWord = " xxh3r=";

inline std::string Hex(std::uint64_t value) {
    char text[kDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

inline std::string DataWord(std::string_view data) {
    return "xxh3=" + Hex(XXH3_64bits(data.data(), data.size()));
}

// The record word that a record of name field `covered` + the word and
// data `data` must end with.
inline std::string RecordWordFor(std::string_view covered, std::string_view data) {
    const std::size_t field = covered.size() + kRecordWord.size() + kDigits;
    std::string bytes = archive_layout::EntryHeader(static_cast<std::int32_t>(data.size()),
                                                    static_cast<std::int32_t>(field));
    bytes += covered;
    bytes += data;
    return std::string(kRecordWord) + Hex(XXH3_64bits(bytes.data(), bytes.size()));
}

// Whether a stored record ends with the record word its bytes call for.
inline bool RecordWordMatches(std::string_view name, std::string_view data) {
    const std::size_t word = name.rfind(kRecordWord);
    if (word == std::string_view::npos || name.size() != word + kRecordWord.size() + kDigits) {
        return false;
    }
    return name.substr(word) == RecordWordFor(name.substr(0, word), data);
}

}  // namespace checksum_words
