// The compressors an archive may go through, as tar offers them: bzip2
// through the tool beside the program (the one the Windows program ran),
// and gzip, xz, zstd or a program of the user's choice from the system.
// Each runs on descriptors this process opened, reading its standard input
// and writing its standard output; nothing here starts one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Compressor {
    None,
    Bzip2,    // the tool beside the program: lbzip2 or bzip2
    Gzip,     // pigz when installed, else gzip
    Xz,
    Zstd,
    Program,  // -I PROG: PROG compresses, PROG -d decompresses
};

// How an archive is compressed, or read back: the compressor and what it
// needs to be started.
struct Compression {
    Compressor kind = Compressor::None;
    std::string bzip2_tool;  // Bzip2: the tool's path, in host form
    std::string program;     // Program: its command line, words split at blanks
    // How many threads the compressor may run (--threads, THREADS=): 0, as
    // many as it finds cores.
    unsigned threads = 0;
};

// How an archive is read back beyond what its first bytes say: -I's
// command line, for data no compressor is known by (empty: such data is
// read as stored), and the threads a compressor may run (0: every core).
struct ReadBack {
    std::string program;
    unsigned threads = 0;
};

// The most threads --threads and THREADS= take.
inline constexpr unsigned kMostThreads = 1024;
// A count of threads as typed: digits alone, 0 to kMostThreads; nothing
// for anything else.
std::optional<unsigned> ThreadCount(std::string_view text);

// The variables the compressor runs with beside this process's own
// ("NAME=VALUE"): the bzip2 tool's command line is fixed, so a count of
// threads reaches it as VARKEL_THREADS.
std::vector<std::string> CompressorEnvironment(const Compression& compression);

// The compressor whose data begins with `start` (the magic bytes of bzip2,
// gzip, xz or zstd); None for anything else.
Compressor CompressorOfData(std::string_view start);
// The compressor an archive's name asks for by its last suffix (.bz2, .gz,
// .xz, .zst), for --auto-compress; None for any other name.
Compressor CompressorOfName(std::string_view name);

// The compressor's name as a person knows it ("gzip"; the program's first
// word for Program).
std::string CompressorName(const Compression& compression);
// The suffix of its result beside the archive: ".bz2", ".gz", ".xz", ".zst",
// or "." and the program's name.
std::string ResultSuffix(const Compression& compression);
// Whether a file that begins with `start` is what the compressor makes:
// a tool that says it succeeded but wrote nothing must never take an
// archive's place. A program of the user's own is taken at its word.
bool LooksCompressedBy(const Compression& compression, std::string_view start);

// The command lines that compress standard input onto standard output, and
// decompress it, with every core the process may use where the compressor
// has threads; in order of preference, the first that starts is used
// (pigz, else gzip).
using CommandLines = std::vector<std::vector<std::string>>;
CommandLines CompressCommands(const Compression& compression);
CommandLines DecompressCommands(const Compression& compression);

// Why a compressor of the system's could not be started, for a person: the
// Debian package that brings it when it is not installed; empty when there
// is nothing to add to the failed call.
std::string NotStartedAdvice(const Compression& compression, int error_number);

// How many bytes the decompressor may deliver before it finds them wrong:
// bzip2 checks each block of at most 900,000 bytes, gzip and zstd check
// their whole stream (or frame) only at its end, and xz a block whose size
// the archive's maker chose.
std::int64_t UncheckedSpanOf(Compressor kind);
