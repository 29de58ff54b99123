// Which compressor an archive's data or name stands for, and what its result
// is called beside the archive.
#include "io/compressors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs the start of some data with the compressor CompressorOfData must name from it. A
// mark cut short, a lone first byte or empty data names none, so only a whole mark counts; two
// bytes, "BZ", are enough for bzip2.
TEST(Compressors, DataIsKnownByItsFirstBytesOnly) {
    struct Row {
        const char* what;
        std::string start;
        Compressor expected;
    };
    const Row rows[] = {
        {"bzip2, as the Windows program knew it: BZ", "BZh91AY", Compressor::Bzip2},
        {"bzip2's two letters alone", "BZ", Compressor::Bzip2},
        {"gzip", std::string("\x1f\x8b\x08\x00", 4), Compressor::Gzip},
        {"xz", std::string("\xfd" "7zXZ\0\0", 7), Compressor::Xz},
        {"xz's mark cut short", std::string("\xfd" "7zX", 4), Compressor::None},
        {"zstd", std::string("\x28\xb5\x2f\xfd\x04", 5), Compressor::Zstd},
        {"this program's records", "VK1", Compressor::None},
        {"nothing", "", Compressor::None},
        {"gzip's first byte alone", "\x1f", Compressor::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CompressorOfData(row.start), row.expected);
    }
}

// CompressorOfName looks only at the text after the last dot: "a.gz.vka" names none though it
// holds ".gz", ".gz" alone counts as gzip, and "gz" without a dot does not.
TEST(Compressors, AutoCompressGoesByTheLastSuffix) {
    struct Row {
        const char* name;
        Compressor expected;
    };
    const Row rows[] = {
        {"a.vka.bz2", Compressor::Bzip2}, {"a.vka.gz", Compressor::Gzip},
        {"a.vka.xz", Compressor::Xz},     {"a.vka.zst", Compressor::Zstd},
        {"a.gz.vka", Compressor::None},   {"a.vka", Compressor::None},
        {".gz", Compressor::Gzip},        {"gz", Compressor::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CompressorOfName(row.name), row.expected);
    }
}

// LooksCompressedBy checks a result against its compressor's mark before the result may replace
// the archive, and it is stricter than CompressorOfData: bzip2 needs "BZh9", not bare "BZ". A
// Compressor::Program entry accepts any bytes; for the command "./mine -9" its suffix is ".mine"
// and its name "./mine", both taken from the command's first word.
TEST(Compressors, AResultThatIsNotTheCompressorsDataNeverTakesTheArchivesPlace) {
    const Compression gzip{Compressor::Gzip, "", ""};
    EXPECT_TRUE(LooksCompressedBy(gzip, "\x1f\x8b\x08"));
    EXPECT_FALSE(LooksCompressedBy(gzip, ""));
    EXPECT_FALSE(LooksCompressedBy(gzip, "BZh9"));
    const Compression bzip2{Compressor::Bzip2, "tool", ""};
    EXPECT_TRUE(LooksCompressedBy(bzip2, "BZh9"));
    EXPECT_FALSE(LooksCompressedBy(bzip2, "BZ"));  // what reading takes, but no tool writes
    const Compression own{Compressor::Program, "", "./mine -9"};
    EXPECT_TRUE(LooksCompressedBy(own, "anything"));
    EXPECT_EQ(ResultSuffix(own), ".mine");
    EXPECT_EQ(CompressorName(own), "./mine");
}

}  // namespace
