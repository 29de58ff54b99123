// The compression bridge: compresses and decompresses archives by running
// the bzip2 tool that lies in the start directory INIT_DIR.
//
// The tool works only on descriptors this process opened: when packing, the
// writer's complete temporary archive on its standard input and a result
// the program created new beside it on its standard output, renamed onto
// the archive's name at the end (or not at all); when unpacking, the
// archive on its standard input and a pipe on its standard output, so that
// nothing is written at all. Compress_File and UnCompress_File keep the
// tool's file form for callers that name a file.
#pragma once

#include <optional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_source.h"
#include "archive/packed_archive.h"
#include "io/compressors.h"
#include "host/process.h"
#include "io/byte_source.h"
#include "report/progress.h"

inline constexpr const char* kCompressionToolName = "bzip2-102-x86-win32.exe";

// Leaves path + ".bz2" beside path, which stays; true when the tool succeeded
// and left it.
bool Compress_File(std::string path);
// Leaves path + ".out" beside path, which stays; true when the tool succeeded
// and left it.
bool UnCompress_File(std::string path);
// True when the file begins with the bytes 'B' 'Z'.
bool is_BZ2(std::string path);

// Reports a tool that failed ("Compression Tool Failed On `shown`"), or one
// that could not be started, with the failed call; false.
bool ReportToolFailure(const std::string& shown);
bool ReportToolNotStarted(const std::string& shown, const host::Error& error);
// The same for a compressor of the system's: a missing one is named with
// the package that brings it, after `not_done` ("not compressed").
bool ReportCompressorNotStarted(const std::string& shown, const Compression& compression,
                                const host::Error& error, std::string_view not_done);

// The compression tool of a program started from `start_directory` (program
// form, ending in a separator), in host form: what a pack's request names.
std::string CompressionToolIn(const std::string& start_directory);

// Compresses a packed archive in its temporary file ("Compressing ...") and
// puts the compressed archive under the archive's name ("Renaming path.bz2",
// "to path"; .gz, .xz, .zst for the others). On a failure of the compressor
// ("Compression Tool Failed On"), or a result that is not its data, the
// result is removed; on any failure the old archive stays and false is
// returned.
bool CompressIntoPlace(PackedArchive& packed, const Compression& compression);

// The compressor of a pack into a file that reads the archive as the writer
// writes it (PackThroughCompressor), through a pipe, and writes its result
// beside the archive's nameless temporary file, nameless too.
class CompressorOfPack {
public:
    explicit CompressorOfPack(const Compression& compression) : compression_(compression) {}
    // Makes the result and starts the compressor on it: the pipe to write
    // the archive into. Nothing is left of either when it fails.
    host::Result<host::File> Start(PackedArchive& packed);
    // Once the archive is written and its pipe closed: the lines, the checks
    // and the rename of CompressIntoPlace, the compressor awaited first (its
    // progress line counts the `given` bytes of the archive). A compressor
    // that stopped reading early (`cut_short`) failed.
    bool IntoPlace(PackedArchive& packed, std::int64_t given, bool cut_short);

private:
    Compression compression_;
    host::Process tool_;
};

// The tool compressing what is written into `input` onto a stream the
// caller holds (standard output): only the tool reads the pipe, so a writer
// learns when it ends early. Close `input` (or let it go) before Wait.
struct CompressionPipe {
    host::File input;
    host::Process tool;
};
host::Result<CompressionPipe> StartCompressingInto(const host::File& out,
                                                   const Compression& compression);

// The data of a bzip2 archive as the tool decompresses it into a pipe, read
// as it comes: the archive itself is only read (the tool's standard input is
// the file this process opened), and nothing is written anywhere. The tool
// ends when its output has been read to the end, or when Finish closes the
// pipe early; a tool still writing then ends by the closed pipe, which is
// no failure.
class DecompressedStream : public ByteSource {
public:
    // Starts the decompressor on `archive`, read from its start (or,
    // without `from_start`, from where it is: a pipe). With
    // `report_failure`, a failure of the tool is reported when its output
    // ends ("Compression Tool Failed On `shown`"); otherwise failed() tells.
    static host::Result<DecompressedStream> Start(host::File& archive,
                                                  const Compression& compression,
                                                  std::string shown, bool report_failure = true,
                                                  bool from_start = true);

    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override;
    host::Result<std::int64_t> Skip(std::int64_t count) override;
    // The tool checks a block only after it has delivered it.
    std::int64_t UncheckedSpan() const override { return unchecked_span_; }
    // Ends the tool, once; see ByteSource.
    std::int64_t Finish() override;
    bool ShowsOwnProgress() const override { return true; }

    bool failed() const { return failed_; }
    // Bytes read from the tool so far.
    std::int64_t delivered() const { return delivered_; }

private:
    DecompressedStream(const host::File& archive, host::File pipe, host::Process tool,
                       std::string shown, bool report_failure, std::int64_t unchecked_span)
        : archive_(&archive),
          pipe_(std::move(pipe)),
          tool_(std::move(tool)),
          shown_(std::move(shown)),
          report_failure_(report_failure),
          unchecked_span_(unchecked_span),
          progress_(std::make_unique<ProgressLine>("decompressing " + shown_, true, 0)) {
        auto info = archive.Info();
        if (info && info.value().kind == host::EntryKind::RegularFile) {
            archive_size_ = info.value().size;
        }
    }
    void ShowProgress();
    host::Result<std::size_t> ReadPipe(char* buffer, std::size_t capacity);
    // The bytes waiting in the buffer, refilled from the pipe when none are
    // left; 0 at the end.
    host::Result<std::size_t> Buffered();

    const host::File* archive_;  // outlives the stream
    std::optional<std::int64_t> archive_size_;
    host::File pipe_;
    host::Process tool_;
    std::string shown_;
    bool report_failure_ = true;
    // What the tool may deliver before it finds it damaged.
    std::int64_t unchecked_span_ = 0;
    std::unique_ptr<ProgressLine> progress_;
    std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 18);
    std::size_t held_ = 0;   // bytes in buffer_
    std::size_t taken_ = 0;  // of those, handed out
    std::int64_t delivered_ = 0;
    bool ended_ = false;  // the pipe reached its end
    bool finished_ = false;
    bool failed_ = false;
};

// The bytes of an opened archive: what its compressor decompresses when it
// is compressed data (`decompressed` then points at that stream, and
// `compression` says by what), else the bytes as stored, read in pieces of
// `read_ahead` bytes. `report_failure` as for DecompressedStream::Start.
// `program`: -I's command line, which reads data no compressor is known
// by (empty: such data is read as it is stored).
struct ArchiveBytes {
    std::unique_ptr<ByteSource> source;
    DecompressedStream* decompressed = nullptr;
    Compression compression;
};
host::Result<ArchiveBytes> BytesOf(ArchiveSource& archive, bool report_failure,
                                   std::size_t read_ahead = 0, const ReadBack& read_back = {});
// What compressed an opened archive, by its first bytes (bzip2's "BZ",
// gzip, xz, zstd); Compressor::None for anything else.
inline Compressor CompressorOf(const ArchiveSource& archive) {
    return CompressorOfData(archive.start());
}
// It begins as an archive does, plain or compressed.
inline bool BeginsAsArchive(const ArchiveSource& archive) {
    return archive.BeginsAsRecords() || CompressorOf(archive) != Compressor::None;
}
// How an opened archive is read back: by its first bytes, or through
// `program` (-I) when they are neither a compressor's nor this program's
// records; Compressor::None: as it is stored.
Compression CompressionOf(const ArchiveSource& archive, const ReadBack& read_back = {});
