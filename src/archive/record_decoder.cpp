/*
 * Reads an archive front to back from a byte source. ReadHeader checks the signature, then each
 * Next gives one record's header and name field and leaves its data to SkipData, ReadData or
 * CopyData. offset_ follows every byte consumed, so each problem carries a byte position.
 * data_left_ holds the unread data of the current record, and Next skips what is left before
 * reading the next header. Once a problem is stored, Next returns false from then on, so callers
 * tell a clean end from a stopped one by checking problem().
 */
#include "archive/record_decoder.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"

namespace fmt = archive_format;

void ReportDecodeProblem(const std::optional<DecodeProblem>& problem,
                         const std::string& archive_name) {
    const report::Subject archive = report::Subject::ProgramPath(archive_name);
    // With no problem stored, the decoding ended cleanly but where the caller needed more, so it
    // counts as truncation; problem is dereferenced only in the ReadFailed and Damaged cases,
    // which exist only when one was stored.
    const DecodeProblem::Kind kind = problem ? problem->kind : DecodeProblem::Kind::Truncated;
    switch (kind) {
        case DecodeProblem::Kind::NotAnArchive:
            report::Error(report::Kind::NotAnArchive, archive);
            return;
        case DecodeProblem::Kind::Truncated:
            report::Error(report::Kind::TruncatedArchive, archive);
            return;
        case DecodeProblem::Kind::ReadFailed:
            report::Error(report::Kind::CannotReadArchive, archive, "cannot read",
                          problem->detail);
            return;
        case DecodeProblem::Kind::Damaged:
            report::Error(report::Kind::DamagedArchive,
                          archive_name + " at byte " + std::to_string(problem->offset));
            return;
    }
}

// A later call replaces the stored problem; each caller stops right after calling it, and Next
// does nothing once one is set.
void RecordDecoder::Fail(DecodeProblem::Kind kind, std::int64_t offset, std::string detail) {
    problem_ = DecodeProblem{kind, offset, std::move(detail)};
}

void RecordDecoder::FailReading(std::int64_t offset, const host::Error& error) {
    // The source judges its own error, which keeps the decoder independent of what kind of source
    // it reads.
    const DecodeProblem::Kind kind =
        source_.MeansDamage(error) ? DecodeProblem::Kind::Damaged : DecodeProblem::Kind::ReadFailed;
    Fail(kind, offset, source_.Describe(error));
}

// Short reads are repeated until `count` bytes arrive or a read returns 0. For example, count 16
// with reads of 10 then 0 gives got 10 and true, and the caller compares got with count. On a
// failure offset_ is left unmoved and the problem's offset includes the bytes already got.
bool RecordDecoder::ReadUpTo(char* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        auto read = source_.Read(buffer + got, count - got);
        if (!read) {
            FailReading(offset_ + static_cast<std::int64_t>(got), read.error());
            return false;
        }
        if (read.value() == 0) break;
        got += read.value();
    }
    offset_ += static_cast<std::int64_t>(got);
    return true;
}

bool RecordDecoder::ReadHeader(fmt::HeaderBytes& header) {
    std::size_t got = 0;
    if (!ReadUpTo(header.data(), header.size(), got)) return false;
    // An input too short for the header is called no archive, not a truncated one, and at offset
    // 0.
    if (got < header.size() ||
        std::string_view(header.data(), fmt::kMagic.size()) != fmt::kMagic) {
        Fail(DecodeProblem::Kind::NotAnArchive, 0, "no archive signature");
        return false;
    }
    return true;
}

bool RecordDecoder::Next(DecodedRecord& record) {
    // Data the caller neither read nor skipped is skipped here, so records can be walked without
    // touching their data.
    if (problem_ || (data_left_ > 0 && !SkipData())) return false;
    record.offset = offset_;
    fmt::RecordHeaderBytes header_bytes{};
    std::size_t got = 0;
    if (!ReadUpTo(header_bytes.data(), header_bytes.size(), got)) return false;
    // No bytes at all at a record boundary is the normal end: false with no problem.
    if (got == 0) return false;  // the archive ends exactly after a record
    if (got < header_bytes.size()) {
        Fail(DecodeProblem::Kind::Truncated, record.offset, "the archive ends inside a record header");
        return false;
    }
    const fmt::RecordHeader header = fmt::DecodeRecordHeader(header_bytes);
    // The header's fields are signed, and the name length is bounded before it sizes a buffer, so
    // a corrupt header cannot ask for a huge allocation.
    if (header.data_size < 0 || header.name_length < 0 ||
        header.name_length > fmt::kMaxNameFieldLength) {
        Fail(DecodeProblem::Kind::Damaged, record.offset,
             "impossible record (data size " + std::to_string(header.data_size) + ", name length " +
                 std::to_string(header.name_length) + ")");
        return false;
    }
    record.data_size = header.data_size;
    record.name_field.assign(static_cast<std::size_t>(header.name_length), '\0');
    record.name_complete = true;
    if (!ReadUpTo(record.name_field.data(), record.name_field.size(), got)) return false;
    // The name is cut to the bytes that arrived, and name_complete is cleared so a caller can
    // still show the part that was there.
    if (got < record.name_field.size()) {
        record.name_field.resize(got);
        record.name_complete = false;
        Fail(DecodeProblem::Kind::Truncated, record.offset, "the archive ends inside a name");
        return false;
    }
    // Set only after the whole name is read, so a failed Next leaves no data to skip.
    data_left_ = header.data_size;
    return true;
}

bool RecordDecoder::SkipData() {
    const std::int64_t wanted = data_left_;
    // Cleared before the skip so that a failed or short skip is never retried by a later Next.
    data_left_ = 0;
    auto skipped = source_.Skip(wanted);
    if (!skipped) {
        FailReading(offset_, skipped.error());
        return false;
    }
    offset_ += skipped.value();
    // For example, 100 bytes wanted and 60 skipped moves offset_ by 60 and reports the archive
    // ending 40 bytes early.
    if (skipped.value() < wanted) {
        Fail(DecodeProblem::Kind::Truncated, offset_,
             "the archive ends " + std::to_string(wanted - skipped.value()) +
                 " bytes before the end of a record's data");
        return false;
    }
    return true;
}

host::Result<std::size_t> RecordDecoder::ReadData(char* buffer, std::size_t capacity) {
    // Capped at the data left, so a read never runs into the next record's header.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(data_left_, static_cast<std::int64_t>(capacity)));
    if (wanted == 0) return std::size_t{0};
    auto read = source_.Read(buffer, wanted);
    if (!read) {
        data_left_ = 0;
        FailReading(offset_, read.error());
        return read.error();
    }
    offset_ += static_cast<std::int64_t>(read.value());
    data_left_ -= static_cast<std::int64_t>(read.value());
    // A zero read while data remains means the archive ended early; for example, 50 bytes left
    // gives "ends 50 bytes before", taken before data_left_ is cleared.
    if (read.value() == 0) {
        Fail(DecodeProblem::Kind::Truncated, offset_,
             "the archive ends " + std::to_string(data_left_) +
                 " bytes before the end of a record's data");
        data_left_ = 0;
    }
    return read.value();
}

CopyResult RecordDecoder::CopyData(host::File& out) {
    const std::int64_t wanted = data_left_;
    // Cleared first as in SkipData: after a failed copy the position is unknown and decoding ends.
    data_left_ = 0;
    CopyResult copied = source_.CopyTo(out, wanted);
    if (!copied) {
        FailReading(offset_, copied.failure().error);
        return copied;
    }
    offset_ += copied.value();
    // A short copy stores a problem yet still returns the count, so the caller knows how much went
    // into `out`.
    if (copied.value() < wanted) {
        Fail(DecodeProblem::Kind::Truncated, offset_,
             "the archive ends " + std::to_string(wanted - copied.value()) +
                 " bytes before the end of a record's data");
    }
    return copied.value();
}
