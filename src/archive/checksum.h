// The checksums a pack stores when it is asked for them (CHECKSUMS=ON,
// --checksum), as attribute words of 16 lowercase hexadecimal digits:
//
// - xxh3=HEX, on a regular file's first record: XXH3-64 of exactly the
//   bytes the archive holds for the file, in all its pieces;
// - xxh3r=HEX, on every record, the last word of its name field: XXH3-64
//   of the record's 8-byte header as written (its name length counting the
//   whole field), its name field up to the separator before the word, and
//   its data. A byte changed anywhere in the record changes it.
//
// Once a record of an archive carries xxh3r=, every later record must;
// xxh3= comes before it, so that a reader that knows only xxh3= still
// checks the data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace checksum {

// The text of a checksum in the word: 16 lowercase hexadecimal digits.
inline constexpr std::size_t kDigits = 16;

// The words' keys with their '=': the data's and the record's.
inline constexpr std::string_view kDataWord = "xxh3=";
inline constexpr std::string_view kRecordWord = "xxh3r=";
// What separates words in the attribute text.
inline constexpr char kWordSeparator = ' ';

// A word with its digits still to be written: the key and 16 zeros.
std::string Placeholder(std::string_view word);

// Where the record checksum lies in a name field that ends with one.
struct RecordWord {
    // The bytes of the field it covers: up to, not including, the separator
    // before the word (a blank, or the NUL before the attribute text).
    std::size_t covered = 0;
    std::size_t digits_at = 0;  // where its digits begin in the field
    std::string_view digits;    // as stored; FromHex tells whether they can be read
};
// The record checksum word of a name field: the last word of its attribute
// text, when that text runs to the end of the field; nothing when the field
// has no such word.
std::optional<RecordWord> FindRecordWord(std::string_view field);

std::string Hex(std::uint64_t value);
// The value of 16 lowercase hexadecimal digits; nothing for other text.
std::optional<std::uint64_t> FromHex(std::string_view text);

class Xxh3;
// Starts the checksum of a record of `data_size` bytes of data whose name
// field is `field` (the word's digits as they will be written or as read):
// its header and the part of the field the word covers. Its data follows.
void AddRecordStart(Xxh3& sum, std::int32_t data_size, std::string_view field,
                    const RecordWord& word);

// XXH3-64 of bytes handed over in pieces.
class Xxh3 {
public:
    Xxh3();
    ~Xxh3();
    Xxh3(Xxh3&& other) noexcept;
    Xxh3& operator=(Xxh3&& other) noexcept;
    Xxh3(const Xxh3&) = delete;
    Xxh3& operator=(const Xxh3&) = delete;

    void Add(const char* data, std::size_t count);
    // `count` zero bytes, as a hole or padding holds them.
    void AddZeros(std::int64_t count);
    std::uint64_t Value() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace checksum
