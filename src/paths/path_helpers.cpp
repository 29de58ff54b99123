/*
 * String helpers for backslash-separated paths, each string measured as a C string, plus a few
 * host calls. Copy takes inclusive spans clamped to the string. AnalyseFilename uses it to split a
 * path into directory, name and extension, ending the extension before a '?' or '#'.
 * CreateEveryLevel builds a directory one prefix at a time, and CreateDir and FileSize wrap host
 * calls with plain results.
 */
#include "paths/path_helpers.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/file.h"

namespace {

// Helpers measure a string up to its first NUL, as the archive's C-string
// names do.
std::int32_t CLength(const std::string& text) {
    return static_cast<std::int32_t>(std::strlen(text.c_str()));
}

// Index of the last `wanted` at or after `from`, or 0 when there is none.
std::int32_t LastIndexOrZero(const std::string& text, char wanted, std::int32_t from) {
    // A match at index 0 returns the same 0 as no match.
    for (std::int32_t i = CLength(text) - 1; i >= from && i >= 0; --i) {
        if (text[static_cast<std::size_t>(i)] == wanted) return i;
    }
    return 0;
}

// The cut character of an extension: the last '?', else the last '#', else
// the length of the path.
std::int32_t CutIndex(const std::string& path) {
    const std::int32_t length = CLength(path);
    for (char cut : {'?', '#'}) {
        for (std::int32_t i = length - 1; i >= 0; --i) {
            if (path[static_cast<std::size_t>(i)] == cut) return i;
        }
    }
    return length;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string Copy(std::string text, std::int32_t start, std::int32_t span) {
    const std::int32_t length = CLength(text);
    if (length == 0) return {};
    // Example: Copy("abcdef", 1, 2) takes indices 1 to 3, "bcd". An end past the string or below
    // zero becomes the last character, so Copy("abc", 1, -5) gives "bc", while Copy("abc", 2, -1)
    // ends before it starts and gives nothing.
    const std::int32_t first = start < 0 ? 0 : start;
    std::int64_t last = static_cast<std::int64_t>(first) + span;
    if (last < 0 || last > length - 1) last = length - 1;
    if (first > last) return {};
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
}

std::string AnalyseFilename(std::string path, std::int32_t mode) {
    const std::int32_t length = CLength(path);
    std::int32_t backslash = LastIndexOrZero(path, '\\', 0);
    const std::int32_t dot = LastIndexOrZero(path, '.', backslash);
    const std::int32_t cut = CutIndex(path);
    // Example: "C:\dir\file.txt" gives directory "C:\dir\" (with its backslash), name "file" and
    // extension "txt". "a.b?x" gives extension "b": the cut index 3 minus 2 makes the span end one
    // before the '?'.
    const std::int32_t extension_end = cut >= length - 1 ? length - 1 : cut - 2;

    std::string directory;
    if (backslash == 0) {
        // With no backslash, the name starts at index 0.
        backslash = -1;
    } else {
        directory = Copy(path, 0, backslash);
    }
    // dot - backslash - 2 ends the name just before the dot. Without a dot the end comes out
    // negative, and Copy takes the rest of the path.
    const std::string name = Copy(path, backslash + 1, dot - backslash - 2);
    std::string extension;
    std::string name_with_extension = name;
    if (dot > 0) {
        extension = Copy(path, dot + 1, extension_end - dot);
        name_with_extension = name + "." + extension;
    }
    switch (mode) {
        case kDirectoryPart: return directory;
        case kNamePart: return name;
        case kExtensionPart: return extension;
        case kNameWithExtension: return name_with_extension;
        default: return {};
    }
}

void FixDir(std::string& dir) {
    const std::int32_t length = CLength(dir);
    // An empty directory becomes a lone backslash.
    if (length == 0 || dir[static_cast<std::size_t>(length - 1)] != '\\') dir += '\\';
}

void trim2(std::string& text) {
    // Only spaces are trimmed, and a string of spaces alone becomes empty.
    const std::size_t last = text.find_last_not_of(' ');
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(' '));
}

bool EqualIgnoreCase(const std::string& a, const std::string& b) {
    const std::int32_t length = CLength(a);
    if (length != CLength(b)) return false;
    for (std::int32_t i = 0; i < length; ++i) {
        const auto left = static_cast<unsigned char>(a[static_cast<std::size_t>(i)]);
        const auto right = static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        // Only ASCII letters fold, as the C locale's toupper does.
        if (left < 128 && right < 128 ? std::toupper(left) != std::toupper(right) : left != right) {
            return false;
        }
    }
    return true;
}

host::Status CreateEveryLevel(const std::string& path, host::Status& last) {
    host::Status first_failure;
    const auto create = [&](const std::string& level) {
        last = host::CreateDirectory(level);
        // An existing level is not a failure. first_failure keeps the earliest other failure,
        // while last keeps each call's status.
        if (!last && last.error().code != EEXIST && first_failure) first_failure = last;
    };
    std::string built;
    for (const char c : path) {
        // A level is created at each separator, except for an empty prefix or one ending in ':'.
        // So "C:\a\b" creates "C:\a" and then "C:\a\b".
        if (IsSeparator(c) && !built.empty() && built.back() != ':') create(built);
        built += c;
    }
    if (built.empty()) {
        last = host::Refusal("no directory named");
        return last;
    }
    create(built);
    return first_failure;
}

bool CreateDir(const char* path) {
    host::Status last;
    (void)CreateEveryLevel(path, last);  // an existing level costs nothing
    return last.ok();
}

std::int32_t FileSize(std::string path) {
    auto file = host::File::OpenForReading(path);
    // -1 when the file cannot be opened or measured.
    if (!file) return -1;
    auto size = file.value().Size();
    if (!size) return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size.value()));
}
