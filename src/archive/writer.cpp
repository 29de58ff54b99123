// The archive writer: streams the listed files into one archive.
//
// The archive is built in a temporary file beside its final name and renamed
// onto that name only once it is complete, so a failure or a kill never
// leaves a partial archive under the name. Each source is opened once and
// measured through the open file, and exactly the measured number of bytes is
// copied, so a record's data size always agrees with the data that follows it
// and the reader never loses its place.
//
// Small records are gathered in one buffer and written to the archive when it
// is full; large files are copied straight from the source to the archive.
// The buffer is also written out before anything is printed, so the
// transcript of a pack whose archive cannot be written stops where it would
// stop if every record were written at once: nothing is printed for entries
// after the one whose bytes failed to reach the archive. A source that fails
// while it is read is taken back out, so it leaves nothing in the archive,
// like a source that cannot be opened; only a failure to write the archive
// itself gives the archive up.
#include "archive/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/attributes.h"
#include "archive/checksum.h"
#include "archive/code_page.h"
#include "archive/extended_attributes.h"
#include "archive/format.h"
#include "archive/job_state.h"
#include "archive/names.h"
#include "archive/owners.h"
#include "archive/packed_archive.h"
#include "archive/pieces.h"
#include "archive/windows_names.h"
#include "host/console.h"
#include "host/folder.h"
#include "io/file_copy.h"
#include "io/file_opener.h"
#include "io/files_ahead.h"
#include "report/report.h"

namespace {

namespace fmt = archive_format;

// Where the data at or after `at` begins in `source`: `at` itself, a later
// offset past a hole, the end of the source when only a hole follows, or
// nothing when the source ends at `at` (it shrank). Without an answer about
// holes, everything counts as data.
std::optional<std::int64_t> DataAt(host::File& source, std::int64_t at) {
    auto data = source.NextData(at);
    if (data) return data.value();
    if (data.error().code != ENXIO) return at;
    auto size = source.Size();
    if (size && size.value() > at) return size.value();
    return std::nullopt;
}

// The archive's bytes on their way into the temporary file, gathered in one
// buffer. It remembers where each entry began, so that when writing fails the
// progress count is put back to where it stood when that entry was taken up,
// as if each record had been written at once, and so that an entry whose
// source fails can be taken out of the archive again.
class ArchiveSink {
public:
    // `streamed`: the file is a pipe or a stream, whose bytes once written
    // cannot be cut back.
    explicit ArchiveSink(host::File file, bool streamed = false)
        : file_(std::move(file)), buffer_(fmt::kCopyBufferSize), streamed_(streamed) {
        marks_.push_back({0, dot_draw});  // the archive header, before any entry
    }

    host::File& file() { return file_; }
    // Whether the entry begun last can still be taken out again.
    bool CanDropEntry() const { return !streamed_ || marks_.back().archive_offset >= flushed_; }
    bool streamed() const { return streamed_; }
    // From now on every byte of data that goes in (not the headers and
    // names appended) is added to `checksum` too; null: to none.
    void HashData(checksum::Xxh3* checksum) { checksum_ = checksum; }
    // The digits of `checksum` go to `archive_offset` (in the buffer) at the
    // latest when the buffer is written out: a report drains it before the
    // record's writer can put them there itself. Null: none await.
    void AwaitDigits(std::int64_t archive_offset, checksum::Xxh3* checksum) {
        digits_at_ = archive_offset;
        digits_of_ = checksum;
    }
    // Whether the bytes at `archive_offset` can still be changed: in the
    // buffer, or in a file archive.
    bool CanPatch(std::int64_t archive_offset) const { return !streamed_ || archive_offset >= flushed_; }
    // Writes `bytes` over what the archive holds at `archive_offset`, in
    // the buffer or in the file (pwrite: the position stays).
    host::Status Patch(std::int64_t archive_offset, std::string_view bytes) {
        std::size_t done = 0;
        for (; done < bytes.size() && archive_offset + static_cast<std::int64_t>(done) < flushed_;) {
            auto put = file_.WriteAt(bytes.data() + done,
                                     static_cast<std::size_t>(std::min<std::int64_t>(
                                         static_cast<std::int64_t>(bytes.size() - done),
                                         flushed_ - archive_offset - static_cast<std::int64_t>(done))),
                                     archive_offset + static_cast<std::int64_t>(done));
            if (!put) return put.error();
            done += put.value();
        }
        if (done < bytes.size()) {
            std::memcpy(buffer_.data() + (archive_offset + static_cast<std::int64_t>(done) - flushed_),
                        bytes.data() + done, bytes.size() - done);
        }
        return {};
    }
    std::size_t capacity() const { return buffer_.size(); }
    // The archive's size so far, what is gathered included.
    std::int64_t size() const { return Gathered(); }

    // The bytes appended from now on belong to a new entry.
    void BeginEntry() { marks_.push_back({Gathered(), dot_draw}); }

    // Takes the entry begun last out of the archive: what is gathered of it
    // is dropped, and what already reached the file is cut off again.
    host::Status DropEntry() {
        const std::int64_t entry_start = marks_.back().archive_offset;
        if (entry_start >= flushed_) {
            used_ = static_cast<std::size_t>(entry_start - flushed_);
            return {};
        }
        VARKEL_TRY(file_.Truncate(entry_start));
        VARKEL_TRY(file_.SeekTo(entry_start));
        flushed_ = entry_start;
        used_ = 0;
        return {};
    }

    // Copies `count` bytes from the source's read position, past the
    // buffer, which must be drained; fewer only when the source ends first.
    // The holes of a sparse source are never read: the archive is given
    // their zero bytes (the format has no holes).
    CopyResult CopyFrom(host::File& source, std::int64_t count) {
        auto start = source.Position();
        if (!start) return SourceFailure(start.error());
        std::int64_t copied = 0;
        while (copied < count) {
            const std::int64_t at = start.value() + copied;
            const std::int64_t end = start.value() + count;
            const std::optional<std::int64_t> data = DataAt(source, at);
            if (!data) break;  // the source ends here
            if (*data > at) {
                const std::int64_t hole = std::min(*data, end) - at;
                if (host::Status zeros = AppendZeros(hole); !zeros) return TargetFailure(zeros);
                copied += hole;
                continue;
            }
            auto data_end = source.NextHole(at);
            const std::int64_t run = std::min(data_end ? data_end.value() : end, end) - at;
            if (host::Status moved = source.SeekTo(at); !moved) return SourceFailure(moved.error());
            // Zeros gathered for a hole go first.
            if (host::Status drained = Drain(); !drained) return TargetFailure(drained);
            CopyResult run_copied = CopyRun(source, run);
            if (!run_copied) return run_copied;
            copied += run_copied.value();
            if (run_copied.value() < run) break;
        }
        // The read position ends after what was copied, holes included.
        if (host::Status moved = source.SeekTo(start.value() + copied); !moved) {
            return SourceFailure(moved.error());
        }
        return copied;
    }

    // Writes out what is gathered. On failure the progress count goes back
    // to the entry whose bytes could not be written, and the rest is dropped.
    host::Status Drain() {
        WriteAwaitedDigits();
        std::size_t done = 0;
        while (done < used_) {
            auto written = file_.Write(buffer_.data() + done, used_ - done);
            if (!written) {
                const Mark owner = OwnerOf(flushed_ + static_cast<std::int64_t>(done));
                dot_draw = owner.dot_draw;
                flushed_ += static_cast<std::int64_t>(done);
                Reset(owner);
                return written.error();
            }
            done += written.value();
        }
        flushed_ += static_cast<std::int64_t>(used_);
        Reset(marks_.back());
        return {};
    }

    host::Status Append(std::string_view bytes) {
        if (bytes.size() > capacity() - used_) {
            VARKEL_TRY(Drain());
            if (bytes.size() > capacity()) {
                VARKEL_TRY(file_.WriteAll(bytes.data(), bytes.size()));
                flushed_ += static_cast<std::int64_t>(bytes.size());
                return {};
            }
        }
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {};
    }

    host::Status AppendZeros(std::int64_t count) {
        while (count > 0) {
            if (used_ == capacity()) {
                VARKEL_TRY(Drain());
            }
            const auto chunk = static_cast<std::size_t>(
                std::min<std::int64_t>(count, static_cast<std::int64_t>(capacity() - used_)));
            std::memset(buffer_.data() + used_, 0, chunk);
            if (checksum_ != nullptr) checksum_->Add(buffer_.data() + used_, chunk);
            used_ += chunk;
            count -= static_cast<std::int64_t>(chunk);
        }
        return {};
    }

    // Makes room for `count` bytes (at most the capacity) at the end of what
    // is gathered, writing out what is there when it does not fit.
    host::Status MakeRoom(std::size_t count) {
        if (count <= capacity() - used_) return {};
        return Drain();
    }
    // The free space after what is gathered, and taking `count` bytes of it.
    char* FreeSpace() { return buffer_.data() + used_; }
    void Take(std::size_t count) {
        if (checksum_ != nullptr) checksum_->Add(buffer_.data() + used_, count);
        used_ += count;
    }

private:
    struct Mark {
        std::int64_t archive_offset;  // where the entry's bytes begin in the archive
        std::int32_t dot_draw;        // the progress count when it was taken up
    };

    // Copies `count` bytes of data: by the kernel into a file archive,
    // through the buffer into a stream, so that after a failure the
    // archive's size counts every byte read.
    CopyResult CopyRun(host::File& source, std::int64_t count) {
        // A checksum needs the bytes in the program: through the buffer too.
        if (streamed_ || checksum_ != nullptr) return GatherFrom(source, count);
        CopyResult copied = CopyFileData(source, file_, count, copy_buffers_);
        if (copied) flushed_ += copied.value();
        return copied;
    }

    // Reads up to `count` bytes of `source` into the buffer, writing it out
    // whenever it is full; the bytes read (fewer only at the end), or the
    // failure and its side.
    CopyResult GatherFrom(host::File& source, std::int64_t count) {
        std::int64_t copied = 0;
        while (copied < count) {
            if (used_ == capacity()) {
                if (host::Status drained = Drain(); !drained) return TargetFailure(drained);
            }
            const auto piece = static_cast<std::size_t>(
                std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(capacity() - used_)));
            auto read = source.Read(FreeSpace(), piece);
            if (!read) return CopyFailure{CopySide::Source, read.error()};
            if (read.value() == 0) break;
            Take(read.value());
            copied += static_cast<std::int64_t>(read.value());
        }
        return copied;
    }

    // A source's seek or position that failed, told as a failed read.
    static CopyFailure SourceFailure(const host::Error& error) {
        return {CopySide::Source, host::Error{error.code, "read"}};
    }
    static CopyFailure TargetFailure(const host::Status& status) {
        return {CopySide::Target, status.error()};
    }

    // The archive's size with what is gathered.
    std::int64_t Gathered() const { return flushed_ + static_cast<std::int64_t>(used_); }

    // The entry whose bytes include the one at `archive_offset`.
    Mark OwnerOf(std::int64_t archive_offset) const {
        auto after = std::upper_bound(
            marks_.begin(), marks_.end(), archive_offset,
            [](std::int64_t at, const Mark& mark) { return at < mark.archive_offset; });
        return *std::prev(after);  // the first mark never lies past the buffer's start
    }

    void WriteAwaitedDigits() {
        if (digits_of_ == nullptr) return;
        const std::string digits = checksum::Hex(digits_of_->Value());
        digits_of_ = nullptr;
        // Not when the entry has been taken out again.
        if (digits_at_ < flushed_ ||
            digits_at_ + static_cast<std::int64_t>(digits.size()) > Gathered()) {
            return;
        }
        std::memcpy(buffer_.data() + (digits_at_ - flushed_), digits.data(), digits.size());
    }

    // Empties the buffer; the entry being written goes on, begun where it was.
    void Reset(Mark current) {
        used_ = 0;
        marks_.clear();
        marks_.push_back(current);
    }

    host::File file_;
    std::vector<char> buffer_;
    CopyBuffers copy_buffers_;  // for the copies of large sources past the buffer
    bool streamed_ = false;
    std::int64_t flushed_ = 0;  // bytes of the archive in the file; the buffer follows them
    std::size_t used_ = 0;
    std::vector<Mark> marks_;  // ordered by offset
    checksum::Xxh3* checksum_ = nullptr;
    std::int64_t digits_at_ = 0;
    checksum::Xxh3* digits_of_ = nullptr;
};

// -v: each path packed is said on standard error.

// The archive being written.
// A record written, by a hash of the path it creates and its list entry:
// the names themselves stay in the action list.
struct WrittenName {
    std::uint64_t hash;
    std::size_t entry;
    bool operator<(const WrittenName& other) const {
        return hash != other.hash ? hash < other.hash : entry < other.entry;
    }
};

struct ArchiveOutput {
    PackRequest request;
    // Where the archive goes: its folder, its name, its temporary file;
    // nothing when it is streamed (standard output).
    std::optional<PackedArchive> packed;
    ArchiveSink sink;  // gathers the bytes for the temporary file or the stream
    std::string shown;  // the archive as the lines show it
    // The identities that unmask a source naming the archive in another way:
    // the file written and an old file under the name.
    std::optional<host::FileIdentity> own_identity;
    std::optional<host::FileIdentity> existing_identity;
    FileOpener opener;                                    // opens the sources
    std::vector<WrittenName> written = {};                // every record written
    std::uint64_t entry_path_hash = 0;  // the path the entry being packed creates, hashed
    windows_names::CaseFolding folded_names = {};  // what Windows would merge (NAMES=)
    // The exact name of each file of several names packed with its data, by
    // device and inode: its other names become records of no data.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> first_names = {};
    // The paths the archive's entries and pieces create, gathered when the
    // first file in pieces is met, for naming its pieces.
    std::optional<std::unordered_set<std::string>> taken_paths = std::nullopt;
};

// Opens the sources in list order: ahead of the writer, on a thread of its
// own, or each when it is needed where descriptors are scarce. Every entry
// is taken up once, whether its source is opened for it or not, so that the
// files opened ahead stay in step with the list.
class SourceOpening {
public:
    SourceOpening(FileOpener& opener, const ActionList& entries, std::size_t first,
                  std::size_t count)
        : opener_(opener) {
        ahead_.emplace(opener, count, [&entries, first](std::size_t index, std::string& host_path) {
            entries.SourceInto(first + index, host_path);
        });
    }

    // The source of the entry taken up now, opened, with its look.
    host::Result<host::OpenedFile> Open(const std::string& source) {
        taken_ = true;
        return ahead_ ? ahead_->Take(source) : opener_.OpenForReading(source);
    }
    // Ends the entry: a source opened ahead for it and not used is closed.
    void EndEntry(const std::string& source) {
        if (ahead_ && !taken_) {
            if (auto unused = ahead_->Take(source)) opener_.Retire(std::move(unused.value().file));
        }
        taken_ = false;
    }

private:
    FileOpener& opener_;
    std::optional<FilesAhead> ahead_;
    bool taken_ = false;
};

// A source that passed every check: open, measured and not the archive,
// with the look taken when it was opened.
struct MeasuredSource {
    host::File file;
    std::int64_t size = 0;
    host::FileInfo info;
};

// The observer of a pack: the request's, or the one that prints the job's
// lines.
PackObserver& Observer(const PackRequest& request) {
    static PackObserver printed_lines;
    return request.observer != nullptr ? *request.observer : printed_lines;
}
PackObserver& Observer(const ArchiveOutput& archive) { return Observer(archive.request); }

// Reports an error once what is gathered has reached the archive; nothing
// is reported when it cannot. `Reason` is a host::Error or a text of our own.
template <typename... Reason>
host::Status ReportError(ArchiveOutput& archive, report::Kind kind, const std::string& subject,
                         const Reason&... reason) {
    VARKEL_TRY(archive.sink.Drain());
    report::Error(kind, subject, reason...);
    return {};
}

// One dot every request.dot_every entries; the count carries over to the next pack.
host::Status AdvanceProgress(ArchiveOutput& archive) {
    ++dot_draw;
    if (dot_draw < archive.request.dot_every) return {};
    dot_draw = 0;
    // What is gathered reaches the archive first; when it cannot, no dot.
    VARKEL_TRY(archive.sink.Drain());
    Observer(archive).Dot();
    return {};
}

host::Status ReportSelfInclusion(ArchiveOutput& archive, const std::string& source) {
    // Leaving the archive out is what was asked for: no failure is recorded.
    return ReportError(archive, report::Kind::OutputFileItself, host::FromHostPath(source));
}

// The temporary archive goes beside the file it replaces, so that the final
// rename stays within one file system.
host::Result<ArchiveOutput> OpenArchiveOutput(const PackRequest& request, ArchiveTarget& target) {
    host::File writable;
    host::Result<PackedArchive> packed = target.Create(writable);
    if (!packed) return packed.error();
    const host::FileIdentity identity = packed.value().identity();
    ArchiveOutput archive{request, std::move(packed.value()), ArchiveSink(std::move(writable)),
                          target.archive().shown, identity, target.replaced_identity(),
                          FileOpener()};
    if (host::Status kept = archive.packed->TakePermissions(archive.sink.file()); !kept) {
        return kept.error();
    }
    return archive;
}

bool IsTheArchive(const ArchiveOutput& archive, const host::FileInfo& source) {
    return source.identity == archive.own_identity ||
           source.identity == archive.existing_identity;
}

// Opens and measures a source; an empty `measured` when it is left out, which
// is reported here. The identity and the size both come from the one look
// taken when the source was opened.
host::Status MeasureSource(ArchiveOutput& archive, SourceOpening& opening,
                           const std::string& source, std::optional<MeasuredSource>& measured) {
    auto opened = opening.Open(source);
    if (!opened) {
        return ReportError(archive, report::Kind::CannotOpenFile, host::FromHostPath(source),
                           "cannot open", opened.error());
    }
    const host::FileInfo& info = opened.value().info;
    if (IsTheArchive(archive, info)) return ReportSelfInclusion(archive, source);
    // A directory, FIFO or device has no size to pack.
    if (info.kind != host::EntryKind::RegularFile) {
        return ReportError(archive, report::Kind::CannotOpenFile, host::FromHostPath(source));
    }
    measured = MeasuredSource{std::move(opened.value().file), info.size, info};
    return {};
}

bool HasMoreBytes(host::File& source) {
    char extra = 0;
    auto read = source.Read(&extra, 1);
    return read && read.value() > 0;
}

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
                           host::FromHostPath(source_path));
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
        report::Note(names::Printable(host::FromHostPath(source_path)),
                     "incomplete in " + archive.shown, "the rest of it is zero bytes");
    }
    return ReportError(archive, report::Kind::CannotReadFile,
                       host::FromHostPath(source_path), "cannot read", error);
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
                           host::FromHostPath(source_path));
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

// The attribute word that will hold a file's checksum, its digits written
// once the data is: the last word of the name field.
const std::string kChecksumWord = "xxh3=" + std::string(checksum::kDigits, '0');

bool AsksForChecksum(std::string_view field) {
    return field.size() >= kChecksumWord.size() &&
           field.substr(field.size() - kChecksumWord.size()) == kChecksumWord;
}

// Copies exactly source.size bytes: a file that shrank is padded with zero
// bytes, a file that grew is cut, and either is reported; a source that
// cannot be read is taken out again. Fails only when the archive cannot be
// written. A name field that asks for a checksum gets the checksum of the
// bytes stored; in a stream, where a large record's name has left before
// its data, the checksum is taken from the source first, and a source that
// changes meanwhile is reported.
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
                                   host::FromHostPath(source_path));
            }
        }
        if (sum && sink.streamed()) {
            auto ahead = HashAhead(source.file, source.size);
            if (!ahead) {
                return ReportError(archive, report::Kind::CannotReadFile,
                                   host::FromHostPath(source_path), "cannot read", ahead.error());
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
    report::Note(names::Printable(host::FromHostPath(source_path)),
                 "its checksum in " + archive.shown + " is that of what it held first",
                 "unpacking and --test will call it damaged");
    return ReportError(archive, report::Kind::FileChanged,
                       host::FromHostPath(source_path));
}

// Whether a name field can be stored for an entry that makes a directory
// or not: an unpack must be able to make it, and it must fit the archive.
// A name that cannot is reported here and its entry left out, so that no
// record is stored that no reader can restore. The one exception is a name
// left empty in the job (ADDFILE without a stored name), which has always
// been stored as it is: a person is told that it cannot come back.
host::Status CheckStoredName(ArchiveOutput& archive, const std::string& source,
                             const std::string& field, bool makes_directory, bool& storable) {
    storable = false;
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    const names::RecordPath path = names::PathOf(parts);
    if (parts.program.empty() && parts.exact.empty()) {
        report::Note(names::Printable(host::FromHostPath(source)), "stored without a name",
                     "unpacking cannot make a file of it");
    } else if (names::Judge(path, makes_directory) != names::Verdict::Make) {
        return ReportError(archive, report::Kind::EmptyName,
                           host::FromHostPath(source));
    }
    if (!names::FitsArchive(field)) {
        return ReportError(archive, report::Kind::NameTooLong,
                           host::FromHostPath(source));
    }
    archive.entry_path_hash = std::hash<std::string>{}(path.path);
    storable = true;
    return {};
}

// ---- Entries packed with their attributes ------------------------------------------

attributes::Attributes AttributesOf(attributes::Kind kind, std::uint32_t mode, host::FileTime mtime,
                                    std::uint32_t uid, std::uint32_t gid) {
    attributes::Attributes made;
    made.kind = kind;
    made.mode = mode & attributes::kModeBits;
    made.seconds = mtime.seconds;
    made.nanoseconds = mtime.nanoseconds;
    owners::Describe(uid, gid, made);
    return made;
}

// Appends the words of the extended attributes that fit the name field (the
// format's limit, or what the Windows program reads whole when packing for
// it); those that do not are left out, which is said on standard error. A
// field that lost its attribute text on the way to Windows takes none.
void AddExtendedWords(std::string& field, const std::vector<extended_attributes::Extended>& extended,
                      const std::string& source) {
    if (!fmt::SplitStoredName(field).has_attributes) return;
    const std::size_t most = code_page::PacksForWindows()
                                 ? windows_names::kMaxFieldLength
                                 : static_cast<std::size_t>(fmt::kMaxNameFieldLength);
    std::size_t left_out = 0;
    for (const extended_attributes::Extended& attribute : extended) {
        const std::string word = " " + attributes::ExtendedWord(attribute);
        if (field.size() + word.size() > most) {
            ++left_out;
            continue;
        }
        field += word;
    }
    if (left_out == 0) return;
    report::Error(report::Kind::NotPacked, names::Printable(host::FromHostPath(source)),
                  std::to_string(left_out) + " extended attributes not packed",
                  "a name field holds " + std::to_string(most) + " bytes at most");
}

// The extended attributes to store of the name `source` itself.
std::vector<extended_attributes::Extended> ExtendedOfName(const std::string& source) {
    const host::HostPath path{source};
    return extended_attributes::Collect(
        host::AttributeNames(path),
        [&](const std::string& name) { return host::AttributeValue(path, name); },
        names::Printable(host::FromHostPath(source)));
}

// What a name that holds no data is, as its record says it.
attributes::Kind KindWithoutData(const host::LinkInfo& info) {
    if (info.is_link) return attributes::Kind::Link;
    switch (info.special) {
        case host::SpecialKind::Fifo: return attributes::Kind::Fifo;
        case host::SpecialKind::CharacterDevice: return attributes::Kind::CharacterDevice;
        case host::SpecialKind::BlockDevice: return attributes::Kind::BlockDevice;
        case host::SpecialKind::Socket: return attributes::Kind::Socket;
        case host::SpecialKind::None: break;
    }
    return attributes::Kind::Directory;
}

// Completes a name field that asks for attributes with their text; false
// when the whole no longer fits the archive, which is reported here.
host::Status AddAttributeText(ArchiveOutput& archive, const std::string& source,
                              const attributes::Attributes& attributes, std::string& field,
                              bool& fits) {
    field += attributes::Format(attributes);
    // A file's data comes back under its program form alone; a folder or a
    // link needs its attributes to be one.
    windows_names::FitWindowsBuffer(field, attributes.kind == attributes::Kind::File);
    fits = names::FitsArchive(field);
    if (fits) return {};
    return ReportError(archive, report::Kind::NameTooLong,
                       host::FromHostPath(source));
}

// Ends a regular file's name field with the word that will hold its
// checksum (after its attributes; a name without them gets its exact form
// and the word); false when the whole no longer fits the archive, which is
// reported here.
host::Status AddChecksumWord(ArchiveOutput& archive, const std::string& source, std::string& field,
                             bool& fits) {
    const fmt::StoredNameParts parts = fmt::SplitStoredName(field);
    if (parts.has_attributes) {
        field += (parts.attributes.empty() ? "" : " ") + kChecksumWord;
    } else {
        field = fmt::WithAttributes(parts.program,
                                    parts.exact.empty() ? names::PathOf(parts).path : parts.exact,
                                    kChecksumWord);
    }
    fits = names::FitsArchive(field);
    if (fits) return {};
    return ReportError(archive, report::Kind::NameTooLong,
                       host::FromHostPath(source));
}

host::Status WriteFieldOnly(ArchiveOutput& archive, const std::string& field);

// A directory, a symbolic link (never followed), a FIFO, a device or a
// socket: a record of no data whose name carries what it is, its mode, its
// time, its owner, and a link's target or a device's numbers.
host::Status PackWithoutData(ArchiveOutput& archive, const std::string& source,
                             const host::LinkInfo& info, std::string field) {
    attributes::Attributes made =
        AttributesOf(KindWithoutData(info), info.mode, info.mtime, info.owner, info.group);
    if (attributes::IsDevice(made.kind)) {
        made.device = attributes::DeviceNumbers{info.device_major, info.device_minor};
    }
    if (info.is_link) {
        auto target = host::ReadLink(host::HostPath{source});
        if (!target) {
            return ReportError(archive, report::Kind::CannotOpenFile,
                               host::FromHostPath(source), "cannot open", target.error());
        }
        made.link_target = std::move(target.value());
    }
    bool fits = false;
    if (host::Status added = AddAttributeText(archive, source, made, field, fits); !added || !fits) {
        return added;
    }
    AddExtendedWords(field, ExtendedOfName(source), source);
    return WriteFieldOnly(archive, field);
}

// A record of no data: its header and its name field.
host::Status WriteFieldOnly(ArchiveOutput& archive, const std::string& field) {
    const auto header = fmt::EncodeRecordHeader({0, static_cast<std::int32_t>(field.size())});
    archive.sink.BeginEntry();
    VARKEL_TRY(archive.sink.Append({header.data(), header.size()}));
    return archive.sink.Append(field);
}

// An entry packed with its attributes: what its name is now. A directory,
// a link (never followed), a FIFO, a device or a socket is stored without
// data, in `without_data`; a name that cannot be looked at is reported here
// and `looked` stays false.
host::Status LookAtName(ArchiveOutput& archive, const std::string& source,
                        std::optional<host::LinkInfo>& without_data, bool& looked) {
    auto look = host::ExamineName(host::HostPath{source});
    looked = look.ok();
    if (!look) {
        return ReportError(archive, report::Kind::CannotOpenFile,
                           host::FromHostPath(source), "cannot open", look.error());
    }
    if (look.value().is_link || look.value().kind == host::EntryKind::Directory ||
        look.value().special != host::SpecialKind::None) {
        without_data = look.value();
    }
    return {};
}

std::pair<std::uint64_t, std::uint64_t> FileKey(const host::FileInfo& info) {
    return {info.identity.device, info.identity.inode};
}

// Completes the name field of a regular file with its attributes, read from
// the open file; `fits` false when the file is left out (reported here).
host::Status AddFileAttributes(ArchiveOutput& archive, MeasuredSource& measured,
                               const std::string& source, std::string& field,
                               std::optional<host::FileInfo>& info, bool& fits) {
    fits = true;
    info = measured.info;
    const attributes::Attributes made =
        AttributesOf(attributes::Kind::File, info->mode, info->mtime, info->owner, info->group);
    if (host::Status added = AddAttributeText(archive, source, made, field, fits); !added || !fits) {
        return added;
    }
    // A second name of a file already packed stores no attributes of its own.
    if (info->links > 1 && archive.first_names.count(FileKey(*info)) > 0) return {};
    const host::File& file = measured.file;
    AddExtendedWords(field,
                     extended_attributes::Collect(
                         file.AttributeNames(),
                         [&](const std::string& name) { return file.AttributeValue(name); },
                         names::Printable(host::FromHostPath(source))),
                     source);
    return {};
}

// A second name of a file packed earlier in this archive: a record of no
// data that names the first (`first`, its exact name), with the mode and
// time an older reader gives the empty file it makes of it.
host::Status PackSecondName(ArchiveOutput& archive, const std::string& source,
                            const host::FileInfo& info, const std::string& first,
                            std::string field) {
    attributes::Attributes made =
        AttributesOf(attributes::Kind::File, info.mode, info.mtime, info.owner, info.group);
    made.hard_link = first;
    bool fits = false;
    if (host::Status added = AddAttributeText(archive, source, made, field, fits); !added || !fits) {
        return added;
    }
    return WriteFieldOnly(archive, field);
}

// Packs one entry. A source that is left out is reported here and is no
// failure of the archive; the result fails only when the archive cannot be
// written any further.
host::Status PackEntry(ArchiveOutput& archive, SourceOpening& opening, const std::string& source,
                       const std::string& listed_name) {
    // The entry's name field as the job asked for it, in the code page
    // packed for, before any attribute text.
    const std::string requested = windows_names::ForWindows(listed_name, archive.folded_names);
    std::string stored_name = requested;
    const bool with_attributes = fmt::SplitStoredName(stored_name).has_attributes;
    std::optional<host::LinkInfo> without_data;
    if (with_attributes) {
        bool looked = false;
        if (host::Status said = LookAtName(archive, source, without_data, looked); !said || !looked) {
            return said;
        }
    }
    const bool makes_directory =
        without_data && !without_data->is_link && without_data->kind == host::EntryKind::Directory;
    bool storable = false;
    if (host::Status checked =
            CheckStoredName(archive, source, stored_name, makes_directory, storable);
        !checked || !storable) {
        return checked;
    }
    if (without_data) return PackWithoutData(archive, source, *without_data, std::move(stored_name));
    std::optional<MeasuredSource> measured;
    VARKEL_TRY(MeasureSource(archive, opening, source, measured));
    if (!measured) return {};
    std::optional<host::FileInfo> info;
    if (with_attributes) {
        // The attributes of the very file whose bytes are packed.
        bool fits = false;
        if (host::Status added = AddFileAttributes(archive, *measured, source, stored_name, info, fits);
            !added || !fits) {
            archive.opener.Retire(std::move(measured->file));
            return added;
        }
        if (info && info->links > 1) {
            if (const auto first = archive.first_names.find(FileKey(*info));
                first != archive.first_names.end()) {
                archive.opener.Retire(std::move(measured->file));
                return PackSecondName(archive, source, *info, first->second, requested);
            }
        }
    }
    if (archive.request.checksums) {
        bool fits = false;
        VARKEL_TRY(AddChecksumWord(archive, source, stored_name, fits));
        if (!fits) {
            archive.opener.Retire(std::move(measured->file));
            return {};
        }
    }
    Observer(archive).BeforeCopying(source);
    const std::int64_t before = archive.sink.size();
    host::Status written = WriteRecord(archive, *measured, source, stored_name);
    archive.opener.Retire(std::move(measured->file));
    if (written && info && info->links > 1 && archive.sink.size() > before) {
        archive.first_names.emplace(FileKey(*info),
                                    std::string(fmt::SplitStoredName(listed_name).exact));
    }
    return written;
}

// The path a stored name creates when unpacked, as every reader sees it.
std::string PathOfEntry(const std::string& stored_name) {
    return names::PathOf(fmt::SplitStoredName(stored_name)).path;
}

// Names each of the records [first, end) of `archive.written`, which share
// one hash, whose path an earlier one of them already creates.
void ReportRepeats(const ArchiveOutput& archive, std::size_t first, std::size_t end) {
    std::vector<std::string> seen;  // the paths met so far, in list order
    std::string stored_name;
    for (std::size_t at = first; at < end; ++at) {
        archive.request.entries->StoredNameInto(archive.written[at].entry, stored_name);
        std::string path = PathOfEntry(stored_name);
        if (std::find(seen.begin(), seen.end(), path) == seen.end()) {
            seen.push_back(std::move(path));
            continue;
        }
        report::StoredTwice(names::Typed(path), archive.shown);
    }
}

// Names each record whose path an earlier record of the same archive
// already creates: the archive keeps both, but an unpack keeps only the
// last, so the run fails. Flattened trees (PRESERVE_DIRECTORY_TREE=OFF) and
// two ADDFILE lines of one stored name come to this. Only records of one
// hash are compared by name.
void ReportStoredTwice(ArchiveOutput& archive) {
    std::vector<WrittenName>& written = archive.written;
    std::sort(written.begin(), written.end());
    for (std::size_t first = 0; first < written.size();) {
        std::size_t end = first + 1;
        while (end < written.size() && written[end].hash == written[first].hash) ++end;
        if (end - first > 1) ReportRepeats(archive, first, end);
        first = end;
    }
    written.clear();
}

host::Status WriteArchive(ArchiveOutput& archive) {
    const PackRequest& request = archive.request;
    const auto header = fmt::EncodeHeader(static_cast<std::int32_t>(request.end));
    VARKEL_TRY(archive.sink.Append({header.data(), header.size()}));
    std::string source;  // the entry's strings, made in place for each entry
    std::string stored_name;
    SourceOpening opening(archive.opener, *request.entries, request.first,
                          request.end - request.first);
    for (std::size_t entry = request.first; entry < request.end; ++entry) {
        VARKEL_TRY(AdvanceProgress(archive));
        request.entries->SourceInto(entry, source);
        request.entries->StoredNameInto(entry, stored_name);
        const std::int64_t before = archive.sink.size();
        host::Status packed = PackEntry(archive, opening, source, stored_name);
        opening.EndEntry(source);
        if (!packed) return packed;
        if (archive.sink.size() > before) {
            archive.written.push_back({archive.entry_path_hash, entry});
            if (archive.request.list_names) {
                report::Name(names::Listed(names::PathOf(fmt::SplitStoredName(stored_name)), false));
            }
        }
    }
    ReportStoredTwice(archive);
    return {};
}

host::Status FinishArchive(ArchiveOutput& archive) {
    archive.opener.CloseAll();
    VARKEL_TRY(archive.sink.Drain());
    Observer(archive).Finished();
    if (!archive.packed) return archive.sink.file().Close();
    return archive.packed->Finish(archive.sink.file());
}

// Gives up on an archive that could not be written: the temporary file goes
// with the archive output, so nothing partial remains.
void AbandonArchive(const std::string& archive_path, const host::Error& error) {
    report::Error(report::Kind::CannotWriteArchive, archive_path, "cannot write archive",
                  error);
}

template <typename Reason>
void RefuseArchive(const std::string& shown, const Reason& reason) {
    report::Error(report::Kind::CannotCreateArchive, shown, "cannot create archive",
                  reason);
}

}  // namespace

bool RefuseTarget(const ArchiveTarget& target) {
    if (!target.refusal()) return false;
    RefuseArchive(target.archive().shown, *target.refusal());
    return true;
}

std::optional<PackedArchive> PackToTemporary(const PackRequest& request, ArchiveTarget target,
                                             const std::string& archive_name) {
    const std::string& archive_path = target.archive().shown;
    Observer(request).Starting(archive_path);
    if (RefuseTarget(target)) return std::nullopt;
    host::Result<ArchiveOutput> archive = OpenArchiveOutput(request, target);
    if (!archive) {
        RefuseArchive(archive_path, archive.error());
        return std::nullopt;
    }
    Observer(request).ArchiveCreated();
    Observer(request).Packing(static_cast<std::int32_t>(request.end), archive_name);
    host::Status written = WriteArchive(archive.value());
    if (written) written = FinishArchive(archive.value());
    if (!written) {
        AbandonArchive(archive_path, written.error());
        return std::nullopt;  // the temporary file goes with the archive output
    }
    return std::move(*archive.value().packed);
}

PackRequest PackRequestFromSettings() {
    PackRequest request{store_checksums, list_packed_names, refresh_draw};
    request.entries = &Action_Mem;
    request.end = static_cast<std::size_t>(actions_size);
    request.first = std::min(static_cast<std::size_t>(actions_point), request.end);
    return request;
}

bool PackToStream(const PackRequest& request, const std::string& shown, host::File stream) {
    Observer(request).Starting(shown);
    std::optional<host::FileIdentity> identity;
    if (auto known = stream.Identity()) identity = known.value();
    ArchiveOutput archive{request, std::nullopt, ArchiveSink(std::move(stream), /*streamed=*/true), shown,
                          identity, std::nullopt, FileOpener()};
    Observer(request).Packing(static_cast<std::int32_t>(request.end), shown);
    host::Status written = WriteArchive(archive);
    if (written) written = FinishArchive(archive);
    if (!written) {
        AbandonArchive(shown, written.error());
        return false;
    }
    return true;
}

bool pack2files(std::string archive_name) {
    return PackWith(PackRequestFromSettings(), std::move(archive_name));
}

bool PackWith(const PackRequest& request, std::string archive_name) {
    std::optional<PackedArchive> packed =
        PackToTemporary(request, ArchiveTarget::Look(OutputArchivePath(archive_name)), archive_name);
    actions_point = actions_size;  // the list is consumed, packed or not
    return packed && packed->Commit();
}

// ---- The job's lines -------------------------------------------------------------

void PackObserver::Starting(const std::string& shown) { host::Print("packing 2 " + shown + "\n"); }

void PackObserver::Packing(std::int32_t count, const std::string& name) {
    host::Print("Packing " + std::to_string(count) + " files in " + name + "\n");
}

void PackObserver::Dot() {
    host::Print(".");
    host::FlushOutput();
}

void PackObserver::Finished() { host::Print("\n"); }
