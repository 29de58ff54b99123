#include "io/compressors.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// The first bytes of each compressor's data. bzip2 data is recognised by
// its first two bytes, as the Windows program recognised it.
constexpr std::string_view kBzip2Magic = "BZ";
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::string_view kXzMagic{"\xfd" "7zXZ\0", 6};
constexpr std::string_view kZstdMagic = "\x28\xb5\x2f\xfd";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The words of -I's command line, split at blanks as tar splits them.
std::vector<std::string> ProgramWords(const std::string& program) {
    std::vector<std::string> words;
    std::string word;
    for (char c : program) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The Debian package that brings the compressor's program.
std::string PackageOf(Compressor kind) {
    switch (kind) {
        case Compressor::Gzip: return "gzip";
        case Compressor::Xz: return "xz-utils";
        case Compressor::Zstd: return "zstd";
        default: return {};
    }
}

}  // namespace

Compressor CompressorOfData(std::string_view start) {
    if (StartsWith(start, kBzip2Magic)) return Compressor::Bzip2;
    if (StartsWith(start, kGzipMagic)) return Compressor::Gzip;
    if (StartsWith(start, kXzMagic)) return Compressor::Xz;
    if (StartsWith(start, kZstdMagic)) return Compressor::Zstd;
    return Compressor::None;
}

Compressor CompressorOfName(std::string_view name) {
    if (EndsWith(name, ".bz2")) return Compressor::Bzip2;
    if (EndsWith(name, ".gz")) return Compressor::Gzip;
    if (EndsWith(name, ".xz")) return Compressor::Xz;
    if (EndsWith(name, ".zst")) return Compressor::Zstd;
    return Compressor::None;
}

std::string CompressorName(const Compression& compression) {
    switch (compression.kind) {
        case Compressor::None: return "none";
        case Compressor::Bzip2: return "bzip2";
        case Compressor::Gzip: return "gzip";
        case Compressor::Xz: return "xz";
        case Compressor::Zstd: return "zstd";
        case Compressor::Program: {
            const std::vector<std::string> words = ProgramWords(compression.program);
            return words.empty() ? std::string() : words.front();
        }
    }
    return {};
}

std::string ResultSuffix(const Compression& compression) {
    switch (compression.kind) {
        case Compressor::Bzip2: return ".bz2";
        case Compressor::Gzip: return ".gz";
        case Compressor::Xz: return ".xz";
        case Compressor::Zstd: return ".zst";
        case Compressor::Program: return "." + BaseName(CompressorName(compression));
        case Compressor::None: break;
    }
    return {};
}

bool LooksCompressedBy(const Compression& compression, std::string_view start) {
    if (compression.kind == Compressor::Program) return true;
    // bzip2 data as the tool writes it begins "BZh", whatever the Windows
    // program took for bzip2 when reading.
    if (compression.kind == Compressor::Bzip2) return StartsWith(start, "BZh");
    return CompressorOfData(start) == compression.kind;
}

namespace {

// pigz with `options`, on the threads the compression may run (its own
// count of cores when none is given).
std::vector<std::string> Pigz(std::vector<std::string> options, const Compression& compression) {
    options.insert(options.begin(), "pigz");
    if (compression.threads > 0) {
        options.push_back("-p");
        options.push_back(std::to_string(compression.threads));
    }
    return options;
}

}  // namespace

// gzip gets -n: no name and no time in its header, so that the same archive
// compresses to the same bytes. pigz takes the same options, on all cores.
CommandLines CompressCommands(const Compression& compression) {
    const std::string threads = std::to_string(compression.threads);
    switch (compression.kind) {
        case Compressor::Bzip2: return {{compression.bzip2_tool, "-z"}};
        case Compressor::Gzip: return {Pigz({"-n", "-c"}, compression), {"gzip", "-n", "-c"}};
        case Compressor::Xz: return {{"xz", "-T" + threads, "-c", "-q"}};
        case Compressor::Zstd: return {{"zstd", "-T" + threads, "-c", "-q"}};
        case Compressor::Program: return {ProgramWords(compression.program)};
        case Compressor::None: break;
    }
    return {};
}

CommandLines DecompressCommands(const Compression& compression) {
    switch (compression.kind) {
        case Compressor::Bzip2: return {{compression.bzip2_tool, "-d"}};
        case Compressor::Gzip: return {Pigz({"-d", "-c"}, compression), {"gzip", "-d", "-c"}};
        case Compressor::Xz:
            return {{"xz", "-d", "-T" + std::to_string(compression.threads), "-c", "-q"}};
        case Compressor::Zstd: return {{"zstd", "-d", "-c", "-q"}};
        case Compressor::Program: {
            std::vector<std::string> words = ProgramWords(compression.program);
            words.push_back("-d");
            return {words};
        }
        case Compressor::None: break;
    }
    return {};
}

std::optional<unsigned> ThreadCount(std::string_view text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(std::string(text)));
    if (value > kMostThreads) return std::nullopt;
    return value;
}

std::vector<std::string> CompressorEnvironment(const Compression& compression) {
    if (compression.kind != Compressor::Bzip2 || compression.threads == 0) return {};
    return {"VARKEL_THREADS=" + std::to_string(compression.threads)};
}

std::string NotStartedAdvice(const Compression& compression, int error_number) {
    // The bzip2 tool lies beside the program: its absence is no package's.
    if (error_number != ENOENT || compression.kind == Compressor::None ||
        compression.kind == Compressor::Bzip2) {
        return {};
    }
    const std::string name = CompressorName(compression);
    const std::string package = PackageOf(compression.kind);
    if (package.empty()) return "no program " + name + " is found";
    return name + " is not installed (Debian's package " + package + " brings it)";
}

std::int64_t UncheckedSpanOf(Compressor kind) {
    switch (kind) {
        case Compressor::None: return 0;
        // The most that one bzip2 block decompresses to (900,000 bytes
        // before its run-length step, each run of 4 to 255 bytes stored in 5).
        case Compressor::Bzip2: return 46'600'000;
        default: return std::numeric_limits<std::int64_t>::max();
    }
}
