/*
 * Decides whether a text is valid UTF-8 and escapes its control bytes so that it can be shown on a
 * terminal. The public IsUtf8, Printable and PrintableTyped only forward to the helpers in the
 * anonymous namespace. Escaped first checks the whole text with IsUtf8Text, which walks it one
 * sequence at a time with SequenceLength, and that single answer decides how bytes 0x80 to 0x9F
 * are treated. Control bytes go through AppendEscaped, which writes \n and \t for line feed and
 * tab and three octal digits for any other byte.
 */
#include "report/printable.h"

#include <cstdio>

namespace report {

namespace {

// The length of the UTF-8 sequence at `at`; 0 when none starts there.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    // These bounds apply to the second byte only; every later byte must lie in 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 fall to the else branch, since they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 the second byte must be at least 0xA0; for example, E0 80 80 is rejected
        // because 0x80 is below 0xA0.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 the second byte must be at least 0x90 to exclude overlong forms, and after
        // 0xF4 at most 0x8F, so that no code point exceeds U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

bool IsUtf8Text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void AppendOctal(std::string& shown, unsigned char byte) {
    char escaped[8];
    // For example, ESC (0x1B) becomes "\033": four characters and the terminator, which fit in the
    // 8-byte buffer.
    std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
    shown += escaped;
}

void AppendEscaped(std::string& shown, unsigned char byte) {
    if (byte == '\n') {
        shown += "\\n";
    } else if (byte == '\t') {
        shown += "\\t";
    } else {
        AppendOctal(shown, byte);
    }
}

// The name with its control characters escaped, and a backslash doubled
// when `double_backslash`.
std::string Escaped(std::string_view name, bool double_backslash) {
    const bool utf8 = IsUtf8Text(name);
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        // In UTF-8, the C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F. The text has
        // already been validated, so the byte after C2 is at least 0x80, and checking its upper
        // bound is enough.
        const bool c1_control =
            utf8 ? byte == 0xC2 && at + 1 < name.size() &&
                       static_cast<unsigned char>(name[at + 1]) <= 0x9F
                 : byte >= 0x80 && byte <= 0x9F;
        if (c1_control && utf8) {
            AppendOctal(shown, byte);
            // Both bytes are escaped and `at` moves past the second one; for example, U+0085
            // becomes "\302\205".
            AppendOctal(shown, static_cast<unsigned char>(name[++at]));
        } else if (byte < 0x20 || byte == 0x7F || c1_control) {
            AppendEscaped(shown, byte);
        } else if (byte == '\\' && double_backslash) {
            shown += "\\\\";
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace

bool IsUtf8(std::string_view text) { return IsUtf8Text(text); }

std::string Printable(std::string_view text) { return Escaped(text, false); }

std::string PrintableTyped(std::string_view text) { return Escaped(text, true); }

}  // namespace report
