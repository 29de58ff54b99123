/*
 * Converts packed names between UTF-8 and a Windows code page, using iconv. The module-wide flags
 * hold the chosen code page and its mode: RAW leaves names untouched, while any other code page,
 * once accepted, is used in both directions. Reading and Packing hold one lazily opened converter
 * each, and Decode and Encode run their input through them. Decode writes a byte it cannot convert
 * as "%XX"; Encode writes a character it cannot convert as '_'. decoded_any records that some name
 * read had to be decoded, until TakeDecodedNotice clears it.
 */
#include "archive/code_page.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archive/names.h"

namespace {

constexpr const char* kDefaultCodePage = "CP1252";
// (iconv_t)-1 stands for a closed converter as well as a failed open.
const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);  // what iconv_open fails with

std::string names_code_page = kDefaultCodePage;
bool raw_names = false;
bool packs_for_windows = false;
bool decoded_any = false;

// One iconv conversion, opened once per code page. Convert() calls
// `on_stuck(bytes, at, out)` for input it cannot convert; the callback
// appends what stands for it and says how many bytes it stood for.
class Converter {
public:
    // With `to_code_page` set, the converter goes from `to` into the code page; otherwise it goes
    // from the code page into `to`.
    Converter(const char* to, bool to_code_page) : to_(to), to_code_page_(to_code_page) {}
    ~Converter() { Close(); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // If the open fails, the handle already open is kept.
    bool Open(const std::string& code_page) {
        iconv_t opened = to_code_page_ ? iconv_open(code_page.c_str(), to_)
                                       : iconv_open(to_, code_page.c_str());
        if (opened == kNotOpen) return false;
        Close();
        handle_ = opened;
        return true;
    }
    bool is_open() const { return handle_ != kNotOpen; }

    template <typename OnStuck>
    std::string Convert(std::string_view bytes, OnStuck on_stuck) {
        // Resets the shift state, so nothing left from an earlier call changes this one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // a fresh start
        std::string out;
        char buffer[256];
        std::size_t at = 0;
        while (at < bytes.size()) {
            char* in = const_cast<char*>(bytes.data() + at);
            std::size_t in_left = bytes.size() - at;
            char* written = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t done = iconv(handle_, &in, &in_left, &written, &room);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(written - buffer));
            at = bytes.size() - in_left;
            // E2BIG only means the 256-byte buffer is full; the loop then goes on from where iconv
            // stopped.
            if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
            // Any other error stops at the byte iconv could not use, and the callback decides how
            // many bytes to skip.
            at += on_stuck(bytes, at, out);
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    void Close() {
        if (is_open()) iconv_close(handle_);
        handle_ = kNotOpen;
    }
    const char* to_;
    bool to_code_page_;
    iconv_t handle_ = kNotOpen;
};

// Whether a code page writes ASCII as ASCII, both ways, as the code pages
// of Windows names do: separators, dots and NULs must keep their bytes
// (UTF-16 or EBCDIC would break a name field apart).
bool KeepsAscii(Converter& reading, Converter& packing) {
    std::string ascii;
    // Bytes 1 through 127; the NUL byte is left out of the test.
    for (int byte = 1; byte < 0x80; ++byte) ascii += static_cast<char>(byte);
    const auto stuck = [](std::string_view, std::size_t, std::string&) -> std::size_t {
        return 1;
    };
    // The callback skips a byte without writing anything, so an unconvertible byte makes the
    // output shorter and the comparison fail.
    return reading.Convert(ascii, stuck) == ascii && packing.Convert(ascii, stuck) == ascii;
}

// Opened on first use with the current code page, except with RAW names; after a failed open, the
// next call tries again.
Converter& Reading() {
    static Converter converter("UTF-8", false);
    if (!converter.is_open() && !raw_names) converter.Open(names_code_page);
    return converter;
}

// Opened only when an accepted code page has set packs_for_windows.
Converter& Packing() {
    static Converter converter("UTF-8", true);
    if (!converter.is_open() && packs_for_windows) converter.Open(names_code_page);
    return converter;
}

}  // namespace

namespace code_page {

// RAW is recognised in any case and needs no converter.
bool UseCodePage(const std::string& code_page) {
    if (strcasecmp(code_page.c_str(), "RAW") == 0) {
        raw_names = true;
        packs_for_windows = false;
        names_code_page = code_page;
        return true;
    }
    if (code_page.empty()) return false;  // iconv would take the locale's
    // The new code page is opened and checked on trial converters first, so a refused code page
    // leaves the settings untouched.
    Converter reading("UTF-8", false);
    Converter packing("UTF-8", true);
    if (!reading.Open(code_page) || !packing.Open(code_page) || !KeepsAscii(reading, packing)) {
        return false;
    }
    if (!Reading().Open(code_page) || !Packing().Open(code_page)) return false;
    raw_names = false;
    packs_for_windows = true;
    names_code_page = code_page;
    return true;
}

void ResetCodePage() {
    names_code_page = kDefaultCodePage;
    raw_names = false;
    packs_for_windows = false;
    decoded_any = false;
    (void)Reading().Open(names_code_page);
}

const std::string& NamesCodePage() { return names_code_page; }

bool PacksForWindows() { return packs_for_windows; }

// The length of a UTF-8 sequence from its lead byte; a byte below 0xC0, including a continuation
// byte, counts as 1.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Only a name that names::IsUtf8 refuses is decoded, and never with RAW names.
bool NeedsDecoding(std::string_view program_form) {
    return !raw_names && !names::IsUtf8(program_form);
}

DecodedName Decode(std::string_view program_form, Use use) {
    if (!NeedsDecoding(program_form)) return {std::string(program_form)};
    Converter& converter = Reading();
    // If no converter could be opened, the bytes are returned as they came.
    if (!converter.is_open()) return {std::string(program_form)};
    // Only a name being read turns on the notice.
    if (use == Use::Read) decoded_any = true;
    DecodedName decoded;
    // A byte the code page does not define, or a sequence cut short.
    decoded.text = converter.Convert(program_form, [&](std::string_view bytes, std::size_t at,
                                                       std::string& out) -> std::size_t {
        char kept[4];
        // Four characters hold "%" followed by two upper-case hex digits and the NUL: byte 0x81
        // becomes "%81".
        std::snprintf(kept, sizeof kept, "%%%02X", static_cast<unsigned char>(bytes[at]));
        out += kept;
        ++decoded.undefined_bytes;
        return 1;
    });
    return decoded;
}

// Returns whether any name read was decoded since the last call, then clears the flag.
bool TakeDecodedNotice() {
    const bool said = decoded_any;
    decoded_any = false;
    return said;
}

EncodedName Encode(std::string_view utf8) {
    Converter& converter = Packing();
    if (!converter.is_open()) return {std::string(utf8)};
    EncodedName encoded;
    encoded.bytes = converter.Convert(utf8, [&](std::string_view bytes, std::size_t at,
                                                std::string& out) -> std::size_t {
        out += '_';
        ++encoded.replaced;
        // One '_' stands for the whole sequence: a lead byte from 0xE0 to 0xEF skips three bytes,
        // but never more than are left.
        const std::size_t length =
            code_page::SequenceLength(static_cast<unsigned char>(bytes[at]));
        return std::min(length, bytes.size() - at);
    });
    return encoded;
}

}  // namespace code_page
