#include "interp/pipelines.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "archive/archive_source.h"
#include "archive/archive_target.h"
#include "archive/job_state.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "interp/interpreter.h"
#include "paths/path_helpers.h"
#include "report/report.h"

namespace {

// The Windows program read only bzip2 data: any other compressor is said
// on standard error, its lines being a plain archive's.
void NoteCompressor(const std::string& shown, const Compression& compression) {
    report::Note(report::Subject::ProgramPath(shown), CompressorName(compression) + " data",
                 "read through " + CompressorName(compression) + " as it is unpacked");
}

// Whether an archive is read through a compressor: its first bytes are a
// compressor's, or they are not this program's records and -I names one.
bool ReadThroughCompressor(const ArchiveSource& archive, const UnpackRequest& request) {
    return CompressionOf(archive, request.read_back).kind != Compressor::None;
}

// Tells whether an archive of the same name will be replaced. Nothing is
// deleted here: the old archive stays whole until the new one is complete
// and takes its place in one rename. "Deleted" says that this rename will be
// allowed, which the folder's permissions decide.
void AnnounceOverwrite(const std::string& name, const ArchiveTarget& target) {
    if (!target.replaces()) {
        report::Line("NO OVERWRITE \n");
        return;
    }
    report::Line("OVERWRITE , DELETING !!!!\n");
    if (target.MayReplace()) {
        report::Line("Deleted file " + target.archive().shown + "!!  \n");
    } else {
        report::Line("Could not delete file " + name + "!!  \n");
    }
}

// Packs the request's entries through the tool onto `out`: the archive is
// compressed as it is written, and nothing is written anywhere else.
// "Compressing ..." follows once the tool has finished; a failed tool is
// reported.
WrittenArchive PackCompressedToStream(const PackRequest& request, const host::File& out) {
    const std::string& shown = request.name;
    host::Result<CompressionPipe> pipe = StartCompressingInto(out, request.compression);
    if (!pipe) {
        ReportCompressorNotStarted(shown, request.compression, pipe.error(), "not compressed");
        return WrittenArchive{std::nullopt, false, request.dots_so_far};
    }
    WrittenArchive written = PackToStream(request, std::move(pipe.value().input));
    host::Result<host::ProcessEnd> end = pipe.value().tool.Wait();
    if (!end) {
        ReportToolNotStarted(shown, end.error());
        written.complete = false;
    } else if (!end.value().succeeded()) {
        if (written.complete) ReportToolFailure(shown);
        written.complete = false;
    } else if (written.complete) {
        report::Line("Compressing " + shown + "...\n");
    }
    return written;
}

// What the job learns from a pack: its list consumed, packed or not, and
// the progress count after it.
PackResult Consumed(const PackRequest& request, std::int32_t dots_so_far, bool complete) {
    return PackResult{complete, request.end, dots_so_far};
}

// Packs into the compressor as the archive is written where it can start
// so, else into the temporary file, compressed after; the lines are the
// same either way.
PackResult PackCompressed(const PackRequest& request, ArchiveTarget target) {
    CompressorOfPack compressor(request.compression);
    const CompressorStart start = [&compressor](PackedArchive& packed) {
        return compressor.Start(packed);
    };
    WrittenArchive written = PackThroughCompressor(request, std::move(target), start);
    if (!written.packed) return Consumed(request, written.dots_so_far, false);
    const bool in_place = written.into_compressor
                              ? compressor.IntoPlace(*written.packed, written.size, written.cut_short)
                              : CompressIntoPlace(*written.packed, request.compression);
    return Consumed(request, written.dots_so_far, in_place);
}

// Unpacks the records of `archive` that `bytes` delivers, and ends the
// bytes' source (the reader ended it, unless it never read).
// A compressed archive's bytes again from an offset: the tool decompresses
// it once more, from a descriptor of its own, and what comes before the
// offset is passed over.
class DecompressedAgain : public ByteSource {
public:
    static std::unique_ptr<ByteSource> From(const ArchiveSource& archive,
                                            const Compression& compression, std::int64_t offset) {
        host::Result<host::File> file = host::File::OpenForReading(archive.file().PathForChildren());
        if (!file) return nullptr;
        auto again = std::unique_ptr<DecompressedAgain>(new DecompressedAgain(std::move(file.value())));
        host::Result<DecompressedStream> stream = DecompressedStream::Start(
            *again->file_, compression, archive.shown(), /*report_failure=*/false);
        if (!stream) return nullptr;
        again->stream_ = std::make_unique<DecompressedStream>(std::move(stream.value()));
        host::Result<std::int64_t> skipped = again->stream_->Skip(offset);
        if (!skipped || skipped.value() < offset) return nullptr;
        return again;
    }
    host::Result<std::size_t> Read(char* buffer, std::size_t capacity) override {
        return stream_->Read(buffer, capacity);
    }
    ~DecompressedAgain() override {
        if (stream_) (void)stream_->Finish();
    }

private:
    explicit DecompressedAgain(host::File file) : file_(std::make_unique<host::File>(std::move(file))) {}
    std::unique_ptr<host::File> file_;  // a stable address: the stream reads it
    std::unique_ptr<DecompressedStream> stream_;
};

void UnpackBytes(const UnpackRequest& request, const ArchiveSource& archive, ArchiveBytes& bytes) {
    // A pipe cannot be read again; an archive file can, through the tool
    // once more.
    ReadAgain read_again;
    if (!archive.streamed() && bytes.decompressed != nullptr) {
        read_again = [&archive, compression = bytes.compression](std::int64_t offset) {
            return DecompressedAgain::From(archive, compression, offset);
        };
    }
    unpack_archive_from(request, archive.shown(), archive.file(), *bytes.source, read_again);
    (void)bytes.source->Finish();
}

// Unpacks the compressed archive `archive` from what its compressor
// decompresses into a pipe as it comes: nothing is written beside the
// archive. The records it delivers are restored; a compressor that fails
// is reported after them. bzip2 data has the Windows program's line; any
// other compressor is named in a note, the lines being a plain archive's.
void UnpackCompressed(ArchiveSource& archive, const UnpackRequest& request) {
    const Compression compression = CompressionOf(archive, request.read_back);
    if (compression.kind == Compressor::Bzip2) {
        report::Line("UnCompressing " + archive.shown() + "...\n");
    } else {
        NoteCompressor(archive.shown(), compression);
    }
    host::Result<ArchiveBytes> bytes =
        BytesOf(archive, /*report_failure=*/true, 0, request.read_back);
    if (!bytes) {
        ReportCompressorNotStarted(archive.shown(), compression, bytes.error(), "not unpacked");
        return;
    }
    UnpackBytes(request, archive, bytes.value());
}

// Whether a file that is no archive begins as a job script does: its first
// word a command of the job language.
bool LooksLikeJobScript(const ArchiveSource& file) {
    if (BeginsAsArchive(file)) return false;
    const std::string_view start = file.start();
    const std::size_t first = start.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const std::size_t end = start.find_first_of(" \t=(\r\n", first);
    return IsJobKeyword(std::string(start.substr(first, end - first)));
}

// The request of one unpack command: the caller's choice and manner, into
// the output folder the job's DIR_OUT names at this command.
UnpackRequest ForThisCommand(const UnpackRequest& request) {
    UnpackRequest here = request;
    here.output = UnpackRequestFromSettings().output;
    return here;
}

}  // namespace

PackResult PackArchive(const PackRequest& request) {
    if (request.command_lines) {
        report::Line("Packing archive to file " + request.name + "\n");
    }
    ArchiveTarget target = ArchiveTarget::Look(request.archive);
    if (request.command_lines) {
        // Nothing is packed; the list is consumed all the same.
        if (RefuseTarget(target)) {
            return Consumed(request, request.dots_so_far, false);
        }
        AnnounceOverwrite(request.name, target);
    }
    // The archive is complete in its temporary file, or compressed as it
    // was written, and takes the archive's name in one rename. After any
    // failure the name still holds the old archive.
    if (request.compression.kind == Compressor::None) {
        WrittenArchive written = PackToTemporary(request, std::move(target));
        return Consumed(request, written.dots_so_far, written.packed && written.packed->Commit());
    }
    return PackCompressed(request, std::move(target));
}

PackResult PackToOutput(const PackRequest& request, host::File stream) {
    report::Line("Packing archive to file " + request.name + "\n");
    WrittenArchive written = request.compression.kind != Compressor::None
                                 ? PackCompressedToStream(request, stream)
                                 : PackToStream(request, std::move(stream));
    return Consumed(request, written.dots_so_far, written.complete);
}

void UnpackArchive(const JobPath& archive, UnpackCaller caller, const UnpackRequest& caller_request) {
    const UnpackRequest request = ForThisCommand(caller_request);
    host::Result<ArchiveSource> source = ArchiveSource::Open(archive);
    if (source && ReadThroughCompressor(source.value(), request)) {
        if (caller == UnpackCaller::CommandLine && CompressorOf(source.value()) == Compressor::Bzip2) {
            report::Line("File appears to be Bzipped2..\n");
        }
        UnpackCompressed(source.value(), request);
        return;
    }
    if (source && compression && caller == UnpackCaller::Job) {
        report::Note(report::Subject::ProgramPath(archive.shown), "not compressed",
                     "unpacking it as it is");
    }
    const bool job_script =
        caller == UnpackCaller::CommandLine && source && LooksLikeJobScript(source.value());
    unpack_archive_source(request, archive.shown, std::move(source));
    if (job_script) {
        // Named as a job, it was given to -x or -f, which unpack whatever the name says.
        const bool named_as_job =
            EqualIgnoreCase(AnalyseFilename(archive.shown, kExtensionPart), kJobExtension);
        report::Note(report::Subject::ProgramPath(archive.shown),
                     named_as_job ? std::string("a job script: run it as varkel JOB, without -x or -f")
                                  : std::string("looks like a job script; job scripts end in .") +
                                        kJobExtension);
    }
}

void UnpackStandardInput(const std::string& name, const UnpackRequest& caller_request) {
    const UnpackRequest request = ForThisCommand(caller_request);
    host::Result<ArchiveSource> source = ArchiveSource::StandardInput(name);
    if (!source) {
        report::Error(report::Kind::CannotOpenArchive, name, "cannot open archive", source.error());
        return;
    }
    const Compression compression = CompressionOf(source.value(), request.read_back);
    host::Result<ArchiveBytes> bytes =
        BytesOf(source.value(), /*report_failure=*/true, 0, request.read_back);
    if (!bytes) {
        ReportCompressorNotStarted(name, compression, bytes.error(), "not unpacked");
        return;
    }
    if (compression.kind == Compressor::Bzip2) {
        report::Line("File appears to be Bzipped2..\n");
        report::Line("UnCompressing " + name + "...\n");
    } else if (compression.kind != Compressor::None) {
        NoteCompressor(name, compression);
    }
    UnpackBytes(request, source.value(), bytes.value());
}
