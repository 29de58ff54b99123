/*
 * Peeks at an archive's first bytes without consuming them, and opens standard input as an archive
 * on that basis. LookAhead reads a regular file at its current position. For anything else,
 * LookIntoPipe copies ahead into a scratch pipe, so the bytes are still there for the later
 * reader. OpenStandardInput peeks at two bytes to choose between a bzip2 decompressing stream and
 * a plain stream over the same file.
 */
#include "compress/archive_input.h"

#include <cerrno>
#include <utility>

#include "host/console.h"

namespace {

// A pipe's writer may have put fewer bytes in it than are asked for yet:
// they are looked at again after a pause, a bounded number of times.
constexpr int kLookAttempts = 200;

// Each attempt copies what the pipe holds now, up to `count`, into the scratch pipe and reads it
// back whole, so `seen` holds the latest attempt's bytes. The loop stops on zero bytes or a full
// count; otherwise 200 pauses of 5 ms give the writer about a second.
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

}  // namespace

host::Result<std::string> LookAhead(host::File& file, std::size_t count) {
    host::Result<host::FileInfo> info = file.Info();
    if (!info) return info.error();
    if (info.value().kind != host::EntryKind::RegularFile) return LookIntoPipe(file, count);
    host::Result<std::int64_t> position = file.Position();
    if (!position) return position.error();
    // A file ending before position plus `count` gives fewer bytes, and `seen` is cut to what was
    // read, which is empty at end of file.
    std::string seen(count, '\0');
    host::Result<std::size_t> got = file.ReadAt(seen.data(), count, position.value());
    if (!got) return got.error();
    seen.resize(got.value());
    return seen;
}

host::Result<ArchiveInput> OpenStandardInput(const std::string& shown, bool report_failure) {
    host::Result<host::File> input = host::File::StandardInput();
    if (!input) return input.error();
    ArchiveInput archive{std::make_unique<host::File>(std::move(input.value())), nullptr};
    host::Result<std::string> start = LookAhead(*archive.file, 2);
    if (!start) {
        // tee says EINVAL for what is no pipe: a terminal, a socket.
        if (start.error().code == EINVAL) return host::Refusal("not a file or a pipe");
        return start.error();
    }
    // Only the two-byte prefix is tested. `decompressed` is taken from the owning pointer before
    // that pointer moves into `source`; it stays valid because moving a unique_ptr does not move
    // the object it owns.
    if (start.value() == "BZ") {
        host::Result<DecompressedStream> stream =
            DecompressedStream::Start(*archive.file, shown, report_failure, /*from_start=*/false);
        if (!stream) return stream.error();
        auto owned = std::make_unique<DecompressedStream>(std::move(stream.value()));
        archive.decompressed = owned.get();
        archive.source = std::move(owned);
    } else {
        archive.source = std::make_unique<StreamSource>(*archive.file);
    }
    return archive;
}
