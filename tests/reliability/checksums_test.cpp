// Checksums on request: each file's XXH3-64 stored as xxh3=HEX, checked by
// --test and by unpacking, with and without attributes and compression, in
// an archive file and through a pipe. The checksums are compared with the
// library's own, computed here from the source files.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <string>
#include <vector>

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
        // Each record carries the checksum of its file, last in its name.
        const auto archive = archive_layout::ParseArchive(ReadBytes(scratch.Path("plain.vka")));
        ASSERT_EQ(archive.records.size(), Files().size());
        std::size_t large = 0;
        for (std::size_t at = 0; at < archive.records.size(); ++at) {
            const auto& record = archive.records[at];
            const std::string word = "xxh3=" + Hex(XXH3_64bits(record.data.data(), record.data.size()));
            EXPECT_EQ(record.name.substr(record.name.size() - word.size()), word) << record.name;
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
    // Off by default: no record carries the word.
    EXPECT_EQ(RunShell(scratch.path(), "@V@ -c - src" + count_words).output, "0\n");
}

}  // namespace
