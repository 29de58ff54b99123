// The checksum of a file's data, stored as the attribute word xxh3=HEX when
// a pack asks for checksums (CHECKSUMS=ON, --checksum): XXH3-64 of exactly
// the bytes the archive holds for the file, in all its pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace checksum {

// The text of a checksum in the word: 16 lowercase hexadecimal digits.
inline constexpr std::size_t kDigits = 16;

std::string Hex(std::uint64_t value);
// The value of 16 lowercase hexadecimal digits; nothing for other text.
std::optional<std::uint64_t> FromHex(std::string_view text);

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
