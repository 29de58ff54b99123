#include "archive/record_data.h"

#include <algorithm>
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

// Reads a source that fits the buffer straight behind its entry header, with
// room for one byte more: a source that grew shows without another read.
host::Status GatherSmallData(ArchiveOutput& archive, MeasuredSource& source,
                             const std::string& source_path) {
    const auto size = static_cast<std::size_t>(source.size);
    const std::size_t wanted = size + 1;
    char* data = archive.sink.FreeSpace();
    std::size_t got = 0;
    bool at_end = false;
    while (got < wanted && !at_end) {
        auto read = source.file.Read(data + got, wanted - got);
        if (!read) return DropUnreadableSource(archive, source_path, read.error(), 0);
        // A regular file delivers less than asked only at its end; a short
        // read before the measured size is looked at again all the same.
        at_end = read.value() == 0 || (got + read.value() >= size && read.value() < wanted - got);
        got += read.value();
    }
    const bool grew = got > size;
    const std::size_t kept = grew ? size : got;
    archive.sink.Take(kept);
    return SettleChangedSource(archive, source.size, static_cast<std::int64_t>(kept), grew,
                               source_path);
}

// Copies the data of a file stored in one or more records (pieces.h):
// each record's header and name, then its bytes. Once the source has ended
// early or failed, the rest is zero bytes, so that every record holds what
// its header says.
host::Status WriteLargeRecords(ArchiveOutput& archive, MeasuredSource& source,
                               const std::string& source_path, const std::string& stored_name,
                               const std::vector<std::string>& piece_fields,
                               checksum::Xxh3* checksum) {
    ArchiveSink& sink = archive.sink;
    sink.BeginEntry();
    std::int64_t left = source.size;
    bool ended = false;  // the source delivered less than it measured
    std::optional<host::Error> unreadable;
    for (std::size_t index = 0; index <= piece_fields.size(); ++index) {
        const std::string& field = index == 0 ? stored_name : piece_fields[index - 1];
        const std::int64_t size = std::min(left, pieces::kPieceSize);
        left -= size;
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
    }
    return fields;
}

// The checksum of the `count` bytes a source holds from its read position,
// as the archive is given them: holes (never read) and what is missing at
// the end as zeros. The read position stays.
host::Result<std::uint64_t> HashAhead(host::File& source, std::int64_t count) {
    auto start = source.Position();
    if (!start) return start.error();
    static std::vector<char> buffer(std::size_t{1} << 20);
    checksum::Xxh3 sum;
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = start.value() + done;
        const std::optional<std::int64_t> data = DataAt(source, at);
        if (!data) break;
        const std::int64_t end = start.value() + count;
        if (*data > at) {
            sum.AddZeros(std::min(*data, end) - at);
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
        sum.Add(buffer.data(), got.value());
        done += static_cast<std::int64_t>(got.value());
    }
    sum.AddZeros(count - done);
    if (host::Status moved = source.SeekTo(start.value()); !moved) return moved.error();
    return sum.Value();
}

}  // namespace

host::Status WriteRecord(ArchiveOutput& archive, MeasuredSource& source,
                         const std::string& source_path, std::string stored_name) {
    ArchiveSink& sink = archive.sink;
    std::optional<checksum::Xxh3> sum;
    if (AsksForChecksum(stored_name)) sum.emplace();
    checksum::Xxh3* hashing = sum ? &*sum : nullptr;
    const std::size_t small_record = fmt::kRecordHeaderSize + stored_name.size() +
                                     static_cast<std::size_t>(source.size) + 1;
    const bool small = small_record <= sink.capacity();
    if (small) {
        VARKEL_TRY(sink.MakeRoom(small_record));
    }
    const std::int64_t digits_at = sink.size() + static_cast<std::int64_t>(fmt::kRecordHeaderSize) +
                                   static_cast<std::int64_t>(stored_name.size() - checksum::kDigits);
    std::optional<std::uint64_t> announced;
    host::Status written;
    if (small) {
        const auto header = fmt::EncodeRecordHeader(
            {static_cast<std::int32_t>(source.size), static_cast<std::int32_t>(stored_name.size())});
        sink.BeginEntry();
        (void)sink.Append({header.data(), header.size()});  // there is room: nothing is written here
        (void)sink.Append(stored_name);
        sink.HashData(hashing);
        sink.AwaitDigits(digits_at, hashing);
        written = GatherSmallData(archive, source, source_path);
        sink.AwaitDigits(0, nullptr);
    } else {
        const std::vector<std::string> piece_fields = PieceFields(archive, stored_name, source.size);
        for (const std::string& field : piece_fields) {
            if (!names::FitsArchive(field)) {
                return ReportError(archive, report::Kind::NameTooLong,
                                   report::Subject::HostPath(source_path));
            }
        }
        if (sum && sink.streamed()) {
            auto ahead = HashAhead(source.file, source.size);
            if (!ahead) {
                return ReportError(archive, report::Kind::CannotReadFile,
                                   report::Subject::HostPath(source_path), "cannot read", ahead.error());
            }
            announced = ahead.value();
            stored_name.replace(stored_name.size() - checksum::kDigits, checksum::kDigits,
                                checksum::Hex(ahead.value()));
        }
        written = WriteLargeRecords(archive, source, source_path, stored_name, piece_fields, hashing);
    }
    sink.HashData(nullptr);
    // Nothing more to do when the archive failed, or the entry was taken out.
    if (!written || !sum || sink.size() < digits_at + static_cast<std::int64_t>(checksum::kDigits)) {
        return written;
    }
    if (!announced) {
        // Written out already, with its digits, when a report drained it.
        if (!sink.CanPatch(digits_at)) return {};
        return sink.Patch(digits_at, checksum::Hex(sum->Value()));
    }
    if (*announced == sum->Value()) return {};
    report::Note(report::Subject::HostPath(source_path),
                 "its checksum in " + archive.shown + " is that of what it held first",
                 "unpacking and --test will call it damaged");
    return ReportError(archive, report::Kind::FileChanged,
                       report::Subject::HostPath(source_path));
}

}  // namespace packing
