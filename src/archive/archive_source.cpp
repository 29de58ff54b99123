#include "archive/archive_source.h"

#include <cerrno>
#include <utility>

#include "archive/format.h"
#include "host/console.h"

namespace {

// The bytes that tell what an archive holds: this program's mark, or the
// data of a compressor (xz's mark is the longest, six bytes).
constexpr std::size_t kSignatureSize = 6;
// What is looked at in a regular file, in the same read: enough to tell
// what a file that is no archive holds instead (a job script's first line).
constexpr std::size_t kStartSize = 256;

// A pipe's writer may have put fewer bytes in it than are asked for yet:
// they are looked at again after a pause, a bounded number of times.
constexpr int kLookAttempts = 200;

host::Result<std::string> LookIntoPipe(host::File& file, std::size_t count) {
    host::Result<host::Pipe> scratch = host::MakePipe(0);
    if (!scratch) return scratch.error();
    std::string seen;
    for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
        host::Result<std::size_t> copied = file.CopyAhead(scratch.value().write_end, count);
        if (!copied) return copied.error();
        seen.assign(copied.value(), '\0');
        host::Result<std::size_t> got = scratch.value().read_end.ReadFull(seen.data(), seen.size());
        if (!got) return got.error();
        if (copied.value() == 0 || copied.value() >= count) break;
        host::Pause(0.005);
    }
    return seen;
}

// The first bytes of a regular file, read where they lie without moving the
// file's position; nothing for anything else, which a read would consume
// (a FIFO) or which cannot be read (a directory).
std::string SignatureOf(host::File& file, const host::FileInfo& info) {
    if (info.kind != host::EntryKind::RegularFile) return {};
    std::string start(kStartSize, '\0');
    host::Result<std::size_t> got = file.ReadAt(start.data(), start.size(), 0);
    start.resize(got ? got.value() : 0);
    return start;
}

// The first `count` bytes that `file` gives from its read position, without
// taking them: a regular file is read at the position, a pipe looked into
// (fewer bytes only when it ends sooner). Anything else cannot be looked
// into without taking what it gives (ESPIPE).
host::Result<std::string> LookAhead(host::File& file, std::size_t count) {
    host::Result<host::FileInfo> info = file.Info();
    if (!info) return info.error();
    if (info.value().kind != host::EntryKind::RegularFile) return LookIntoPipe(file, count);
    host::Result<std::int64_t> position = file.Position();
    if (!position) return position.error();
    std::string seen(count, '\0');
    host::Result<std::size_t> got = file.ReadAt(seen.data(), count, position.value());
    if (!got) return got.error();
    seen.resize(got.value());
    return seen;
}

}  // namespace

host::Result<ArchiveSource> ArchiveSource::Open(const JobPath& archive) {
    host::Result<host::OpenedFile> opened = host::File::OpenAndLook(archive.path);
    if (!opened) return opened.error();
    // Only a regular file is read as an archive by its name: every reader
    // refuses a folder, a FIFO or a device in the same words.
    if (opened.value().info.kind != host::EntryKind::RegularFile) {
        host::Result<std::int64_t> size = opened.value().file.Size();
        if (!size) return size.error();
    }
    std::string start = SignatureOf(opened.value().file, opened.value().info);
    return ArchiveSource(archive.shown, std::move(opened.value().file), std::move(start), false);
}

host::Result<ArchiveSource> ArchiveSource::StandardInput(std::string shown) {
    host::Result<host::File> input = host::File::StandardInput();
    if (!input) return input.error();
    host::Result<std::string> start = LookAhead(input.value(), kSignatureSize);
    if (!start) {
        // tee says EINVAL for what is no pipe: a terminal, a socket.
        if (start.error().code == EINVAL) return host::Refusal("not a file or a pipe");
        return start.error();
    }
    return ArchiveSource(std::move(shown), std::move(input.value()), std::move(start.value()), true);
}

std::optional<host::FileIdentity> ArchiveSource::identity() const {
    if (host::Result<host::FileIdentity> known = file_->Identity()) return known.value();
    return std::nullopt;
}

bool ArchiveSource::BeginsAsRecords() const {
    return start_.substr(0, 2) == archive_format::kMagic;
}

std::unique_ptr<ByteSource> ArchiveSource::StoredBytes(std::size_t read_ahead) {
    if (!streamed_) {
        if (host::Result<std::int64_t> size = Size()) {
            return std::make_unique<FileSource>(*file_, size.value(), read_ahead);
        }
    }
    return std::make_unique<StreamSource>(*file_);
}
