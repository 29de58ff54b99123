#include "archive/names.h"

#include "archive/code_page.h"
#include "report/report.h"

#include <algorithm>
#include <cstdio>

namespace names {
namespace {

namespace fmt = archive_format;

// The program form separates with either slash: names typed on this host
// keep their '/', names from elsewhere have '\'.
bool IsProgramSeparator(char c) { return c == '/' || c == '\\'; }
// In an exact name a backslash is part of a component.
bool IsExactSeparator(char c) { return c == '/'; }

// A drive prefix is a letter, a colon and a separator ("C:\x", "C:/x"). A
// colon is an ordinary character in a Linux name: "c:x" and "dir:\f.txt" are
// names like any other, and taking "c:" off the first would make it "x".
bool IsDrivePrefixAt(std::string_view name, std::size_t at) {
    if (at + 2 >= name.size() || name[at + 1] != ':' || !IsProgramSeparator(name[at + 2])) {
        return false;
    }
    const char letter = name[at];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// Length of the run of separators and drive prefixes ("C:\") at the start.
std::size_t LeadingPrefixLength(std::string_view name) {
    std::size_t length = 0;
    for (;;) {
        if (length < name.size() && IsProgramSeparator(name[length])) {
            ++length;
        } else if (IsDrivePrefixAt(name, length)) {
            length += 2;
        } else {
            return length;
        }
    }
}

// Calls `each` with every component of `name` in turn, empty ones included.
template <typename Each>
void ForEachComponent(std::string_view name, bool (*is_separator)(char), Each each) {
    std::size_t start = 0;
    for (;;) {
        const auto separator = std::find_if(name.begin() + static_cast<std::ptrdiff_t>(start),
                                            name.end(), is_separator);
        const auto end = static_cast<std::size_t>(separator - name.begin());
        each(name.substr(start, end - start), end);
        if (end == name.size()) return;
        start = end + 1;
    }
}

// Where the last ".." component of the name ends; 0 when it has none.
std::size_t EndOfLastParent(std::string_view name) {
    std::size_t end_of_parent = 0;
    ForEachComponent(name, IsProgramSeparator, [&](std::string_view component, std::size_t end) {
        if (component == "..") end_of_parent = end;
    });
    return end_of_parent;
}

// The components of `name` below the output directory, read with the
// separators given, the first `strip` of them (empty ones not counted)
// taken off.
void ReadComponents(std::string_view name, bool (*is_separator)(char), RecordPath& read,
                    std::size_t strip = 0) {
    read.stripped_away = strip > 0;
    ForEachComponent(name, is_separator, [&](std::string_view component, std::size_t) {
        if (component == "..") read.climbs_out = true;
        if (strip > 0 && !component.empty()) {
            --strip;
            return;
        }
        if (!component.empty()) read.stripped_away = false;
        read.names_folder = component.empty() || component == ".";
        if (read.names_folder) return;
        if (!read.path.empty()) read.path += '/';
        read.path += component;
    });
}

// ---- Escapes ---------------------------------------------------------------------------

// The length of the UTF-8 sequence at `at`; 0 when none starts there.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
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
        const bool c1_control =
            utf8 ? byte == 0xC2 && at + 1 < name.size() &&
                       static_cast<unsigned char>(name[at + 1]) <= 0x9F
                 : byte >= 0x80 && byte <= 0x9F;
        if (c1_control && utf8) {
            AppendOctal(shown, byte);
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

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::size_t TypedPrefixLength(std::string_view typed) {
    std::size_t cut = 0;
    for (;;) {
        const std::size_t prefix = LeadingPrefixLength(typed.substr(cut));
        cut += prefix;
        const std::size_t parent = EndOfLastParent(typed.substr(cut));
        cut += parent;
        if (prefix == 0 && parent == 0) return cut;
    }
}

bool NeedsExactName(std::string_view path) {
    // A name that is not UTF-8 would be read in a Windows code page.
    return path.find('\\') != std::string_view::npos || IsDrivePrefixAt(path, 0) ||
           !IsUtf8Text(path);
}

std::string FieldFor(std::string_view path) {
    std::string program(path);
    std::replace(program.begin(), program.end(), '/', '\\');
    if (!NeedsExactName(path)) return program;
    return fmt::WithExactName(program, path);
}

bool FitsArchive(std::string_view field) {
    return fmt::SplitStoredName(field).program.size() <=
               static_cast<std::size_t>(fmt::kMaxNameLength) &&
           field.size() <= static_cast<std::size_t>(fmt::kMaxNameFieldLength);
}

RecordPath PathOfDecoded(std::string_view program, std::size_t strip) {
    RecordPath read;
    const std::size_t prefix = LeadingPrefixLength(program);
    read.removed = std::string(program.substr(0, prefix));
    ReadComponents(program.substr(prefix), IsProgramSeparator, read, strip);
    return read;
}

RecordPath PathOf(std::string_view program_name, std::string_view exact_name, std::size_t strip) {
    // Decoded before it is split: in CP932 a second byte may be 0x5C.
    if (exact_name.empty()) {
        if (!code_page::NeedsDecoding(program_name)) return PathOfDecoded(program_name, strip);
        return PathOfDecoded(code_page::Decoded(program_name), strip);
    }
    RecordPath read;
    const std::size_t prefix = std::min(exact_name.find_first_not_of('/'), exact_name.size());
    read.removed = std::string(exact_name.substr(0, prefix));
    read.removed_from_exact = true;
    ReadComponents(exact_name.substr(prefix), IsExactSeparator, read, strip);
    return read;
}

Verdict Judge(const RecordPath& path, bool makes_directory, bool carries_data) {
    if (path.climbs_out) return Verdict::ClimbsOut;
    if (makes_directory && path.path.empty()) {
        return carries_data ? Verdict::NoFileName : Verdict::PassOver;
    }
    if (makes_directory) return Verdict::Make;
    return path.path.empty() || path.names_folder ? Verdict::NoFileName : Verdict::Make;
}

bool IsUtf8(std::string_view text) { return IsUtf8Text(text); }

void SayIfDecoded(std::string_view archive) {
    if (!code_page::TakeDecodedNotice()) return;
    report::Note(archive, "names read in " + code_page::NamesCodePage(),
                 "--names=raw (NAMES=RAW in a job) keeps their bytes");
}

std::string Printable(std::string_view name) { return Escaped(name, false); }

std::string Typed(std::string_view path) { return Escaped(path, true); }

std::string FromTyped(std::string_view typed) {
    std::string path;
    path.reserve(typed.size());
    for (std::size_t at = 0; at < typed.size(); ++at) {
        const std::string_view rest = typed.substr(at);
        if (rest.size() < 2 || rest[0] != '\\') {
            path += rest[0];
        } else if (rest[1] == '\\') {
            path += '\\';
            ++at;
        } else if (rest[1] == 'n' || rest[1] == 't') {
            path += rest[1] == 'n' ? '\n' : '\t';
            ++at;
        } else if (rest.size() >= 4 && IsOctalDigit(rest[1]) && IsOctalDigit(rest[2]) &&
                   IsOctalDigit(rest[3]) && rest[1] <= '3') {
            path += static_cast<char>((rest[1] - '0') * 64 + (rest[2] - '0') * 8 + (rest[3] - '0'));
            at += 3;
        } else {
            path += '\\';
        }
    }
    return path;
}

std::string Listed(const RecordPath& path, bool directory) {
    std::string shown = path.path.empty() ? std::string(".") : Typed(path.path);
    if (directory || path.names_folder) shown += '/';
    return shown;
}

std::string Comparable(std::string_view path) {
    RecordPath read;
    ReadComponents(path, IsExactSeparator, read);
    return read.path;
}

}  // namespace names
