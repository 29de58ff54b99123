/*
 * Reads and writes the attribute text stored after a packed entry's exact name, as blank-separated
 * key=value words. Parse splits the text into words and hands each to ParseWord, which sends it to
 * a parser for its key; each parser checks the value and fills one field of Attributes. Parse
 * returns the words it could not read rather than stopping at the first. Format goes the other
 * way: Escape and Base64 make each value fit in one word. RequestField and ModeText build a
 * request field and a listing mode from the same Attributes.
 */
#include "archive/attributes.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <limits>

#include "archive/checksum.h"
#include "archive/format.h"

namespace attributes {
namespace {

constexpr std::uint32_t kNanosecondDigits = 9;

// Rewrites backslash, blank and line feed as two-character escapes, so a name never splits a word
// or a line; "a b" becomes "a\sb".
std::string Escape(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == ' ') {
            escaped += "\\s";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Reverses Escape; a lone backslash at the end or an escape other than \\, \s or \n makes it fail,
// and `plain` then holds only part of the text.
bool Unescape(std::string_view text, std::string& plain) {
    plain.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': plain += '\\'; break;
            case 's': plain += ' '; break;
            case 'n': plain += '\n'; break;
            default: return false;
        }
    }
    return true;
}

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kExtendedPrefix = "xattr.";

// Packs each group of three bytes into a 24-bit number and writes four 6-bit digits. A last group
// of `count` bytes gives count + 1 digits and then '=': two bytes give three digits and one '='.
std::string Base64(std::string_view bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            text += i <= count ? kBase64[(group >> (18 - 6 * i)) & 0x3F] : '=';
        }
    }
    return text;
}

// Base64 with its padding, as Base64 writes it; false for anything else.
bool FromBase64(std::string_view text, std::string& bytes) {
    // Only whole groups of four are read; empty text gives no bytes and succeeds.
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            const std::size_t digit = kBase64.find(c);
            // '=' counts as padding only in the last group and only in its third or fourth place;
            // once padding has started, every later place must also be padding.
            const bool pad = c == '=' && at + 4 == text.size() && i >= 2;
            if ((digit == std::string_view::npos && !pad) || (padding > 0 && !pad)) return false;
            padding += pad ? 1 : 0;
            group = group << 6 | (pad ? 0u : static_cast<std::uint32_t>(digit));
        }
        // Each '=' drops one byte from the group's three: "AB==" gives one byte.
        for (std::size_t i = 0; i < 3 - padding; ++i) {
            bytes += static_cast<char>((group >> (16 - 8 * i)) & 0xFF);
        }
    }
    return true;
}

// The name must unescape to something non-empty and the value must be valid base64; a repeated
// name is appended again rather than replacing the first.
bool ParseExtended(std::string_view name, std::string_view value, Attributes& attributes) {
    Attributes::Extended extended;
    if (!Unescape(name, extended.name) || extended.name.empty() ||
        !FromBase64(value, extended.value)) {
        return false;
    }
    attributes.extended.push_back(std::move(extended));
    return true;
}

// Empty text is refused; with `octal` set, 8 and 9 are refused too.
bool AllDigits(std::string_view text, bool octal) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > (octal ? '7' : '9')) return false;
    }
    return true;
}

bool ParseMode(std::string_view value, Attributes& attributes) {
    // Any number of leading zeros; the bits beyond 07777 make no mode.
    if (!AllDigits(value, true)) return false;
    std::uint32_t mode = 0;
    // Base 8 into 32 bits: "0755" gives 493, while "10000" parses but is above 07777 and is
    // refused.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mode, 8);
    if (error != std::errc() || mode > 07777) return false;
    attributes.has_mode = true;
    attributes.mode = mode;
    return true;
}

// A user or group id: decimal digits, at most 4294967294 (the all-ones id
// means "no id" to the system).
bool ParseId(std::string_view value, std::optional<std::uint32_t>& id) {
    // A leading '-' or '+' fails the digit check before from_chars sees it.
    if (!AllDigits(value, false)) return false;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // "4294967296" fails with an out-of-range error; "4294967295" parses but is refused.
    if (error != std::errc() || number == 0xFFFFFFFF) return false;
    id = number;
    return true;
}

// "MAJOR,MINOR", both decimal.
bool ParseDevice(std::string_view value, std::optional<DeviceNumbers>& device) {
    // Splits at the first comma; "8,1" gives major 8 and minor 1, while "8,1,2" fails because
    // "1,2" is not all digits.
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) return false;
    std::optional<std::uint32_t> major;
    std::optional<std::uint32_t> minor;
    if (!ParseId(value.substr(0, comma), major) || !ParseId(value.substr(comma + 1), minor)) {
        return false;
    }
    device = DeviceNumbers{*major, *minor};
    return true;
}

bool ParseType(std::string_view value, Kind& kind) {
    static constexpr std::pair<std::string_view, Kind> kTypes[] = {
        {"dir", Kind::Directory},   {"link", Kind::Link},
        {"fifo", Kind::Fifo},       {"chr", Kind::CharacterDevice},
        {"blk", Kind::BlockDevice}, {"sock", Kind::Socket},
    };
    // A word not in the table is malformed and leaves `kind` as it was.
    for (const auto& [word, named] : kTypes) {
        if (value == word) {
            kind = named;
            return true;
        }
    }
    return false;
}

// A regular file has no type word, so it gives empty text; Format writes `type=` only for the
// other kinds.
std::string_view TypeWord(Kind kind) {
    switch (kind) {
        case Kind::File: break;
        case Kind::Directory: return "dir";
        case Kind::Link: return "link";
        case Kind::Fifo: return "fifo";
        case Kind::CharacterDevice: return "chr";
        case Kind::BlockDevice: return "blk";
        case Kind::Socket: return "sock";
    }
    return "";
}

// "seconds[.nanoseconds]", seconds possibly negative. Well-formed digits that
// no 64-bit count holds make a time that is left unset, not a malformed word.
bool ParseTime(std::string_view value, Attributes& attributes) {
    // Everything before the first dot is the seconds, everything after it is the fraction.
    const std::size_t dot = value.find('.');
    std::string_view whole = value.substr(0, dot);
    // A minus sign is accepted only at the front of the seconds.
    const std::string_view fraction = dot == std::string_view::npos ? "" : value.substr(dot + 1);
    const bool negative = !whole.empty() && whole.front() == '-';
    if (negative) whole.remove_prefix(1);
    if (!AllDigits(whole, false)) return false;
    // A dot with nothing after it ("5.") is malformed, and so is a fraction of more than nine
    // digits.
    if (dot != std::string_view::npos &&
        (!AllDigits(fraction, false) || fraction.size() > kNanosecondDigits)) {
        return false;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
    attributes.has_time = true;
    // Twenty digits overflow from_chars; the word still counts as read, but time_fits is false and
    // seconds, nanoseconds and time_digits keep their old values.
    attributes.time_fits =
        error == std::errc() && magnitude <= std::uint64_t{std::numeric_limits<std::int64_t>::max()};
    if (!attributes.time_fits) return true;
    attributes.seconds = negative ? -static_cast<std::int64_t>(magnitude)
                                  : static_cast<std::int64_t>(magnitude);
    std::uint32_t nanoseconds = 0;
    // Pads the fraction on the right to nine digits: "12.5" gives seconds 12, nanoseconds
    // 500000000 and time_digits 1.
    for (std::size_t i = 0; i < kNanosecondDigits; ++i) {
        nanoseconds = nanoseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    attributes.nanoseconds = nanoseconds;
    attributes.time_digits = static_cast<int>(fraction.size());
    return true;
}

// A piece number: 2 or more, decimal, no larger than a file of pieces can
// have (2^63 bytes in pieces of 2^31 - 1).
bool ParsePiece(std::string_view value, Attributes& attributes) {
    constexpr int kMostPieces = 1 << 30;
    int piece = 0;
    // A leading zero is refused, so "02" is malformed rather than read as piece 2.
    if (!AllDigits(value, false) || value.front() == '0') return false;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), piece);
    // Piece 1 and anything above 2^30 are refused, as are values too large for an int.
    if (error != std::errc() || piece < 2 || piece > kMostPieces) return false;
    attributes.piece = piece;
    return true;
}

// A word's key without its '='.
constexpr std::string_view WordKey(std::string_view word) { return word.substr(0, word.size() - 1); }

// Keys are checked one after another; a key that appears twice is parsed twice, and for most keys
// the later word's value replaces the earlier one.
bool ParseWord(std::string_view key, std::string_view value, Attributes& attributes) {
    if (key == "mode") return ParseMode(value, attributes);
    if (key == "piece") return ParsePiece(value, attributes);
    if (key == WordKey(checksum::kDataWord)) {
        // Failed digits reset `xxh3` to empty, even if an earlier word had set it.
        attributes.xxh3 = checksum::FromHex(value);
        return attributes.xxh3.has_value();
    }
    // The record's own checksum: the walk finds it at the end of the field
    // and checks it; here its digits are only read.
    if (key == WordKey(checksum::kRecordWord)) return checksum::FromHex(value).has_value();
    if (key == "mtime") return ParseTime(value, attributes);
    if (key == "link") return Unescape(value, attributes.link_target);
    // An empty link target passes here; Parse flags a link without a target once every word has
    // been read.
    if (key == "hardlink") return Unescape(value, attributes.hard_link) && !attributes.hard_link.empty();
    // Any key starting with "xattr." is an extended attribute, whatever follows the prefix.
    if (key.substr(0, kExtendedPrefix.size()) == kExtendedPrefix) {
        return ParseExtended(key.substr(kExtendedPrefix.size()), value, attributes);
    }
    if (key == "type") return ParseType(value, attributes.kind);
    if (key == "uid") return ParseId(value, attributes.uid);
    if (key == "gid") return ParseId(value, attributes.gid);
    if (key == "user") return Unescape(value, attributes.user);
    if (key == "group") return Unescape(value, attributes.group);
    if (key == "rdev") return ParseDevice(value, attributes.device);
    return true;  // a key this version does not know
}

// Zero-pads to nine digits: 5000 gives "000005000".
std::string NanosecondText(std::uint32_t nanoseconds) {
    std::string digits = std::to_string(nanoseconds);
    return std::string(kNanosecondDigits - digits.size(), '0') + digits;
}

// Sixteen characters are enough, since a 32-bit value takes at most eleven octal digits.
std::string OctalText(std::uint32_t value) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 8);
    return std::string(digits, end);
}

}  // namespace

// Mode and mtime are always written, followed by the optional words in a fixed order; mode 0644 at
// 100 seconds and 5000 nanoseconds gives "mode=644 mtime=100.000005000".
std::string Format(const Attributes& attributes) {
    std::string text = "mode=" + OctalText(attributes.mode & kModeBits);
    // The fraction is always written with nine digits, whatever time_digits says.
    text += " mtime=" + std::to_string(attributes.seconds) + "." +
            NanosecondText(attributes.nanoseconds);
    if (attributes.uid) text += " uid=" + std::to_string(*attributes.uid);
    if (attributes.gid) text += " gid=" + std::to_string(*attributes.gid);
    if (!attributes.user.empty()) text += " user=" + Escape(attributes.user);
    if (!attributes.group.empty()) text += " group=" + Escape(attributes.group);
    if (attributes.kind != Kind::File) text += " type=" + std::string(TypeWord(attributes.kind));
    if (attributes.kind == Kind::Link) text += " link=" + Escape(attributes.link_target);
    // A device without numbers gets no rdev word, so Parse would later list its type word as
    // malformed.
    if (IsDevice(attributes.kind) && attributes.device) {
        text += " rdev=" + std::to_string(attributes.device->major) + "," +
                std::to_string(attributes.device->minor);
    }
    if (!attributes.hard_link.empty()) text += " hardlink=" + Escape(attributes.hard_link);
    for (const Attributes::Extended& extended : attributes.extended) {
        text += " " + ExtendedWord(extended);
    }
    return text;
}

// A name "user.a b" with the value "hi" gives "xattr.user.a\sb=aGk=".
std::string ExtendedWord(const Attributes::Extended& attribute) {
    return std::string(kExtendedPrefix) + Escape(attribute.name) + "=" + Base64(attribute.value);
}

// Matches only these two exact names; no other extended attribute counts as an ACL.
bool HasAcl(const Attributes& attributes) {
    return std::any_of(attributes.extended.begin(), attributes.extended.end(),
                       [](const Attributes::Extended& extended) {
                           return extended.name == "system.posix_acl_access" ||
                                  extended.name == "system.posix_acl_default";
                       });
}

Parsed Parse(std::string_view text) {
    Parsed parsed;
    std::size_t begin = 0;
    // Running up to and including size() lets the final word, which has no blank after it, be
    // read.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        const std::string_view word = text.substr(begin, end - begin);
        begin = end + 1;
        // Several blanks in a row produce empty words, which are skipped.
        if (word.empty()) continue;
        const std::size_t equals = word.find('=');
        // A word with no '=' or with an empty key is malformed, as is any word its parser refuses;
        // the word is listed as written and parsing goes on.
        if (equals == std::string_view::npos || equals == 0 ||
            !ParseWord(word.substr(0, equals), word.substr(equals + 1), parsed.attributes)) {
            parsed.malformed.emplace_back(word);
        }
    }
    if (parsed.attributes.kind == Kind::Link && parsed.attributes.link_target.empty()) {
        parsed.malformed.emplace_back("type=link");  // a link without a target
    }
    if (IsDevice(parsed.attributes.kind) && !parsed.attributes.device) {
        // A device without its numbers cannot be made.
        parsed.malformed.push_back("type=" + std::string(TypeWord(parsed.attributes.kind)));
    }
    return parsed;
}

// A directory "a/b" gives the exact form "a/b/" and the program form "a\b\"; an empty directory
// name becomes "/".
std::string RequestField(std::string_view exact_name, Kind kind) {
    std::string exact(exact_name);
    if (kind == Kind::Directory && (exact.empty() || exact.back() != '/')) exact += '/';
    std::string program = exact;
    for (char& c : program) {
        if (c == '/') c = '\\';
    }
    return archive_format::WithAttributes(program, exact, "");
}

std::string ModeText(const Attributes& attributes) {
    if (attributes.kind == Kind::Link) return "lrwxrwxrwx";
    // Indexed by the Kind value, so these letters must stay in the same order as the enum.
    static constexpr char kKindLetters[] = "-dlpcbs";  // in the order of Kind
    std::string text(1, kKindLetters[static_cast<int>(attributes.kind)]);
    static constexpr char kLetters[] = "rwxrwxrwx";
    // Goes from 0400 down through each permission bit; mode 0755 gives "rwxr-xr-x".
    for (int bit = 0; bit < 9; ++bit) {
        text += (attributes.mode & (0400u >> bit)) ? kLetters[bit] : '-';
    }
    // Set-user-ID, set-group-ID and sticky take the place of an x: lower
    // case over an x, upper case where there was none.
    const auto mark = [&](std::uint32_t bit, std::size_t at, char letter) {
        if ((attributes.mode & bit) == 0) return;
        text[at] = text[at] == 'x' ? letter : static_cast<char>(letter - 'a' + 'A');
    };
    // The special bits replace the x in the owner, group and other columns: 04755 gives
    // "-rwsr-xr-x", and 01644 on a directory gives "drw-r--r-T".
    mark(04000, 3, 's');
    mark(02000, 6, 's');
    mark(01000, 9, 't');
    if (HasAcl(attributes)) text += '+';
    return text;
}

}  // namespace attributes
