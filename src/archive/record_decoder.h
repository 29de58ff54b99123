// The record decoder: an archive's header and records read from a byte
// source, with where and how an archive is damaged or cut short. It knows
// no file system: the source may be a file, decompressed data or memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/format.h"
#include "host/file.h"
#include "io/byte_source.h"

// What stopped the decoding, and where (a byte offset in the archive).
struct DecodeProblem {
    // ReadFailed: the source could not be read (detail: the failed call and
    // its reason); Truncated: its data ended early.
    enum class Kind { NotAnArchive, Damaged, Truncated, ReadFailed };
    Kind kind = Kind::Damaged;
    std::int64_t offset = 0;
    std::string detail;  // what exactly, for a person
};

// Reports where decoding stopped early, as unpacking, --list and --test
// all report it, in the job's error line of its kind; without a problem,
// the data ended before the archive did.
void ReportDecodeProblem(const std::optional<DecodeProblem>& problem,
                         const std::string& archive_name);

struct DecodedRecord {
    std::int64_t offset = 0;  // where its header begins
    std::int32_t data_size = 0;
    std::string name_field;   // the whole stored name field, extension included
    // False when the archive ends inside the name: `name_field` then holds
    // the part that was there, and Next reports the archive truncated.
    bool name_complete = true;
};

class RecordDecoder {
public:
    explicit RecordDecoder(ByteSource& source) : source_(source) {}

    // The archive header; a problem when the bytes are no archive.
    bool ReadHeader(archive_format::HeaderBytes& header);
    // The next record's header and name, its data still to be read or
    // skipped; false at the end of the archive or on a problem.
    bool Next(DecodedRecord& record);
    // Passes over the data of the record Next gave.
    bool SkipData();
    // Copies the data of the record Next gave into `out`; the bytes copied.
    // Fewer than the record holds when the archive ends first (a problem
    // then). A failed copy leaves the position unknown: decoding ends; the
    // failure says its side (the target when `out` failed).
    CopyResult CopyData(host::File& out);
    // Reads up to `capacity` bytes of the data of the record Next gave; 0
    // once it is all read, or when the archive ends first (a problem then).
    // A failure is a problem too: decoding ends.
    host::Result<std::size_t> ReadData(char* buffer, std::size_t capacity);
    // The bytes of the current record's data not yet read.
    std::int64_t data_left() const { return data_left_; }

    const std::optional<DecodeProblem>& problem() const { return problem_; }
    std::int64_t offset() const { return offset_; }

private:
    // Reads until `count` bytes or the end; false (with a problem) on a read failure.
    bool ReadUpTo(char* buffer, std::size_t count, std::size_t& got);
    void Fail(DecodeProblem::Kind kind, std::int64_t offset, std::string detail);
    // A failure of the source: the data damaged, or a read that failed.
    void FailReading(std::int64_t offset, const host::Error& error);
    ByteSource& source_;
    std::int64_t offset_ = 0;
    std::int64_t data_left_ = 0;  // of the current record
    std::optional<DecodeProblem> problem_;
};
