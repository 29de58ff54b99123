#include "archive/record_data.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/pieces.h"
#include "archive/record_fields.h"
#include "host/path.h"
#include "io/file_copy.h"
#include "io/files_in_parallel.h"
#include "report/report.h"

namespace packing {

namespace {

namespace fmt = archive_format;

// Pads a source that shrank with zero bytes up to its measured size, and
// reports a source that changed either way.
host::Status SettleChangedSource(ArchiveOutput& archive, std::int64_t size, std::int64_t copied,
                                 bool grew, const std::string& source_path) {
    const std::int64_t missing = size - copied;
    if (missing > 0) {
        VARKEL_TRY(archive.sink.AppendZeros(missing));
    }
    if (missing > 0 || grew) {
        return ReportError(archive, report::Kind::FileChanged,
                           report::Subject::HostPath(source_path));
    }
    return {};
}

// Takes the entry of a source that failed while it was read out of the
// archive again, so that it leaves nothing behind, like a source that could
// not be opened. In a stream that already carries part of it, the record
// is filled up to its size with zero bytes instead, so that the archive
// stays readable, and a person is told that the file in it is incomplete.
host::Status DropUnreadableSource(ArchiveOutput& archive, const std::string& source_path,
                                  const host::Error& error, std::int64_t record_end) {
    if (archive.sink.CanDropEntry()) {
        VARKEL_TRY(archive.sink.DropEntry());
    } else {
        VARKEL_TRY(archive.sink.AppendZeros(record_end - archive.sink.size()));
        report::Note(report::Subject::HostPath(source_path),
                     "incomplete in " + archive.shown, "the rest of it is zero bytes");
    }
    return ReportError(archive, report::Kind::CannotReadFile,
                       report::Subject::HostPath(source_path), "cannot read", error);
}

// The bytes of a source that fits the buffer, straight behind its entry
// header: as a worker read them, or read now, with room for one byte more
// either way, so that a source that grew shows without another read.
host::Status GatherSmallData(ArchiveOutput& archive, MeasuredSource& source,
                             const std::string& source_path) {
    const auto size = static_cast<std::size_t>(source.size);
    char* data = archive.sink.FreeSpace();
    host::Result<std::size_t> got = std::size_t{0};
    if (source.bytes_read && *source.bytes_read) {
        const std::string_view bytes = source.bytes_read->value();
        std::memcpy(data, bytes.data(), bytes.size());
        got = bytes.size();
    } else if (source.bytes_read) {
        got = source.bytes_read->error();
    } else {
        got = ReadMeasured(source.file, data, size);
    }
    if (!got) return DropUnreadableSource(archive, source_path, got.error(), 0);
    const bool grew = got.value() > size;
    const std::size_t kept = grew ? size : got.value();
    archive.sink.Take(kept);
    return SettleChangedSource(archive, source.size, static_cast<std::int64_t>(kept), grew,
                               source_path);
}

// Where a record that begins at `start` with name field `field` and `size`
// bytes of data lies, for its record checksum.
RecordLayout LayoutOf(std::int64_t start, const std::string& field, const checksum::RecordWord& word,
                      std::int64_t size) {
    const std::int64_t name_at = start + static_cast<std::int64_t>(fmt::kRecordHeaderSize);
    const std::int64_t data_start = name_at + static_cast<std::int64_t>(field.size());
    return {start, name_at + static_cast<std::int64_t>(word.covered),
            name_at + static_cast<std::int64_t>(word.digits_at), data_start, data_start + size};
}

// Copies the data of a file stored in one or more records (pieces.h):
// each record's header and name, then its bytes. Once the source has ended
// early or failed, the rest is zero bytes, so that every record holds what
// its header says.
// `records`: where each record lies, for its record checksum (with
// checksums on).
host::Status WriteLargeRecords(ArchiveOutput& archive, MeasuredSource& source,
                               const std::string& source_path, const std::string& stored_name,
                               const std::vector<std::string>& piece_fields,
                               checksum::Xxh3* checksum, std::vector<RecordLayout>& records) {
    ArchiveSink& sink = archive.sink;
    sink.BeginEntry();
    std::int64_t left = source.size;
    bool ended = false;  // the source delivered less than it measured
    std::optional<host::Error> unreadable;
    for (std::size_t index = 0; index <= piece_fields.size(); ++index) {
        const std::string& field = index == 0 ? stored_name : piece_fields[index - 1];
        const std::int64_t size = std::min(left, pieces::kPieceSize);
        left -= size;
        if (const std::optional<ChecksumWords> words = ChecksumWordsOf(field)) {
            records.push_back(LayoutOf(sink.size(), field, words->record, size));
        }
        const auto header = fmt::EncodeRecordHeader(
            {static_cast<std::int32_t>(size), static_cast<std::int32_t>(field.size())});
        sink.HashData(nullptr);  // the checksum covers the data alone
        VARKEL_TRY(sink.Append({header.data(), header.size()}));
        VARKEL_TRY(sink.Append(field));
        VARKEL_TRY(sink.Drain());
        sink.HashData(checksum);
        const std::int64_t record_end = sink.size() + size;
        if (ended || unreadable) {
            VARKEL_TRY(sink.AppendZeros(size));
            continue;
        }
        CopyResult copied = sink.CopyFrom(source.file, size);
        if (!copied && copied.failure().side == CopySide::Source) {
            if (sink.CanDropEntry()) {
                return DropUnreadableSource(archive, source_path, copied.failure().error, record_end);
            }
            unreadable = copied.failure().error;
            VARKEL_TRY(sink.AppendZeros(record_end - sink.size()));
            continue;
        }
        if (!copied) return copied.failure().error;
        if (copied.value() < size) {
            ended = true;
            VARKEL_TRY(sink.AppendZeros(size - copied.value()));
        }
    }
    if (unreadable) {
        return DropUnreadableSource(archive, source_path, *unreadable, sink.size());
    }
    if (ended || HasMoreBytes(source.file)) {
        return ReportError(archive, report::Kind::FileChanged,
                           report::Subject::HostPath(source_path));
    }
    return {};
}

// The name fields of pieces 2 and on of a file of `size` bytes stored
// under `stored_name`, each under a name that no other entry of the archive
// uses; none for a file that fits one record.
std::vector<std::string> PieceFields(ArchiveOutput& archive, const std::string& stored_name,
                                     std::int64_t size) {
    std::vector<std::string> fields;
    const std::int64_t count = pieces::CountFor(size);
    if (count == 1) return fields;
    if (!archive.taken_paths) {
        // Each entry's path and the folders above it: a piece named like a
        // folder could not be made beside it.
        archive.taken_paths.emplace();
        std::string name;
        for (std::size_t at = archive.request.first; at < archive.request.end; ++at) {
            archive.request.entries->StoredNameInto(at, name);
            const std::string path = names::PathOf(fmt::SplitStoredName(name)).path;
            for (std::size_t slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                archive.taken_paths->insert(path.substr(0, slash));
            }
            archive.taken_paths->insert(path);
        }
    }
    const fmt::StoredNameParts parts = fmt::SplitStoredName(stored_name);
    const std::string first_path = names::PathOf(parts).path;
    for (std::int64_t number = 2; number <= count; ++number) {
        int tildes = 0;
        while (archive.taken_paths->count(first_path + pieces::Suffix(number, tildes)) > 0) ++tildes;
        const std::string suffix = pieces::Suffix(number, tildes);
        archive.taken_paths->insert(first_path + suffix);
        fields.push_back(pieces::Field(parts, first_path, suffix, number));
        if (archive.request.checksums) AppendRecordWord(fields.back());
    }
    return fields;
}

// A checksum taken ahead of the copy: of the source's bytes [from, to),
// counted from its read position.
struct AheadSum {
    std::int64_t from;
    std::int64_t to;
    checksum::Xxh3* sum;
};

// Adds the `count` bytes a source holds from its read position to the
// checksums that ask for them, as the archive is given them: holes (never
// read) and what is missing at the end as zeros. The read position stays.
host::Status HashAhead(host::File& source, std::int64_t count, const std::vector<AheadSum>& sums) {
    auto start = source.Position();
    if (!start) return start.error();
    static std::vector<char> buffer(std::size_t{1} << 20);
    // Bytes [done, done + size) of what is hashed: `bytes`, or zeros when null.
    const auto add = [&](std::int64_t done, const char* bytes, std::int64_t size) {
        for (const AheadSum& wanted : sums) {
            const std::int64_t from = std::max(done, wanted.from);
            const std::int64_t to = std::min(done + size, wanted.to);
            if (from >= to) continue;
            if (bytes == nullptr) {
                wanted.sum->AddZeros(to - from);
            } else {
                wanted.sum->Add(bytes + (from - done), static_cast<std::size_t>(to - from));
            }
        }
    };
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = start.value() + done;
        const std::optional<std::int64_t> data = DataAt(source, at);
        if (!data) break;
        const std::int64_t end = start.value() + count;
        if (*data > at) {
            add(done, nullptr, std::min(*data, end) - at);
            done += std::min(*data, end) - at;
            continue;
        }
        auto data_end = source.NextHole(at);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
            std::min(data_end ? data_end.value() : end, end) - at,
            static_cast<std::int64_t>(buffer.size())));
        auto got = source.ReadAt(buffer.data(), want, at);
        if (!got) return got.error();
        if (got.value() == 0) break;
        add(done, buffer.data(), static_cast<std::int64_t>(got.value()));
        done += static_cast<std::int64_t>(got.value());
    }
    add(done, nullptr, count - done);
    return source.SeekTo(start.value());
}

// Writes into the name fields of a file about to be streamed whole the
// checksums of what the source holds now: the data's, and each record's,
// which covers the data's digits in the first record. The first record's
// data is read twice for that. The data's checksum is handed back, to be
// held against what is sent.
host::Result<std::uint64_t> AnnounceChecksums(host::File& source, std::int64_t size,
                                              std::string& stored_name,
                                              std::vector<std::string>& piece_fields) {
    checksum::Xxh3 data;
    std::vector<checksum::Xxh3> pieces(piece_fields.size());
    std::vector<AheadSum> sums = {{0, size, &data}};
    const std::int64_t first_size = std::min(size, pieces::kPieceSize);
    std::int64_t at = first_size;
    for (std::size_t index = 0; index < piece_fields.size(); ++index) {
        const std::int64_t piece_size = std::min(size - at, pieces::kPieceSize);
        const std::string& field = piece_fields[index];
        checksum::AddRecordStart(pieces[index], static_cast<std::int32_t>(piece_size), field,
                                 ChecksumWordsOf(field)->record);
        sums.push_back({at, at + piece_size, &pieces[index]});
        at += piece_size;
    }
    if (host::Status hashed = HashAhead(source, size, sums); !hashed) return hashed.error();
    const ChecksumWords words = *ChecksumWordsOf(stored_name);
    stored_name.replace(*words.data_digits_at, checksum::kDigits, checksum::Hex(data.Value()));
    checksum::Xxh3 first;
    checksum::AddRecordStart(first, static_cast<std::int32_t>(first_size), stored_name, words.record);
    if (host::Status hashed = HashAhead(source, first_size, {{0, first_size, &first}}); !hashed) {
        return hashed.error();
    }
    stored_name.replace(words.record.digits_at, checksum::kDigits, checksum::Hex(first.Value()));
    for (std::size_t index = 0; index < piece_fields.size(); ++index) {
        std::string& field = piece_fields[index];
        field.replace(ChecksumWordsOf(field)->record.digits_at, checksum::kDigits,
                      checksum::Hex(pieces[index].Value()));
    }
    return data.Value();
}

}  // namespace

host::Status WriteRecord(ArchiveOutput& archive, MeasuredSource& source,
                         const std::string& source_path, std::string stored_name) {
    ArchiveSink& sink = archive.sink;
    const std::optional<ChecksumWords> words = ChecksumWordsOf(stored_name);
    std::optional<checksum::Xxh3> sum;
    if (words && words->data_digits_at) sum.emplace();
    checksum::Xxh3* hashing = sum ? &*sum : nullptr;
    const std::size_t small_record = fmt::kRecordHeaderSize + stored_name.size() +
                                     static_cast<std::size_t>(source.size) + 1;
    const bool small = small_record <= sink.capacity();
    if (small) {
        VARKEL_TRY(sink.MakeRoom(small_record));
    }
    const std::int64_t digits_at =
        sum ? sink.size() + static_cast<std::int64_t>(fmt::kRecordHeaderSize) +
                  static_cast<std::int64_t>(*words->data_digits_at)
            : 0;
    std::vector<RecordLayout> records;
    std::optional<std::uint64_t> announced;
    host::Status written;
    if (small) {
        const auto header = fmt::EncodeRecordHeader(
            {static_cast<std::int32_t>(source.size), static_cast<std::int32_t>(stored_name.size())});
        if (sum) records.push_back(LayoutOf(sink.size(), stored_name, words->record, source.size));
        sink.BeginEntry();
        (void)sink.Append({header.data(), header.size()});  // there is room: nothing is written here
        (void)sink.Append(stored_name);
        sink.HashData(hashing);
        sink.AwaitDigits(digits_at, hashing,
                         records.empty() ? std::nullopt : std::optional(records.front()));
        written = GatherSmallData(archive, source, source_path);
        sink.AwaitDigits(0, nullptr, std::nullopt);
    } else {
        // Read ahead for a record that no longer fits the buffer, with its
        // name: it is copied from its start after all.
        if (source.bytes_read) {
            if (host::Status back = source.file.SeekTo(0); !back) {
                return ReportError(archive, report::Kind::CannotReadFile,
                                   report::Subject::HostPath(source_path), "cannot read", back.error());
            }
        }
        std::vector<std::string> piece_fields = PieceFields(archive, stored_name, source.size);
        for (const std::string& field : piece_fields) {
            if (!names::FitsArchive(field)) {
                return ReportError(archive, report::Kind::NameTooLong,
                                   report::Subject::HostPath(source_path));
            }
        }
        if (sum && sink.streamed()) {
            auto ahead = AnnounceChecksums(source.file, source.size, stored_name, piece_fields);
            if (!ahead) {
                return ReportError(archive, report::Kind::CannotReadFile,
                                   report::Subject::HostPath(source_path), "cannot read", ahead.error());
            }
            announced = ahead.value();
        }
        written = WriteLargeRecords(archive, source, source_path, stored_name, piece_fields, hashing,
                                    records);
    }
    sink.HashData(nullptr);
    // Nothing more to do when the archive failed, or the entry was taken out.
    if (!written || !sum || sink.size() < digits_at + static_cast<std::int64_t>(checksum::kDigits)) {
        return written;
    }
    if (!announced) {
        // Written out already, with its digits, when a report drained it.
        if (!sink.CanPatch(digits_at)) return {};
        VARKEL_TRY(sink.Patch(digits_at, checksum::Hex(sum->Value())));
        // The first record's checksum covers the data's digits: it comes after them.
        for (const RecordLayout& record : records) VARKEL_TRY(sink.WriteRecordDigits(record));
        return {};
    }
    if (*announced == sum->Value()) return {};
    report::Note(report::Subject::HostPath(source_path),
                 "its checksums in " + archive.shown + " are those of what it held first",
                 "unpacking and --test will call it damaged");
    return ReportError(archive, report::Kind::FileChanged,
                       report::Subject::HostPath(source_path));
}

}  // namespace packing
