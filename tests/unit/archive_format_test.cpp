// The archive layout: its integer fields, the bytes the writer produces, and
// archives that come back from the reader exactly as they went in.
#include "archive/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "interp/job_requests.h"
#include "../support/archive_test_support.h"

namespace {

using archive_testing::ArchiveTest;
using archive_testing::ParseArchive;
using archive_testing::StoredRecord;
using testing_support::CaptureStdout;
using testing_support::PatternBytes;
using testing_support::ReadBytes;

// PutInt32 and GetInt32 must agree on little-endian two's complement. 0x01020304 is written lowest
// byte first, as 04 03 02 01, and -1 as four 0xFF bytes. The minimum and maximum show the sign in
// the top bit of the last byte: 0x80 for the minimum, 0x7F for the maximum.
TEST(ArchiveFormatFields, Int32IsLittleEndianAndSignedBothWays) {
    struct Case {
        std::int32_t value;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {0, std::string(4, '\0')},
        {3, std::string("\x03\0\0\0", 4)},
        {0x01020304, "\x04\x03\x02\x01"},
        {-1, "\xFF\xFF\xFF\xFF"},
        {std::numeric_limits<std::int32_t>::min(), std::string("\0\0\0\x80", 4)},
        {std::numeric_limits<std::int32_t>::max(), "\xFF\xFF\xFF\x7F"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        // Zeroed, so a PutInt32 that wrote fewer than four bytes shows up as a mismatch instead of
        // leftover stack bytes.
        char encoded[4] = {};
        archive_format::PutInt32(encoded, row.value);
        EXPECT_EQ(std::string(encoded, 4), row.bytes);
        // This decodes the expected bytes, not the freshly encoded ones, so an encoder and decoder
        // that were wrong in the same way could not pass on the round trip alone.
        EXPECT_EQ(archive_format::GetInt32(row.bytes.data()), row.value);
    }
}

// The 8-byte record header holds the data size first and the name length second. The -5 shows that
// the name length is signed: it encodes as FB FF FF FF and decodes back as negative, which the
// reader reports as a damaged archive.
TEST(ArchiveFormatFields, RecordHeaderKeepsSizeBeforeNameLength) {
    const auto bytes = archive_format::EncodeRecordHeader({3, -5});
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), std::string("\x03\0\0\0\xFB\xFF\xFF\xFF", 8));
    const auto decoded = archive_format::DecodeRecordHeader(bytes);
    EXPECT_EQ(decoded.data_size, 3);
    EXPECT_EQ(decoded.name_length, -5);
}

// The record checksum is the last word of a field whose attribute text
// runs to its end; it covers the field up to the separator before it.
TEST(ArchiveFormatNames, TheRecordChecksumIsTheLastWordOfTheField) {
    using namespace std::string_literals;
    struct Case {
        std::string field;
        bool found;
        std::size_t covered;
        std::string digits;
    };
    // In the first case the field is p, NUL, e, NUL, "mode=1", a blank and the word. The blank
    // sits at offset 10, so covered is 10, every byte before it. In the second case the word
    // follows the NUL at offset 3 directly, and covered stops there. In the third case the digit
    // run is empty at the very end, offset 32, and the word is still found.
    const std::vector<Case> cases = {
        {"p\0e\0mode=1 xxh3r=0123456789abcdef"s, true, 10, "0123456789abcdef"},
        {"p\0e\0xxh3r=0123"s, true, 3, "0123"},  // the only word: after the NUL
        {"p\0e\0mode=1 xxh3=0123456789abcdef xxh3r="s, true, 32, ""},
        {"p\0e\0xxh3r=0123456789abcdef mode=1"s, false, 0, ""},  // not the last word
        {"p\0e\0mode=1 xxh3r=0123456789abcdef\0x"s, false, 0, ""},  // the field goes on
        {"p\0e\0mode=1 xxh3=0123456789abcdef"s, false, 0, ""},
        {"p\0xxh3r=0123456789abcdef"s, false, 0, ""},  // an exact name, no attributes
        {"xxh3r=0123456789abcdef", false, 0, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.field);
        const std::optional<checksum::RecordWord> word = checksum::FindRecordWord(row.field);
        ASSERT_EQ(word.has_value(), row.found);
        if (!word) continue;
        EXPECT_EQ(word->covered, row.covered);
        EXPECT_EQ(word->digits, row.digits);
        // The digits must reach exactly to the end of the field. A word followed by anything, even
        // a NUL, is not a checksum word, as the case where the field goes on shows.
        EXPECT_EQ(word->digits_at + word->digits.size(), row.field.size());
    }
}

TEST(ArchiveFormatNames, ExtendedNameSplitsAtItsNuls) {
    namespace fmt = archive_format;
    // WithExactName joins the program form and the exact form with one NUL: 5 + 1 + 5 = 11 bytes.
    const std::string extended = fmt::WithExactName("x\\y\\c", "x\\y/c");
    EXPECT_EQ(extended, std::string("x\\y\\c\0x\\y/c", 11));
    struct Case {
        std::string field;
        std::string program;
        std::string exact;
    };
    // SplitStoredName takes the program form up to the first NUL and the exact form from there up
    // to the next NUL or the end. Without a NUL the exact form is empty, and a lone trailing NUL
    // leaves it empty too.
    const std::vector<Case> cases = {
        {"plain\\name", "plain\\name", ""},
        {extended, "x\\y\\c", "x\\y/c"},
        {std::string("a\\b\0a\\b\0words", 13), "a\\b", "a\\b"},  // ends at the next NUL
        {std::string("c.txt\0", 6), "c.txt", ""},
        // The two forms need not agree: the exact one decides.
        {std::string("c.txt\0junk", 10), "c.txt", "junk"},
        {std::string("ab\0a", 4), "ab", "a"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.program + " | " + row.exact);
        const fmt::StoredNameParts parts = fmt::SplitStoredName(row.field);
        EXPECT_EQ(parts.program, row.program);
        EXPECT_EQ(parts.exact, row.exact);
    }
}

using ArchiveFormatTest = ArchiveTest;

// The 28 bytes are a 12-byte archive header, an 8-byte record header holding size 3 and name
// length 5, then the 5 name bytes and the 3 data bytes: 12 + 8 + 5 + 3 = 28.
TEST_F(ArchiveFormatTest, OneSmallFileGivesTheDocumentedTwentyEightBytes) {
    AddSource("a.txt", "abc", "a.txt");
    CaptureStdout([] { pack2files("a.vk"); });
    const std::string expected("VK1\0"
                               "\0\0\0\0"
                               "\x01\0\0\0"
                               "\x03\0\0\0"
                               "\x05\0\0\0"
                               "a.txtabc",
                               28);
    EXPECT_EQ(ArchiveBytes(), expected);
}

TEST_F(ArchiveFormatTest, EmptyListGivesTheHeaderAlone) {
    CaptureStdout([] { pack2files("a.vk"); });
    // With no sources added, the archive is the 12-byte header and nothing after it.
    EXPECT_EQ(ArchiveBytes(), std::string("VK1\0\0\0\0\0\0\0\0\0", 12));
}

// The first pack empties the source list. The second pack still counts both files in its header
// but writes no records, and ParseArchive accepts that as well formed.
TEST_F(ArchiveFormatTest, SecondPackOfAConsumedListCountsTheWholeList) {
    AddSource("one", "1", "one");
    AddSource("two", "2", "two");
    CaptureStdout([] { pack2files("first.vk"); });
    CaptureStdout([] { pack2files("second.vk"); });
    const auto second = ParseArchive(ArchiveBytes("second.vk"));
    EXPECT_EQ(second.file_count, 2);
    EXPECT_TRUE(second.records.empty());
    EXPECT_TRUE(second.well_formed);
}

TEST_F(ArchiveFormatTest, RoundTripRestoresEveryFileByteForByte) {
    struct Case {
        const char* label;
        std::string stored_name;
        std::string content;
    };
    // The sizes test the copy loop at its edges: nothing, exactly 65536 bytes, and 3 * 65536 + 123
    // = 196731 bytes, which is three full 65536-byte blocks plus a 123-byte tail.
    const std::vector<Case> cases = {
        {"empty file", "empty.txt", ""},
        {"several copy buffers", "large.bin", PatternBytes(3 * 65536 + 123)},
        {"blanks in directory and name", "with blanks\\a b c.txt", "blanks"},
        {"nested directories", "sub\\deeper\\f.bin", PatternBytes(1000)},
        {"same directory again", "sub\\deeper\\g.bin", "g"},
        {"back to the parent", "sub\\h.txt", "h"},
        {"exactly one buffer", "buffer.bin", PatternBytes(65536)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        AddSource("source" + std::to_string(i), cases[i].content, cases[i].stored_name);
    }
    CaptureStdout([] { pack2files("a.vk"); });
    // DIR_OUT is given in program form with a trailing backslash, like the archive path passed to
    // unpackfiles.
    DIR_OUT = scratch.ProgramPath("restored") + "\\";
    const std::string transcript =
        CaptureStdout([&] { unpackfiles(scratch.ProgramPath("out\\a.vk")); });

    // The transcript ends with the header report's blank line and one dot per restored record,
    // seven here. Any failure line among them would break that run of dots.
    EXPECT_TRUE(transcript.ends_with("\n\n" + std::string(cases.size(), '.'))) << transcript;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // Stored program-form names separate with backslashes, and each one becomes a directory
        // level on the host.
        std::string host_name = row.stored_name;
        std::replace(host_name.begin(), host_name.end(), '\\', '/');
        EXPECT_EQ(ReadBytes(scratch.Path("restored/" + host_name)), row.content);
    }
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(ArchiveFormatTest, ExtendedNamesRoundTripBesideTheirLookalikes) {
    using archive_format::WithExactName;
    // Listed as the directory walker lists a tree holding a file "a\\b"
    // beside the directory "a" with "b", and a directory "x\\y" with "c".
    AddSource("one", "in a", "a\\b");
    // Without its exact form, this file named "a\\b" would unpack as directory "a" holding "b" and
    // collide with the record above.
    AddSource("two", "backslash", WithExactName("a\\b", "a\\b"));
    AddSource("three", "in x\\y", WithExactName("x\\y\\c", "x\\y/c"));
    // A component holding "..\\" is a name, not a climb, in the exact form.
    AddSource("four", "dotted", WithExactName("p\\..\\q", "p/..\\q"));
    CaptureStdout([] { pack2files("a.vk"); });
    DIR_OUT = scratch.ProgramPath("restored") + "\\";
    const std::string transcript =
        CaptureStdout([&] { unpackfiles(scratch.ProgramPath("out\\a.vk")); });

    EXPECT_TRUE(transcript.ends_with("\n\n....")) << transcript;
    // The keys are host paths, where only '/' separates. So "a\\b" is one file beside directory
    // "a", and "p/..\\q" is a file named "..\\q" inside "p", not a climb.
    const std::map<std::string, std::string> expected = {
        {"a/b", "in a"}, {"a\\b", "backslash"}, {"x\\y/c", "in x\\y"}, {"p/..\\q", "dotted"}};
    std::map<std::string, std::string> restored;
    const std::filesystem::path root = scratch.Path("restored");
    // Every regular file in the tree is collected, so a stray extra file would also break the
    // equality below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            restored[entry.path().lexically_relative(root).string()] = ReadBytes(entry.path());
        }
    }
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

// A record with an empty stored name is still written with its data. The unpack cannot create a
// file for it, so it reports an empty name, passes over the four data bytes and still restores the
// record after it.
TEST_F(ArchiveFormatTest, EmptyStoredNameIsRecordedAndItsDataPassedOver) {
    AddSource("nameless", "lost", "");
    AddSource("named", "kept", "named.txt");
    CaptureStdout([] { pack2files("a.vk"); });
    EXPECT_EQ(ParseArchive(ArchiveBytes()).records,
              (std::vector<StoredRecord>{{"", "lost"}, {"named.txt", "kept"}}));

    DIR_OUT = scratch.ProgramPath("restored") + "\\";
    const std::string transcript =
        CaptureStdout([&] { unpackfiles(scratch.ProgramPath("out\\a.vk")); });
    // The three newlines are the header report's two plus the start of the failure line. The
    // single dot is for named.txt.
    EXPECT_TRUE(transcript.ends_with("\n\n\nCould not write ``\n.")) << transcript;
    EXPECT_EQ(ReadBytes(scratch.Path("restored/named.txt")), "kept");
    // One record that could not be written is enough to make the whole run fail.
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

}  // namespace
