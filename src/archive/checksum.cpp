/*
 * Computes the XXH3-64 checksums that packed records carry and reads and writes their 16-digit
 * hexadecimal text. Xxh3 wraps a streaming library state that is fed in pieces and read with
 * Value. A writer first puts a Placeholder of the same length in the field. FindRecordWord then
 * locates the record word in a name field, and AddRecordStart feeds the header and the covered
 * part of the field before the caller adds the data.
 */
#include "archive/checksum.h"

#include "archive/format.h"

#include <xxhash.h>

#include <algorithm>
#include <new>

namespace checksum {

// Creates the library state when constructed and frees it when destroyed; the unique_ptr in Xxh3
// owns it, which makes moves cheap.
struct Xxh3::State {
    XXH3_state_t* state = XXH3_createState();
    ~State() { XXH3_freeState(state); }
};

Xxh3::Xxh3() : state_(std::make_unique<State>()) {
    // A failed allocation is reported as bad_alloc instead of leaving a null state for Add to use.
    if (state_->state == nullptr) throw std::bad_alloc();
    XXH3_64bits_reset(state_->state);
}

Xxh3::~Xxh3() = default;
Xxh3::Xxh3(Xxh3&& other) noexcept = default;
Xxh3& Xxh3::operator=(Xxh3&& other) noexcept = default;

void Xxh3::Add(const char* data, std::size_t count) { XXH3_64bits_update(state_->state, data, count); }

// Feeds zeros from a 64 KiB static buffer: 150000 zeros go in as 65536, 65536 and 18928. A count
// of zero or less adds nothing.
void Xxh3::AddZeros(std::int64_t count) {
    static const char zeros[65536] = {};
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof zeros));
        Add(zeros, piece);
        count -= static_cast<std::int64_t>(piece);
    }
}

std::uint64_t Xxh3::Value() const { return XXH3_64bits_digest(state_->state); }

std::string Hex(std::uint64_t value) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text(kDigits, '0');
    // Fills from the right one nibble at a time, so 0x2a gives "000000000000002a".
    for (std::size_t i = kDigits; i-- > 0; value >>= 4) text[i] = kHexDigits[value & 0xF];
    return text;
}

// The zeros give the word its final length, so the name length in the header is already right
// before the digits are known.
std::string Placeholder(std::string_view word) {
    return std::string(word) + std::string(kDigits, '0');
}

std::optional<RecordWord> FindRecordWord(std::string_view field) {
    const archive_format::StoredNameParts parts = archive_format::SplitStoredName(field);
    if (!parts.has_attributes) return std::nullopt;
    const auto text_at = static_cast<std::size_t>(parts.attributes.data() - field.data());
    // The checksum word must come last in the field, so attribute text followed by anything else
    // has no record word.
    if (text_at + parts.attributes.size() != field.size()) return std::nullopt;
    const std::size_t blank = parts.attributes.rfind(kWordSeparator);
    // With no blank, the word is the whole attribute text, and covered = word_at - 1 stops at the
    // NUL in front of that text.
    const std::size_t word_at = blank == std::string_view::npos ? text_at : text_at + blank + 1;
    if (field.substr(word_at, kRecordWord.size()) != kRecordWord) return std::nullopt;
    const std::size_t digits_at = word_at + kRecordWord.size();
    return RecordWord{word_at - 1, digits_at, field.substr(digits_at)};
}

void AddRecordStart(Xxh3& sum, std::int32_t data_size, std::string_view field,
                    const RecordWord& word) {
    // The header carries the length of the whole field, digits included, even though only the
    // first `covered` bytes of the field are added.
    const auto header = archive_format::EncodeRecordHeader(
        {data_size, static_cast<std::int32_t>(field.size())});
    sum.Add(header.data(), header.size());
    sum.Add(field.data(), word.covered);
}

std::optional<std::uint64_t> FromHex(std::string_view text) {
    // Exactly sixteen digits; upper-case letters are refused.
    if (text.size() != kDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace checksum
