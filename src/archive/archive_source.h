// An archive to read, opened once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/job_paths.h"
#include "archive/record_decoder.h"
#include "host/file.h"

// Whether an archive named on the command line is standard input: "-" (a
// file of that name is "./-").
inline bool IsStandardInput(std::string_view name) { return name == "-"; }
// The same for an archive to write: "-" is standard output.
inline bool IsStandardOutput(std::string_view name) { return name == "-"; }

// An archive opened for reading, by its path or from standard input, and
// judged once by its first bytes, looked at without taking them: this
// program's records, bzip2 data, or neither. Everything that reads the
// archive afterwards reads this descriptor; the archive is never written.
class ArchiveSource {
public:
    // Opens the archive at `archive.path`, called `archive.shown` in the
    // lines. Fails when it cannot be opened or is no regular file (a
    // folder, a FIFO, a device), in the words Size gives.
    static host::Result<ArchiveSource> Open(const JobPath& archive);
    // Standard input, which must be a regular file or a pipe (EINVAL from
    // the look otherwise: a terminal, a socket), called `shown`.
    static host::Result<ArchiveSource> StandardInput(std::string shown);

    const std::string& shown() const { return shown_; }
    host::File& file() { return *file_; }
    const host::File& file() const { return *file_; }
    // The file's identity: no record may replace the archive being read.
    std::optional<host::FileIdentity> identity() const;
    // The size of an archive in a regular file; a directory or anything
    // else that is no regular file is refused with the reason.
    host::Result<std::int64_t> Size() const { return file_->Size(); }
    // Standard input: read as it comes, from where it stands.
    bool streamed() const { return streamed_; }
    // The first bytes of a regular file (up to 256), as looked at when it
    // was opened: what a file that is no archive holds instead.
    std::string_view start() const { return start_; }
    // It begins as this program's records do (compressed data aside).
    bool BeginsAsRecords() const;
    // The archive's bytes as they are stored, read from where the file
    // stands (as opened: its start): a regular file opened by its path in
    // reads of `read_ahead` bytes (0: as asked), standard input as a stream.
    std::unique_ptr<ByteSource> StoredBytes(std::size_t read_ahead = 0);

private:
    ArchiveSource(std::string shown, host::File file, std::string start, bool streamed)
        : shown_(std::move(shown)),
          file_(std::make_unique<host::File>(std::move(file))),
          start_(std::move(start)),
          streamed_(streamed) {}

    std::string shown_;
    std::unique_ptr<host::File> file_;  // a stable address: readers hold on to it
    std::string start_;  // its first bytes (fewer when it is shorter)
    bool streamed_;      // standard input: read as it comes
};
