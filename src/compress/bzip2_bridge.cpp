#include "compress/bzip2_bridge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/job_state.h"
#include "compress/launcher.h"
#include "host/console.h"
#include "host/path.h"
#include "host/process.h"
#include "host/temporary.h"
#include "report/progress.h"
#include "report/report.h"

namespace {

// The tool's own path in the start directory. A start directory with a blank
// in it would split the command line there, so the path is quoted then. A
// double quote cannot be carried by the command line at all: the tool is
// then named through this process's descriptor for it, a path of digits.
std::string ToolOnCommandLine(std::optional<host::File>& tool_holder) {
    std::string tool = INIT_DIR + kCompressionToolName;
    if (tool.find('"') != std::string::npos) {
        auto opened = host::File::OpenForReading(tool);
        if (!opened) return tool;  // the start fails and is reported as the tool's failure
        tool_holder = std::move(opened.value());
        tool = tool_holder->PathForChildren();
    }
    if (tool.find_first_of(" \t") != std::string::npos) return '"' + tool + '"';
    return tool;
}

// A relative path that begins with '-' would reach the tool as an option
// ("-d" would turn a compression into a decompression); naming it through the
// current directory keeps it a file name and leaves the result files where
// the callers expect them.
std::string PathForTool(const std::string& path) {
    if (!path.empty() && path.front() == '-') return ".\\" + path;
    return path;
}

// Prints the lines that tell where the tool's result went.
void AnnounceRename(const std::string& result, const std::string& archive) {
    report::Line("Renaming " + result + "\n");
    report::Line("to " + archive + "\n");
}

// Announces the work on `shown`, runs the tool with `option` on `file` and
// waits for it; true when the tool started and ended with success.
bool RunTool(const std::string& announcement, const char* option, const std::string& shown,
             const std::string& file) {
    report::Line(announcement + shown + "...\n");
    // A double quote inside the path would end its quoted token early.
    if (file.find('"') != std::string::npos) return ReportToolFailure(shown);
    std::optional<host::File> tool_holder;
    std::string command_line =
        ToolOnCommandLine(tool_holder) + " " + option + " -f \"" + PathForTool(file) + '"';
    host::Result<host::ProcessEnd> end = RunEXEWait(std::move(command_line));
    if (!end) return ReportToolNotStarted(shown, end.error());
    if (!end.value().succeeded()) return ReportToolFailure(shown);
    return true;
}

bool IsRegularFile(const host::Result<host::PathInfo>& info) {
    return info && info.value().exists && !info.value().is_link &&
           info.value().kind == host::EntryKind::RegularFile;
}

// Runs the tool on `path` and checks that its result is a regular file. The
// tool never writes over a name that is taken, so a result that appeared
// during a failed run is the tool's own partial one, and it is removed.
bool RunToolBeside(const std::string& announcement, const char* option, const std::string& path,
                   const std::string& suffix) {
    const auto before = host::Examine(path + suffix);
    const bool taken_before = !before || before.value().exists;
    const bool succeeded = RunTool(announcement, option, path, path);
    const bool result_there = IsRegularFile(host::Examine(path + suffix));
    if (succeeded && result_there) return true;
    if (!taken_before) (void)host::RemoveFile(path + suffix);
    return succeeded ? ReportToolFailure(path) : false;
}

// The tool's own path in the start directory, as a program is started.
std::string ToolPath() { return CompressionToolIn(INIT_DIR); }


// Whether a file begins as the compressor's data does: a tool that says it
// succeeded but wrote nothing leaves an empty result, which must never take
// the archive's place.
host::Result<bool> BeginsAsCompressed(host::Result<host::File> file, const Compression& compression) {
    if (!file) return file.error();
    char start[8] = {};
    host::Result<std::size_t> got = file.value().ReadFull(start, sizeof start);
    if (!got) return got.error();
    return got.value() > 0 && LooksCompressedBy(compression, std::string_view(start, got.value()));
}

// Starts the first of the compressor's command lines that is installed,
// reading `input` and writing `output`.
host::Result<host::Process> StartCompressor(const Compression& compression,
                                            const CommandLines& commands, const host::File& input,
                                            const host::File& output) {
    host::Error missing{ENOENT, "execvp"};
    const std::vector<std::string> environment = CompressorEnvironment(compression);
    for (const std::vector<std::string>& argv : commands) {
        host::Result<host::Process> started = host::Process::Start(argv, input, output, environment);
        if (started || started.error().code != ENOENT) return started;
        missing = started.error();
    }
    return missing;
}

// Waits for the tool, showing on the progress line how far it has read
// (`done`, asked only when the line is shown) of `total`.
host::Result<host::ProcessEnd> WaitShowingProgress(host::Process& tool, const std::string& what,
                                                   const std::function<std::int64_t()>& done,
                                                   std::optional<std::int64_t> total) {
    ProgressLine progress("compressing " + host::ToHostPath(what), /*beside_output=*/false,
                          /*after_seconds=*/0);
    for (;;) {
        if (progress.active()) progress.Update(done(), total);
        host::Result<std::optional<host::ProcessEnd>> end = tool.WaitFor(200);
        if (!end) return end.error();
        if (end.value()) return *end.value();
    }
}

// Whether the compressor that ended with `end`, having read everything
// (`read_whole`), left a result that is its data; removes the result when
// not, and reports why.
bool KeepResult(PackedArchive& packed, const Compression& compression,
                const host::Result<host::ProcessEnd>& end, bool read_whole) {
    const std::string suffix = ResultSuffix(compression);
    host::Result<bool> compressed = false;
    if (end && end.value().succeeded() && read_whole) {
        compressed = BeginsAsCompressed(packed.OpenResult(suffix), compression);
        if (compressed && compressed.value()) return true;
    }
    packed.DiscardResult(suffix);
    if (!end) return ReportToolNotStarted(packed.path(), end.error());
    // The tool's result that could not be opened or read: the failed call says why.
    if (!compressed) return ReportToolNotStarted(packed.path(), compressed.error());
    return ReportToolFailure(packed.path());
}

// Runs the compressor on descriptors this process opened: the complete
// temporary archive on its standard input, and on its standard output the
// result, created here new and private beside it, so that nothing anyone
// else put under a name (a FIFO, a link) is ever opened. A result that is
// not complete is removed; true when the compressor succeeded.
bool CompressInto(PackedArchive& packed, const Compression& compression) {
    const std::string suffix = ResultSuffix(compression);
    host::Result<host::File> archive = packed.OpenForTool();
    if (!archive) return ReportToolNotStarted(packed.path(), archive.error());
    host::Result<host::File> result = packed.CreateResult(suffix);
    if (!result) return ReportToolNotStarted(packed.path(), result.error());
    host::Result<host::Process> tool =
        StartCompressor(compression, CompressCommands(compression), archive.value(), result.value());
    if (!tool) {
        packed.DiscardResult(suffix);
        return ReportCompressorNotStarted(packed.path(), compression, tool.error(), "not compressed");
    }
    // The tool's standard input shares the file's position with it.
    const host::Result<std::int64_t> size = archive.value().Size();
    host::Result<host::ProcessEnd> end = WaitShowingProgress(
        tool.value(), packed.path(),
        [&archive] {
            const host::Result<std::int64_t> position = archive.value().Position();
            return position ? position.value() : 0;
        },
        size ? std::optional<std::int64_t>(size.value()) : std::nullopt);
    return KeepResult(packed, compression, end, /*read_whole=*/true);
}

// Puts the compressor's result, adopted in the temporary file's place,
// under the archive's name, with the lines that say so.
bool ResultIntoPlace(PackedArchive& packed, const std::string& suffix) {
    if (!packed.Commit()) return false;
    AnnounceRename(packed.path() + suffix, packed.path());
    return true;
}

}  // namespace

// ---- Reports -----------------------------------------------------------------------

bool ReportToolFailure(const std::string& shown) {
    report::Error(report::Kind::CompressionToolFailed, shown);
    return false;
}

// A tool that could not be started, or whose result could not be read: the
// failed call says why.
bool ReportToolNotStarted(const std::string& shown, const host::Error& error) {
    report::Error(report::Kind::CompressionToolFailed, report::Subject::ProgramPath(shown),
                  "compression tool failed", error);
    return false;
}

bool ReportCompressorNotStarted(const std::string& shown, const Compression& compression,
                                const host::Error& error, std::string_view not_done) {
    const std::string advice = NotStartedAdvice(compression, error.code);
    if (advice.empty()) return ReportToolNotStarted(shown, error);
    report::Error(report::Kind::CompressionToolFailed, report::Subject::ProgramPath(shown), not_done,
                  advice);
    return false;
}

// ---- DecompressedStream ------------------------------------------------------------

host::Result<DecompressedStream> DecompressedStream::Start(host::File& archive,
                                                           const Compression& compression,
                                                           std::string shown, bool report_failure,
                                                           bool from_start) {
    if (from_start) {
        if (host::Status rewound = archive.Rewind(); !rewound) return rewound.error();
    }
    // A wide pipe lets the tool run ahead of the reader with fewer switches.
    host::Result<host::Pipe> pipe = host::MakePipe(std::size_t{1} << 20);
    if (!pipe) return pipe.error();
    host::Result<host::Process> tool =
        StartCompressor(compression, DecompressCommands(compression), archive, pipe.value().write_end);
    if (!tool) return tool.error();
    return DecompressedStream(archive, std::move(pipe.value().read_end), std::move(tool.value()),
                              std::move(shown), report_failure, UncheckedSpanOf(compression.kind));
}

// The decoder asks for headers and names a few bytes at a time: they are
// served from a buffer that one read of the pipe fills, and only a request
// as large as the buffer goes to the pipe itself.
host::Result<std::size_t> DecompressedStream::Read(char* buffer, std::size_t capacity) {
    if (taken_ == held_ && capacity >= buffer_.size()) return ReadPipe(buffer, capacity);
    host::Result<std::size_t> held = Buffered();
    if (!held) return held;
    const std::size_t count = std::min(capacity, held.value());
    std::memcpy(buffer, buffer_.data() + taken_, count);
    taken_ += count;
    return count;
}

// Data that is passed over is dropped from the buffer, never copied.
host::Result<std::int64_t> DecompressedStream::Skip(std::int64_t count) {
    std::int64_t skipped = 0;
    while (skipped < count) {
        host::Result<std::size_t> held = Buffered();
        if (!held) return held.error();
        if (held.value() == 0) break;
        const auto step = static_cast<std::size_t>(
            std::min<std::int64_t>(count - skipped, static_cast<std::int64_t>(held.value())));
        taken_ += step;
        skipped += static_cast<std::int64_t>(step);
    }
    return skipped;
}

host::Result<std::size_t> DecompressedStream::Buffered() {
    if (taken_ == held_) {
        host::Result<std::size_t> got = ReadPipe(buffer_.data(), buffer_.size());
        if (!got) return got;
        taken_ = 0;
        held_ = got.value();
    }
    return held_ - taken_;
}

host::Result<std::size_t> DecompressedStream::ReadPipe(char* buffer, std::size_t capacity) {
    host::Result<std::size_t> got = pipe_.Read(buffer, capacity);
    if (!got) return got;
    delivered_ += static_cast<std::int64_t>(got.value());
    ShowProgress();
    if (got.value() == 0) {
        ended_ = true;
        Finish();
    }
    return got;
}

// How far the tool has read the archive: its standard input shares the
// file's position with this process.
void DecompressedStream::ShowProgress() {
    if (!progress_ || !progress_->active()) return;
    const host::Result<std::int64_t> position = archive_->Position();
    progress_->Update(position ? position.value() : 0, archive_size_);
}

std::int64_t DecompressedStream::Finish() {
    if (!finished_) {
        finished_ = true;
        progress_.reset();
        (void)pipe_.Close();
        host::Result<host::ProcessEnd> end = tool_.Wait();
        failed_ = !end || !(end.value().succeeded() || (!ended_ && end.value().broken_pipe));
        if (failed_ && report_failure_) ReportToolFailure(shown_);
    }
    return failed_ ? std::max<std::int64_t>(0, delivered_ - unchecked_span_) : -1;
}

bool Compress_File(std::string path) { return RunToolBeside("Compressing ", "-z", path, ".bz2"); }

bool UnCompress_File(std::string path) {
    return RunToolBeside("UnCompressing ", "-d", path, ".out");
}

bool is_BZ2(std::string path) {
    host::Result<ArchiveSource> archive = ArchiveSource::Open(JobPath{path, path});
    return archive && CompressorOf(archive.value()) == Compressor::Bzip2;
}

std::string CompressionToolIn(const std::string& start_directory) {
    return host::ToHostPath(start_directory + kCompressionToolName);
}

bool CompressIntoPlace(PackedArchive& packed, const Compression& compression) {
    const std::string suffix = ResultSuffix(compression);
    report::Line("Compressing " + packed.path() + "...\n");
    {
        const host::Result<host::TemporaryFileGuard> result_guard = packed.GuardResult(suffix);
        if (!result_guard) return ReportToolNotStarted(packed.path(), result_guard.error());
        if (!CompressInto(packed, compression)) return false;
        if (!packed.AdoptResult(suffix)) return ReportToolFailure(packed.path());
    }
    return ResultIntoPlace(packed, suffix);
}

host::Result<host::File> CompressorOfPack::Start(PackedArchive& packed) {
    host::Result<host::Pipe> pipe = host::MakePipe(std::size_t{1} << 20);
    if (!pipe) return pipe.error();
    const std::string suffix = ResultSuffix(compression_);
    host::Result<host::File> result = packed.CreateResult(suffix);
    if (!result) return result.error();
    host::Result<host::Process> tool = StartCompressor(
        compression_, CompressCommands(compression_), pipe.value().read_end, result.value());
    if (!tool) {
        packed.DiscardResult(suffix);
        return tool.error();
    }
    tool_ = std::move(tool.value());
    // Only the compressor reads the pipe: when it ends early, writing fails.
    return std::move(pipe.value().write_end);
}

bool CompressorOfPack::IntoPlace(PackedArchive& packed, std::int64_t given, bool cut_short) {
    report::Line("Compressing " + packed.path() + "...\n");
    const std::string suffix = ResultSuffix(compression_);
    // Everything is in the pipe; the tool works through its last blocks.
    const host::Result<host::ProcessEnd> end =
        WaitShowingProgress(tool_, packed.path(), [given] { return given; }, given);
    // The result is nameless: nothing to remove on an interrupt.
    if (!KeepResult(packed, compression_, end, !cut_short)) return false;
    if (!packed.AdoptResult(suffix)) return ReportToolFailure(packed.path());
    return ResultIntoPlace(packed, suffix);
}

host::Result<CompressionPipe> StartCompressingInto(const host::File& out,
                                                   const Compression& compression) {
    host::Result<host::Pipe> pipe = host::MakePipe(std::size_t{1} << 20);
    if (!pipe) return pipe.error();
    host::Result<host::Process> tool =
        StartCompressor(compression, CompressCommands(compression), pipe.value().read_end, out);
    if (!tool) return tool.error();
    return CompressionPipe{std::move(pipe.value().write_end), std::move(tool.value())};
}

Compression CompressionOf(const ArchiveSource& archive, const ReadBack& read_back) {
    Compression compression;
    compression.kind = CompressorOf(archive);
    if (compression.kind == Compressor::None && !read_back.program.empty() &&
        !archive.BeginsAsRecords()) {
        compression.kind = Compressor::Program;
        compression.program = read_back.program;
    }
    compression.bzip2_tool = ToolPath();
    compression.threads = read_back.threads;
    return compression;
}

host::Result<ArchiveBytes> BytesOf(ArchiveSource& archive, bool report_failure,
                                   std::size_t read_ahead, const ReadBack& read_back) {
    const Compression compression = CompressionOf(archive, read_back);
    if (compression.kind == Compressor::None) {
        return ArchiveBytes{archive.StoredBytes(read_ahead), nullptr, compression};
    }
    // Standard input is decompressed from where it stands: a pipe cannot go back.
    host::Result<DecompressedStream> stream =
        DecompressedStream::Start(archive.file(), compression, archive.shown(), report_failure,
                                  /*from_start=*/!archive.streamed());
    if (!stream) return stream.error();
    auto owned = std::make_unique<DecompressedStream>(std::move(stream.value()));
    DecompressedStream* decompressed = owned.get();
    return ArchiveBytes{std::move(owned), decompressed, compression};
}
