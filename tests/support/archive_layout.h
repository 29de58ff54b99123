// The archive layout as the tests read and write it: archives crafted byte
// by byte, and one parser of archive bytes that says what each record holds
// and what a reader must conclude from them.
//
// It is written from the layout alone and shares no code with the product's
// writer or record decoder, on purpose: a test of the writer's bytes, or of
// the reader's verdict on damaged input, must not check the product against
// itself. Tests that want the product's own decoding call it directly.
// Plain C++, no test framework: the fuzz targets use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace archive_layout {

// A 12-byte header ("VK1", a padding byte, a size field, the file count),
// then records: data size, name length, the name field, the data. Every
// integer is 32 bits, signed, little-endian.
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kEntryHeaderSize = 8;
// A longer name field marks a damaged record.
inline constexpr std::int64_t kMaxNameField = 16384;

// ---- Crafting archives -------------------------------------------------------------

inline std::string Int32Bytes(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

inline std::string ArchiveHeader(std::int32_t file_count) {
    return std::string("VK1\0", 4) + Int32Bytes(0) + Int32Bytes(file_count);
}

inline std::string EntryHeader(std::int32_t data_size, std::int32_t name_length) {
    return Int32Bytes(data_size) + Int32Bytes(name_length);
}

inline std::string Record(const std::string& name, const std::string& data) {
    return EntryHeader(static_cast<std::int32_t>(data.size()),
                       static_cast<std::int32_t>(name.size())) +
           name + data;
}

// A name field that carries the exact name and attribute text after the
// program form, each after a NUL.
inline std::string WithAttributes(const std::string& program, const std::string& exact,
                                  const std::string& text) {
    return program + std::string(1, '\0') + exact + std::string(1, '\0') + text;
}

// ---- Reading archives back -----------------------------------------------------------

inline std::int32_t Int32At(std::string_view bytes, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

// What a reader must conclude from the bytes, by the layout alone.
enum class Verdict {
    NotAnArchive,  // shorter than a header, or not "VK"
    NothingRead,   // a file count below 1: no record is read
    Sound,         // every record complete and plausible
    Broken,        // a record cut short or damaged
};

// One complete record: where it lies and its name field.
struct RecordSpan {
    std::uint64_t offset = 0;       // where its entry header begins
    std::string name;               // the whole name field
    std::uint64_t data_offset = 0;  // where its data begins
    std::int64_t data_size = 0;
    std::uint64_t end = 0;          // one past its last byte
};

struct StoredRecord {
    std::string name;
    std::string data;
    bool operator==(const StoredRecord&) const = default;
};

inline void PrintTo(const StoredRecord& record, std::ostream* out) {
    *out << "{" << record.name << ", " << record.data.size() << " bytes}";
}

struct ParsedArchive {
    std::string signature;  // the first four bytes, padding included
    std::int32_t size_field = -1;
    std::int32_t file_count = -1;
    std::vector<RecordSpan> spans;      // every complete record, in order
    std::vector<StoredRecord> records;  // the same with their data, when the data was read
    bool well_formed = false;           // every record complete, the last ending at the end
    Verdict verdict = Verdict::NotAnArchive;
};

// Up to `count` bytes at `offset`; fewer only at the end.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t count)>;

// Walks the records of `size` bytes read through `read_at`. Records are
// followed by their sizes whatever the file count says; the walk stops at the
// first record that is cut short or has a negative size.
inline ParsedArchive ParseLayout(const ReadAt& read_at, std::uint64_t size) {
    ParsedArchive parsed;
    if (size < kHeaderSize) return parsed;
    const std::string header = read_at(0, kHeaderSize);
    parsed.signature = header.substr(0, 4);
    parsed.size_field = Int32At(header, 4);
    parsed.file_count = Int32At(header, 8);
    bool damaged = false;
    std::uint64_t at = kHeaderSize;
    while (size - at >= kEntryHeaderSize) {
        const std::string entry = read_at(at, kEntryHeaderSize);
        const std::int64_t data_size = Int32At(entry, 0);
        const std::int64_t name_length = Int32At(entry, 4);
        if (data_size < 0 || name_length < 0) break;
        const std::uint64_t name_offset = at + kEntryHeaderSize;
        const std::uint64_t end = name_offset + static_cast<std::uint64_t>(name_length + data_size);
        if (end > size) break;
        RecordSpan span{at, read_at(name_offset, static_cast<std::size_t>(name_length)),
                        name_offset + static_cast<std::uint64_t>(name_length), data_size, end};
        damaged = damaged || name_length > kMaxNameField;
        parsed.spans.push_back(std::move(span));
        at = end;
    }
    parsed.well_formed = at == size;
    if (parsed.signature.substr(0, 2) != "VK") {
        parsed.verdict = Verdict::NotAnArchive;
    } else if (parsed.file_count < 1) {
        parsed.verdict = Verdict::NothingRead;
    } else {
        parsed.verdict = parsed.well_formed && !damaged ? Verdict::Sound : Verdict::Broken;
    }
    return parsed;
}

// The archive in `bytes`, each record with its data.
inline ParsedArchive ParseArchive(std::string_view bytes) {
    ParsedArchive parsed = ParseLayout(
        [bytes](std::uint64_t offset, std::size_t count) {
            return std::string(bytes.substr(static_cast<std::size_t>(offset), count));
        },
        bytes.size());
    for (const RecordSpan& span : parsed.spans) {
        parsed.records.push_back(
            {span.name, std::string(bytes.substr(static_cast<std::size_t>(span.data_offset),
                                                 static_cast<std::size_t>(span.data_size)))});
    }
    return parsed;
}

// The archive in a file, records by name and size only: the data is never
// read, so archives of gigabytes can be checked. `records` stays empty.
inline ParsedArchive ParseArchiveFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<std::uint64_t>(in.tellg());
    return ParseLayout(
        [&in](std::uint64_t offset, std::size_t count) {
            std::string bytes(count, '\0');
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(bytes.data(), static_cast<std::streamsize>(count));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            return bytes;
        },
        size);
}

// What a reader must conclude from these bytes.
inline Verdict Judge(std::string_view bytes) { return ParseArchive(bytes).verdict; }

}  // namespace archive_layout
