// Checksums on request: each file's XXH3-64 stored as xxh3=HEX, checked by
// --test and by unpacking, with and without attributes and compression, in
// an archive file and through a pipe. The checksums are compared with the
// library's own, computed here from the source files.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/checksum_words.h"
#include "reliability_support.h"

namespace {

using namespace reliability;

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The files packed: small ones go through the writer's buffer, the large
// one is copied as a stream of its own, the empty one has no data at all.
const std::vector<std::pair<std::string, std::string>>& Files() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"small", "hello"},
        {"empty", ""},
        {"large", testing_support::PatternBytes(300000)},
    };
    return files;
}

void MakeSources(const ScratchDir& scratch) {
    fs::create_directories(scratch.Path("src"));
    for (const auto& [name, content] : Files()) WriteBytes(scratch.Path("src/" + name), content);
}

TEST(Checksums, StoredForEachFileAndCheckedByTestAndUnpack) {
    struct Road {
        const char* label;
        std::vector<std::string> job;  // packs src into a.vka
        bool compressed;
    };
    const std::vector<Road> roads = {
        {"plain", {"CHECKSUMS=ON", "CHDIR_IN=src", "ADDDIR=src", "PACK=a.vka"}, false},
        {"with attributes",
         {"CHECKSUMS=ON", "ATTRIBUTES=ON", "CHDIR_IN=src", "ADDDIR=src", "PACK=a.vka"},
         false},
        {"compressed", {"COMPRESS=ON", "CHECKSUMS=ON", "CHDIR_IN=src", "ADDDIR=src", "PACK=a.vka"}, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.label);
        ScratchDir scratch;
        MakeSources(scratch);
        const Ended packed = RunJob(scratch.path(), road.job);
        ASSERT_EQ(packed.Describe(), "exit 0") << packed.output;
        if (road.compressed) {
            ASSERT_EQ(RunShell(scratch.path(), "bzip2 -dc a.vka > plain.vka").Describe(), "exit 0");
        } else {
            fs::copy_file(scratch.Path("a.vka"), scratch.Path("plain.vka"));
        }
        // Each record carries the checksum of its file, then last in its
        // name the checksum of the record itself.
        const auto archive = archive_layout::ParseArchive(ReadBytes(scratch.Path("plain.vka")));
        ASSERT_EQ(archive.records.size(), Files().size());
        std::size_t large = 0;
        for (std::size_t at = 0; at < archive.records.size(); ++at) {
            const auto& record = archive.records[at];
            const std::string word = "xxh3=" + Hex(XXH3_64bits(record.data.data(), record.data.size()));
            const std::string ending = word + checksum_words::RecordWordFor(
                                                  record.name.substr(0, record.name.size() - 23),
                                                  record.data);
            EXPECT_EQ(record.name.substr(record.name.size() - ending.size()), ending) << record.name;
            if (record.data.size() == 300000) large = at;
        }
        EXPECT_EQ(RunProgram({"--test", "-v", "a.vka"}, scratch.path()).output,
                  "ok: 3 files, 300005 bytes\n");
        const Ended unpacked = RunProgram({"-C", "out", "a.vka"}, scratch.path());
        EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output;
        for (const auto& [name, content] : Files()) {
            EXPECT_TRUE(ReadBytes(scratch.Path("out/" + name)) == content) << name;
        }

        // One byte of the large file's data flipped, the archive otherwise
        // sound (compressed again whole, so that bzip2 finds nothing).
        std::string bytes = ReadBytes(scratch.Path("plain.vka"));
        const std::size_t flipped = archive.spans[large].data_offset + 150000;
        bytes[flipped] = static_cast<char>(bytes[flipped] ^ 0x20);
        WriteBytes(scratch.Path("plain.vka"), bytes);
        if (road.compressed) {
            ASSERT_EQ(RunShell(scratch.path(), "bzip2 -c plain.vka > a.vka").Describe(), "exit 0");
        } else {
            fs::copy_file(scratch.Path("plain.vka"), scratch.Path("a.vka"),
                          fs::copy_options::overwrite_existing);
        }
        const Ended tested = RunProgram({"--test", "a.vka"}, scratch.path());
        EXPECT_EQ(tested.Describe(), "exit 2");
        EXPECT_EQ(tested.output, "");
        EXPECT_EQ(tested.errors,
                  "varkel: large: damaged: its data does not match the checksum stored with it\n");
        fs::remove_all(scratch.Path("out"));
        const Ended damaged = RunProgram({"-C", "out", "a.vka"}, scratch.path());
        EXPECT_EQ(damaged.Describe(), "exit 2");
        EXPECT_NE(damaged.errors.find("varkel: large: damaged: "), std::string::npos)
            << damaged.errors;
        // What was read is kept: the error line says it is not what was packed.
        EXPECT_EQ(ReadBytes(scratch.Path("out/large")).size(), 300000u);
        EXPECT_EQ(ReadBytes(scratch.Path("out/small")), "hello");
    }
}

TEST(Checksums, ThroughAPipeAndOnlyOnRequest) {
    ScratchDir scratch;
    MakeSources(scratch);
    // A stream cannot go back to the name once the data is out: the large
    // file's checksum is taken before it is sent.
    const Ended tested = RunShell(scratch.path(), "@V@ -c --checksum - src 2>/dev/null | @V@ --test -v -");
    EXPECT_EQ(tested.Describe(), "exit 0") << tested.errors;
    EXPECT_EQ(tested.output, "ok: 4 files, 300005 bytes\n");
    const Ended unpacked = RunShell(scratch.path(), "@V@ -c --checksum - src 2>/dev/null | @V@ -C out - >/dev/null");
    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.errors;
    EXPECT_TRUE(ReadBytes(scratch.Path("out/src/large")) == Files().back().second);
    const std::string count_words = " 2>/dev/null | { grep -ao 'xxh3=[0-9a-f]*' || true; } | wc -l";
    EXPECT_EQ(RunShell(scratch.path(), "@V@ -c --checksum - src" + count_words).output, "3\n");
    // Every record carries its own, the folder's too.
    const std::string count_record_words =
        " 2>/dev/null | { grep -ao 'xxh3r=[0-9a-f]*' || true; } | wc -l";
    EXPECT_EQ(RunShell(scratch.path(), "@V@ -c --checksum - src" + count_record_words).output, "4\n");
    // Off by default: no record carries either word.
    EXPECT_EQ(RunShell(scratch.path(), "@V@ -c - src" + count_words).output, "0\n");
    EXPECT_EQ(RunShell(scratch.path(), "@V@ -c - src" + count_record_words).output, "0\n");
}

}  // namespace

namespace {

// The byte flipped in each part of a record that it has, by name.
std::vector<std::pair<std::string, std::uint64_t>> PartsOf(const archive_layout::RecordSpan& span) {
    const std::string& name = span.name;
    const std::uint64_t field = span.offset + archive_layout::kEntryHeaderSize;
    std::vector<std::pair<std::string, std::uint64_t>> parts = {
        {"header: data size", span.offset},
        {"header: name length", span.offset + 4},
        {"program name", field},
        {"exact name", field + name.find('\0') + 1},
        {"attributes", field + name.find("mode=") + 5},
        {"record checksum digits", field + name.size() - 1},
    };
    if (const std::size_t word = name.find("xxh3="); word != std::string::npos) {
        parts.push_back({"data checksum digits", field + word + 5});
    }
    if (span.data_size > 0) {
        parts.push_back({"data", span.data_offset + static_cast<std::uint64_t>(span.data_size) - 1});
    }
    return parts;
}

}  // namespace

// A byte flipped anywhere in any record (header, either name, attributes,
// either checksum, data) is damage to --test and to the unpack alike, in a
// tree of every kind a normal user can make.
TEST(Checksums, AByteChangedAnywhereInARecordIsDamage) {
    ScratchDir scratch;
    const Ended made = RunShell(scratch.path(),
                                "mkdir -p src/d && printf abcdef > src/a.bin && : > src/e && "
                                "ln -s a.bin src/l && mkfifo src/p && ln src/a.bin src/d/h && "
                                "@V@ -c --checksum x.vka src");
    ASSERT_EQ(made.Describe(), "exit 0") << made.errors;
    const std::string sound = ReadBytes(scratch.Path("x.vka"));
    EXPECT_EQ(RunProgram({"--test", "x.vka"}, scratch.path()).Describe(), "exit 0");
    EXPECT_EQ(RunProgram({"-C", "out", "x.vka"}, scratch.path()).Describe(), "exit 0");
    EXPECT_EQ(ReadBytes(scratch.Path("out/src/d/h")), "abcdef");
    const auto archive = archive_layout::ParseArchive(sound);
    ASSERT_EQ(archive.spans.size(), 7u);
    for (const auto& span : archive.spans) {
        for (const auto& [part, at] : PartsOf(span)) {
            SCOPED_TRACE(span.name.substr(0, span.name.find('\0')) + ", " + part);
            std::string flipped = sound;
            flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
            WriteBytes(scratch.Path("y.vka"), flipped);
            fs::remove_all(scratch.Path("out"));
            for (const std::vector<std::string>& reader :
                 {std::vector<std::string>{"--test", "y.vka"},
                  std::vector<std::string>{"-C", "out", "y.vka"}}) {
                const Ended read = RunProgram(reader, scratch.path());
                EXPECT_EQ(read.Describe(), "exit 2") << reader[0];
                // A header read otherwise can also leave the archive cut short.
                if (part.rfind("header", 0) != 0) {
                    EXPECT_NE(read.errors.find("damaged"), std::string::npos) << read.errors;
                } else {
                    EXPECT_NE(read.errors, "");
                }
            }
        }
    }
}

// Archives whose records carry no record checksum (written before it was
// stored) verify by their data's checksums as before; words a reader does
// not know are passed over. Once a record has carried one, a record without
// it is damage.
TEST(Checksums, ArchivesWithDataChecksumsOnlyVerifyAsBefore) {
    using archive_layout::ArchiveHeader;
    using archive_layout::Record;
    using archive_layout::WithAttributes;
    const std::string hello = WithAttributes("a", "a", "mode=644 later=1 " + checksum_words::DataWord("hello"));
    const std::string empty = WithAttributes("b", "b", checksum_words::DataWord(""));
    const std::string with_record = hello + checksum_words::RecordWordFor(hello, "hello");
    struct Case {
        const char* label;
        std::string archive;
        std::string errors;  // of --test; empty: the archive is sound
    };
    const std::vector<Case> cases = {
        {"data checksums only", ArchiveHeader(2) + Record(hello, "hello") + Record(empty, ""), ""},
        {"data checksums only, data changed",
         ArchiveHeader(2) + Record(hello, "hellO") + Record(empty, ""),
         "varkel: a: damaged: its data does not match the checksum stored with it\n"},
        {"a record without a record checksum after one with it",
         ArchiveHeader(2) + Record(with_record, "hello") + Record(empty, ""),
         "varkel: x.vka: byte " + std::to_string(12 + 8 + with_record.size() + 5) +
             ": `b' is damaged: it carries no record checksum, though records before it in the "
             "archive do\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        WriteBytes(scratch.Path("x.vka"), row.archive);
        const Ended tested = RunProgram({"--test", "x.vka"}, scratch.path());
        EXPECT_EQ(tested.Describe(), row.errors.empty() ? "exit 0" : "exit 2");
        EXPECT_EQ(tested.errors, row.errors);
        const Ended unpacked = RunProgram({"-C", "out", "x.vka"}, scratch.path());
        EXPECT_EQ(unpacked.Describe(), row.errors.empty() ? "exit 0" : "exit 2") << unpacked.errors;
        EXPECT_EQ(ReadBytes(scratch.Path("out/a")).size(), 5u);
    }
}
