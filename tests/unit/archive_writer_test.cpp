// The archive writer against real files: its transcript and progress dots,
// entries that are left out, sources that fail while read, and archives that
// cannot be created or written. Sources that change size under the writer
// are one table in the fault suite (reliability/faults_test.cpp).
#include "archive/writer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "compress/bzip2_bridge.h"
#include "host/path.h"
#include "interp/pipelines.h"
#include "../support/archive_test_support.h"
#include "../support/checksum_words.h"
#include "../support/pack_watcher.h"
#include "../support/temporary_archives.h"

namespace {

using archive_testing::ArchiveTest;
using archive_testing::ParseArchive;
using archive_testing::RunWithFileSizeLimit;
using archive_testing::StoredRecord;
using testing_support::OpenFilesIn;
using testing_support::CaptureStdout;
using testing_support::StderrCapture;
using testing_support::PatternBytes;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

class ArchiveWriterTest : public ArchiveTest {
protected:
    // What a test does while the fixture's pack runs.
    testing_support::PackWatcher watcher;
    std::string ArchivePath() const { return DIR_OUT + "backup.dat"; }
    std::string Opening(int listed) const {
        return "packing 2 " + ArchivePath() + "\nPacking " + std::to_string(listed) +
               " files in backup.dat\n";
    }
    std::string Pack() {
        return CaptureStdout([this] { testing_support::PackWatched("backup.dat", watcher); });
    }
    // The same, with what was said on standard error meanwhile.
    std::string Pack(std::string& said) {
        StderrCapture error;
        std::string output = Pack();
        said = error.Text();
        return output;
    }
    std::vector<StoredRecord> Records() const {
        return ParseArchive(ArchiveBytes("backup.dat")).records;
    }
};

TEST_F(ArchiveWriterTest, PrintsADotEveryRefreshDrawEntriesAndFlushesIt) {
    struct Case {
        std::int32_t refresh_draw;
        int entries;
        std::string dots;
        std::int32_t dot_draw_after;
    };
    const std::vector<Case> cases = {
        {0, 3, "...", 0},
        {2, 5, "..", 1},
        {10, 3, "", 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("refresh_draw " + std::to_string(row.refresh_draw));
        actions_size = actions_point = dot_draw = 0;
        refresh_draw = row.refresh_draw;
        for (int i = 0; i < row.entries; ++i) {
            AddSource("f" + std::to_string(i), std::string(i, 'x'), "f" + std::to_string(i));
        }
        // A dot is flushed as soon as it is printed: nothing waits in the
        // buffer when the next entry is measured.
        std::vector<std::size_t> pending;
        watcher.before_copying = [&](const std::string&) { pending.push_back(__fpending(stdout)); };

        EXPECT_EQ(Pack(), Opening(row.entries) + row.dots + "\n");
        EXPECT_EQ(dot_draw, row.dot_draw_after);
        EXPECT_EQ(actions_point, actions_size);
        EXPECT_EQ(Records().size(), static_cast<std::size_t>(row.entries));
        if (row.refresh_draw == 0) {
            EXPECT_EQ(pending, std::vector<std::size_t>(row.entries, 0));
        }
    }
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(ArchiveWriterTest, LeftOutEntryDoesNotDisturbItsNeighbours) {
    struct Case {
        const char* label;
        std::function<std::string()> listed_source;  // program form
        std::string message_head;
        Outcome outcome;
        std::string reason = "";  // standard error after the name, when the system gave one
    };
    const std::string self_message = "\n Error : Cannot Include In Output File the Output File :P ";
    const std::string open_message = "\n Error : Cannot Open File ";
    std::filesystem::current_path(scratch.path());
    const std::vector<Case> cases = {
        {"missing file", [&] { return scratch.ProgramPath("src/missing"); }, open_message,
         Outcome::Failed, ": cannot open: openat: No such file or directory\n"},
        {"directory", [&] { return scratch.ProgramPath("src"); }, open_message, Outcome::Failed},
        {"archive through a symbolic link",
         [&] {
             std::filesystem::create_symlink(Out("backup.dat"), scratch.Path("link"));
             return scratch.ProgramPath("link");
         },
         self_message, Outcome::Clean},
        {"archive by a relative path", [] { return std::string("out\\.\\backup.dat"); },
         self_message, Outcome::Clean},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ResetJob();
        refresh_draw = 100;
        WriteBytes(Out("backup.dat"), "an older archive");
        AddSource("before", "first file", "before.txt");
        const std::string source = row.listed_source();
        AddListed(source, "middle.txt");
        AddSource("after", PatternBytes(70000), "after.bin");

        std::string said;
        EXPECT_EQ(Pack(said), Opening(3) + row.message_head + source + "! \n\n");
        // Standard error names the source as a Linux user types it.
        EXPECT_EQ(said, row.reason.empty() ? "" : "varkel: " + host::ToHostPath(source) + row.reason);
        const auto archive = ParseArchive(ArchiveBytes("backup.dat"));
        EXPECT_EQ(archive.file_count, 3);
        EXPECT_EQ(archive.records, (std::vector<StoredRecord>{{"before.txt", "first file"},
                                                              {"after.bin", PatternBytes(70000)}}));
        EXPECT_TRUE(archive.well_formed);
        EXPECT_EQ(RunOutcome(), row.outcome);
    }
}

TEST_F(ArchiveWriterTest, SourcesAreOpenedByTheirExactNameAndShownInProgramForm) {
    // "a\\b" is a file of its own beside the directory "a" holding "b".
    std::filesystem::create_directories(scratch.Path("src/a"));
    WriteBytes(scratch.Path("src/a/b"), "inner");
    WriteBytes(scratch.Path("src/a\\b"), "outer");
    refresh_draw = 100;
    const std::string exact_name = std::string("a\\b") + '\0' + "a\\b";
    system_add_file(scratch.Path("src/a/b"), "a\\b", 5);
    system_add_file(scratch.Path("src/a\\b"), exact_name, 5);
    system_add_file(scratch.Path("src/c\\d"), "c\\d", 0);  // missing

    std::string said;
    EXPECT_EQ(Pack(said), Opening(3) + "\n Error : Cannot Open File " +
                              scratch.ProgramPath("src/c/d") + "! \n\n");
    EXPECT_EQ(said, "varkel: " + scratch.Path("src/c\\d") +
                        ": cannot open: openat: No such file or directory\n");
    EXPECT_EQ(Records(),
              (std::vector<StoredRecord>{{"a\\b", "inner"}, {exact_name, "outer"}}));
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveWriterTest, FileNamedLikeTheArchiveInAnotherLetterCaseIsPacked) {
    refresh_draw = 100;
    WriteBytes(Out("notes.dat"), "an older archive");
    WriteBytes(Out("Notes.dat"), "another file");
    AddListed(DIR_OUT + "Notes.dat", "Notes.dat");
    AddListed(DIR_OUT + "notes.dat", "notes.dat");

    EXPECT_EQ(CaptureStdout([] { pack2files("notes.dat"); }),
              "packing 2 " + DIR_OUT + "notes.dat\nPacking 2 files in notes.dat\n" +
                  "\n Error : Cannot Include In Output File the Output File :P " + DIR_OUT +
                  "notes.dat! \n\n");
    EXPECT_EQ(ParseArchive(ArchiveBytes("notes.dat")).records,
              (std::vector<StoredRecord>{{"Notes.dat", "another file"}}));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(ArchiveWriterTest, ArchiveInTheMakingIsRecognisedUnderAnotherName) {
    refresh_draw = 100;
    const std::string alias = Out("alias");
    // Once the temporary archive exists, named or not, give it a second name,
    // which the list names among the sources.
    watcher.archive_created = [&] {
        for (const std::string& open : OpenFilesIn(getpid(), scratch.Path("out"), "backup.dat")) {
            ASSERT_EQ(linkat(AT_FDCWD, open.c_str(), AT_FDCWD, alias.c_str(), AT_SYMLINK_FOLLOW), 0);
        }
    };
    AddSource("first", "1", "first");
    AddListed(scratch.ProgramPath("out/alias"), "alias");
    AddSource("third", "3", "third");

    EXPECT_EQ(Pack(), Opening(3) + "\n Error : Cannot Include In Output File the Output File :P " +
                          scratch.ProgramPath("out/alias") + "! \n\n");
    EXPECT_EQ(Records(), (std::vector<StoredRecord>{{"first", "1"}, {"third", "3"}}));
    EXPECT_EQ(NamesIn(scratch.Path("out")), (std::vector<std::string>{"alias", "backup.dat"}));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

// A pack works from its request alone: job settings that say otherwise
// (another output folder, compression with no tool, checksums, another pace
// of dots) change nothing, and the pack changes no job setting; what the job
// must learn comes back in the result.
TEST_F(ArchiveWriterTest, APackReadsItsRequestAndHandsBackWhatTheJobMustLearn) {
    for (int i = 0; i < 4; ++i) AddSource("f" + std::to_string(i), "data", "f" + std::to_string(i));
    PackRequest request;
    request.dot_every = 2;
    request.dots_so_far = 1;
    request.entries = &Action_Mem;
    request.end = 4;
    const std::string archive_path = scratch.ProgramPath("out/made.dat");
    request.archive = JobPath{archive_path, archive_path};
    request.name = "made.dat";
    DIR_OUT = scratch.ProgramPath("missing") + "\\";
    compression = true;
    INIT_DIR = scratch.ProgramPath("no-tool-here") + "\\";
    store_checksums = true;
    refresh_draw = 0;
    dot_draw = 7;

    PackResult result;
    const std::string output = CaptureStdout([&] { result = PackArchive(request); });

    // Dots after the first and the third entry; one entry counted after.
    EXPECT_EQ(output, "Packing archive to file made.dat\nNO OVERWRITE \npacking 2 " + archive_path +
                          "\nPacking 4 files in made.dat\n..\n");
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.consumed, 4u);
    EXPECT_EQ(result.dots_so_far, 1);
    EXPECT_EQ(ParseArchive(ReadBytes(Out("made.dat"))).records,
              (std::vector<StoredRecord>{{"f0", "data"}, {"f1", "data"}, {"f2", "data"}, {"f3", "data"}}));
    EXPECT_EQ(actions_point, 0);
    EXPECT_EQ(dot_draw, 7);
    EXPECT_EQ(refresh_draw, 0);
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

// A failure one run recorded reaches no later pack once the run is put
// back to its start.
TEST_F(ArchiveWriterTest, APackAfterAResetStartsClean) {
    refresh_draw = 100;
    report::Record(report::Kind::CannotOpenFile);

    ResetRunContext();
    AddSource("first", "1", "first");
    (void)Pack();

    EXPECT_EQ(RunOutcome(), Outcome::Clean);
    EXPECT_EQ(Records(), (std::vector<StoredRecord>{{"first", "1"}}));
}

// An archive made private stays private while its replacement is written,
// not only once it takes the name.
TEST_F(ArchiveWriterTest, ArchiveInTheMakingHasTheModeOfTheArchiveItReplaces) {
    refresh_draw = 100;
    WriteBytes(Out("backup.dat"), "old");
    std::filesystem::permissions(Out("backup.dat"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
    std::vector<unsigned> modes_while_packing;
    watcher.before_copying = [&](const std::string&) {
        for (const std::string& open : OpenFilesIn(getpid(), scratch.Path("out"), "backup.dat.tmp")) {
            modes_while_packing.push_back(
                static_cast<unsigned>(std::filesystem::status(open).permissions()));
        }
    };
    AddSource("first", "1", "first");
    AddSource("second", "2", "second");

    (void)Pack();

    EXPECT_EQ(modes_while_packing, (std::vector<unsigned>{0600, 0600}));
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(Out("backup.dat")).permissions()), 0600u);
    EXPECT_EQ(Records(), (std::vector<StoredRecord>{{"first", "1"}, {"second", "2"}}));
}

// THREADS=1: the writer reads each source itself after telling the observer
// it is about to be copied, so that a test can change the source in that
// moment; on the workers a small source is read before.
void ReadSourcesOnTheWriter() { job_threads = 1; }

// Puts `replacement` in the place of each descriptor of this process open
// on the file `host_path`, and closes it.
void ReplaceDescriptorsOf(const std::string& host_path, int replacement) {
    ASSERT_GE(replacement, 0);
    const std::filesystem::path file = std::filesystem::canonical(host_path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const int number = std::stoi(entry.path().filename().string());
        if (number == replacement || std::filesystem::read_symlink(entry.path(), error) != file) continue;
        ASSERT_GE(dup3(replacement, number, O_CLOEXEC), 0);
    }
    close(replacement);
}

// Makes every later read of an open file fail: each descriptor of this
// process open on it is replaced by one open for writing only.
void BreakReadsOf(const std::string& host_path) {
    ReplaceDescriptorsOf(host_path, open(host_path.c_str(), O_WRONLY | O_CLOEXEC));
}

// Makes the reads of an open file fail once `good` bytes are read: each
// descriptor of this process open on it is replaced by one on this
// process's memory, at `good` bytes of a mapping after which nothing is
// mapped, where a read fails (EIO).
void BreakReadsAfter(const std::string& host_path, std::size_t good) {
    const std::size_t gap = std::size_t{1} << 20;
    void* mapped = mmap(nullptr, good + gap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* start = static_cast<char*>(mapped);
    std::memset(start, 'm', good);
    ASSERT_EQ(munmap(start + good, gap), 0);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(lseek(memory, reinterpret_cast<off_t>(start), SEEK_SET), reinterpret_cast<off_t>(start));
    ReplaceDescriptorsOf(host_path, memory);
}

TEST_F(ArchiveWriterTest, SourceThatFailsWhileReadLeavesNothingBehind) {
    struct Case {
        const char* label;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"small record, gathered in the buffer", 100},
        {"large record, partly in the file already", 200000},  // copied by the kernel
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ResetJob();
        ReadSourcesOnTheWriter();
        refresh_draw = 0;  // a dot for every entry, the failing one too
        AddSource("before", PatternBytes(70000), "before.bin");
        AddSource("failing", PatternBytes(row.size), "failing.bin");
        AddSource("after", "after", "after.txt");
        watcher.before_copying = [&](const std::string& source) {
            if (source == scratch.Path("src/failing")) BreakReadsOf(scratch.Path("src/failing"));
        };

        std::string said;
        EXPECT_EQ(Pack(said), Opening(3) + "..\n Error : Cannot Read File " +
                                  scratch.ProgramPath("src/failing") + "! \n.\n");
        EXPECT_EQ(said, "varkel: " + scratch.Path("src/failing") +
                            ": cannot read: read: Bad file descriptor\n");
        const auto archive = ParseArchive(ArchiveBytes("backup.dat"));
        EXPECT_EQ(archive.records, (std::vector<StoredRecord>{{"before.bin", PatternBytes(70000)},
                                                              {"after.txt", "after"}}));
        EXPECT_TRUE(archive.well_formed);
        EXPECT_EQ(RunOutcome(), Outcome::Failed);
    }
}

// In a stream nothing can be cut back: a source that fails once part of its
// record is out keeps its record, filled up to its size with zero bytes, so
// that the archive stays readable; one whose record is still in the buffer
// is taken out, as in a file.
TEST_F(ArchiveWriterTest, ASourceThatFailsInAStreamIsFilledUpWithZeros) {
    struct Case {
        const char* label;
        std::size_t size;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"small record, still in the buffer: taken out", 100, false},
        {"large record, partly out already: filled with zeros", 200000, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ResetJob();
        ReadSourcesOnTheWriter();
        AddSource("before", PatternBytes(70000), "before.bin");
        AddSource("failing", PatternBytes(row.size), "failing.bin");
        AddSource("after", "after", "after.txt");
        watcher.before_copying = [&](const std::string& source) {
            if (source == scratch.Path("src/failing")) BreakReadsOf(scratch.Path("src/failing"));
        };
        const std::string streamed = scratch.Path("streamed");
        auto file = host::File::CreateForWriting(streamed);
        ASSERT_TRUE(file.ok());
        StderrCapture error;
        (void)CaptureStdout([&] {
            EXPECT_TRUE(PackToOutput(watcher.Request("-"), std::move(file.value())).complete);
        });

        std::vector<StoredRecord> expected{{"before.bin", PatternBytes(70000)}};
        if (row.kept) expected.push_back({"failing.bin", std::string(row.size, '\0')});
        expected.push_back({"after.txt", "after"});
        const auto archive = ParseArchive(ReadBytes(streamed));
        EXPECT_TRUE(archive.well_formed);
        EXPECT_EQ(archive.records, expected);
        const std::string failing = scratch.Path("src/failing");
        EXPECT_EQ(error.Text(),
                  (row.kept ? "varkel: " + failing +
                                  ": incomplete in -: the rest of it is zero bytes\n"
                            : std::string()) +
                      "varkel: " + failing + ": cannot read: read: Bad file descriptor\n");
        EXPECT_EQ(RunOutcome(), Outcome::Failed);
    }
}

// With checksums, whatever a failing source leaves (nothing, in a file or
// in the buffer; zeros, once part of it is out in a stream) and every
// record around it carry the checksums of the bytes stored.
TEST_F(ArchiveWriterTest, WithChecksumsEveryRecordLeftMatchesItsWords) {
    for (const bool streamed : {false, true})
    for (const std::size_t size : {std::size_t{100}, std::size_t{200000}}) {
        SCOPED_TRACE(std::to_string(size) + (streamed ? " bytes, streamed" : " bytes"));
        ResetJob();
        ReadSourcesOnTheWriter();
        store_checksums = true;
        AddSource("before", PatternBytes(70000), "before.bin");
        AddSource("failing", PatternBytes(size), "failing.bin");
        AddSource("after", "after", "after.txt");
        watcher.before_copying = [&](const std::string& source) {
            if (source == scratch.Path("src/failing")) BreakReadsOf(scratch.Path("src/failing"));
        };
        std::string bytes;
        if (streamed) {
            auto file = host::File::CreateForWriting(scratch.Path("streamed"));
            ASSERT_TRUE(file.ok());
            StderrCapture error;
            (void)CaptureStdout(
                [&] { (void)PackToOutput(watcher.Request("-"), std::move(file.value())); });
            bytes = ReadBytes(scratch.Path("streamed"));
        } else {
            std::string said;
            (void)Pack(said);
            bytes = ArchiveBytes("backup.dat");
        }
        const auto archive = ParseArchive(bytes);
        EXPECT_TRUE(archive.well_formed);
        ASSERT_GE(archive.records.size(), 2u);
        for (const StoredRecord& record : archive.records) {
            EXPECT_TRUE(checksum_words::RecordWordMatches(record.name, record.data)) << record.name;
        }
        EXPECT_EQ(RunOutcome(), Outcome::Failed);
    }
}

// A compressed pack into a file streams into the compressor as it is
// written, each entry held back until it is settled (in memory, beyond
// 8 MiB in the temporary file): the compressor receives exactly the plain
// archive's bytes, a source that fails half-way and the checksums written
// in afterwards included.
TEST_F(ArchiveWriterTest, ACompressedPackHoldsThePlainArchiveByteForByte) {
    const std::size_t past_memory = std::size_t{9} << 20;  // more than is held in memory
    struct Case {
        const char* label;
        std::size_t size;  // of the source in the middle
        std::function<void(const std::string& host_path)> break_source;  // none: it reads well
        bool checksums;
    };
    const std::vector<Case> cases = {
        {"files that read well", 200000, nullptr, false},
        {"files that read well, with checksums", 200000, nullptr, true},
        {"a file past the memory that reads well, with checksums", past_memory, nullptr, true},
        {"a small file that cannot be read: cut back out of the buffer", 100, BreakReadsOf, false},
        {"a large file that cannot be read: cut back out of what is held", 200000, BreakReadsOf, true},
        {"a file that fails past the memory: cut back out of the temporary file", past_memory + 4096,
         [past_memory](const std::string& path) { BreakReadsAfter(path, past_memory); }, false},
        {"the same with checksums", past_memory + 4096,
         [past_memory](const std::string& path) { BreakReadsAfter(path, past_memory); }, true},
    };
    // The compression tool the build made.
    const std::string tool = CompressionToolIn(host::FromHostPath(VARKEL_BINARY_DIR) + "\\");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        std::string plain;
        for (const bool compressed : {false, true}) {
            ResetJob();
            ReadSourcesOnTheWriter();
            store_checksums = row.checksums;
            AddSource("before", PatternBytes(70000), "before.bin");
            AddSource("middle", PatternBytes(row.size), "middle.bin");
            AddSource("after", "after", "after.txt");
            watcher.before_copying = [&](const std::string& source) {
                if (source == scratch.Path("src/middle") && row.break_source) {
                    row.break_source(scratch.Path("src/middle"));
                }
            };
            PackRequest request = watcher.Request("backup.dat");
            if (compressed) {
                request.compression.kind = Compressor::Bzip2;
                request.compression.bzip2_tool = tool;
            }
            StderrCapture error;
            (void)CaptureStdout([&] { (void)PackArchive(request); });
            if (!compressed) {
                plain = ArchiveBytes("backup.dat");
                continue;
            }
            const std::string unpacked = scratch.Path("decompressed");
            ASSERT_EQ(std::system(("bzip2 -dc '" + Out("backup.dat") + "' > '" + unpacked + "'").c_str()), 0);
            EXPECT_TRUE(ReadBytes(unpacked) == plain) << "the compressed archive holds other bytes";
            EXPECT_EQ(RunOutcome(), row.break_source ? Outcome::Failed : Outcome::Clean);
        }
        EXPECT_EQ(ParseArchive(plain).records.size(), row.break_source ? 2u : 3u);
    }
}

TEST_F(ArchiveWriterTest, StoredNamesFollowTheRuleTheReaderKeeps) {
    using archive_format::WithExactName;
    const std::string too_long(archive_format::kMaxNameLength + 1, 'n');
    struct Case {
        std::string listed;
        std::string message;  // printed for the entry
        std::string stored;   // empty: the entry is left out
        Outcome outcome;
    };
    const auto error = [&](const std::string& what) {
        return "\n Error : " + what + " " + scratch.ProgramPath("src/middle") + "! \n";
    };
    // A listed name is stored as it is, never cut: one that no unpack could
    // make a file of is refused.
    const std::vector<Case> cases = {
        {"docs\\r.txt", "", "docs\\r.txt", Outcome::Clean},
        {WithExactName("C:\\x", "C:/x"), "", WithExactName("C:\\x", "C:/x"), Outcome::Clean},
        {WithExactName("..\\a", "..\\a"), "", WithExactName("..\\a", "..\\a"), Outcome::Clean},
        {"..\\docs\\r.txt", error("Empty Name For Archive"), "", Outcome::Failed},
        {"x\\..", error("Empty Name For Archive"), "", Outcome::Failed},
        {"sub\\", error("Empty Name For Archive"), "", Outcome::Failed},
        {WithExactName("x", "a/."), error("Empty Name For Archive"), "", Outcome::Failed},
        {too_long, error("Name Too Long For Archive"), "", Outcome::Failed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("listed `" + row.listed.substr(0, 40) + "`");
        ResetJob();
        refresh_draw = 100;
        AddSource("first", "1", "first");
        AddSource("middle", "2", row.listed);
        AddSource("last", "3", "last");

        EXPECT_EQ(Pack(), Opening(3) + row.message + "\n");
        std::vector<StoredRecord> expected = {{"first", "1"}, {"last", "3"}};
        if (!row.stored.empty()) expected.insert(expected.begin() + 1, {row.stored, "2"});
        EXPECT_EQ(Records(), expected);
        EXPECT_EQ(RunOutcome(), row.outcome);
    }
}

TEST_F(ArchiveWriterTest, FileOfTwoGibibytesIsStoredInTwoPieces) {
    refresh_draw = 100;
    const std::string huge = scratch.Path("src/huge");
    WriteBytes(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 31), 0);  // sparse: takes no room
    AddListed(scratch.ProgramPath("src/huge"), "huge");
    AddSource("small", "small", "small");

    EXPECT_EQ(Pack(), Opening(2) + "\n");
    const auto archive = archive_layout::ParseArchiveFile(Out("backup.dat"));
    EXPECT_TRUE(archive.well_formed);
    EXPECT_EQ(archive.file_count, 2);  // files, not records
    std::vector<std::pair<std::string, std::int64_t>> records;
    for (const auto& span : archive.spans) records.emplace_back(span.name, span.data_size);
    EXPECT_EQ(records, (std::vector<std::pair<std::string, std::int64_t>>{
                           {"huge", 0x7FFFFFFF},
                           {std::string("huge.part2\0huge.part2\0piece=2", 29), 1},
                           {"small", 5}}));
    EXPECT_EQ(RunOutcome(), Outcome::Clean);
}

TEST_F(ArchiveWriterTest, ArchiveThatCannotBeCreatedReadsNoSource) {
    DIR_OUT = scratch.ProgramPath("missing") + "\\";
    AddSource("one", "1", "one");
    AddSource("two", "2", "two");
    bool source_read = false;
    watcher.before_copying = [&](const std::string&) { source_read = true; };

    const std::string archive_path = DIR_OUT + "backup.dat";
    std::string said;
    EXPECT_EQ(Pack(said), "packing 2 " + archive_path + "\n\n Error : Cannot Create Archive " +
                              archive_path + "! \n");
    EXPECT_EQ(said, "varkel: " + host::ToHostPath(archive_path) +
                        ": cannot create archive: openat: No such file or directory\n");
    EXPECT_FALSE(source_read);
    EXPECT_EQ(actions_point, 2);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("missing")));
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

TEST_F(ArchiveWriterTest, FullDiskLeavesNothingUnderTheArchiveName) {
    refresh_draw = 100;
    AddSource("big", PatternBytes(300000), "big");
    AddSource("small", "small", "small");
    const std::string output_path = scratch.Path("output.txt");

    const int outcome = RunWithFileSizeLimit(100000, output_path, [] { pack2files("backup.dat"); });

    EXPECT_EQ(outcome, static_cast<int>(Outcome::Failed));
    const std::string output = ReadBytes(output_path);
    const std::string error_line = "\n Error : Cannot Write Archive " + ArchivePath() + "! \n";
    ASSERT_TRUE(output.starts_with(Opening(2) + error_line)) << output;
    // The system's reason follows on standard error, and nothing after it.
    const std::string reason = output.substr(Opening(2).size() + error_line.size());
    // The kernel copy cannot tell which side failed; the retry tells it was the archive.
    EXPECT_EQ(reason, "varkel: " + host::ToHostPath(ArchivePath()) +
                          ": cannot write archive: write: File too large\n");
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << reason;
    EXPECT_TRUE(NamesIn(scratch.Path("out")).empty());
}

TEST_F(ArchiveWriterTest, ArchiveNameHeldByADirectoryIsLeftAlone) {
    std::filesystem::create_directory(Out("backup.dat"));
    AddSource("one", "1", "one");
    refresh_draw = 100;

    std::string said;
    EXPECT_EQ(Pack(said), "packing 2 " + ArchivePath() + "\n\n Error : Cannot Create Archive " +
                              ArchivePath() + "! \n");
    EXPECT_EQ(said, "varkel: " + host::ToHostPath(ArchivePath()) +
                        ": cannot create archive: not a regular file\n");
    EXPECT_EQ(actions_point, actions_size);
    EXPECT_EQ(NamesIn(scratch.Path("out")), std::vector<std::string>{"backup.dat"});
    EXPECT_TRUE(std::filesystem::is_empty(Out("backup.dat")));
    EXPECT_EQ(RunOutcome(), Outcome::Failed);
}

}  // namespace

namespace {

TEST_F(ArchiveWriterTest, TheChecksumDescribesTheBytesStoredEvenWhenTheSourceChanges) {
    struct Case {
        const char* label;
        std::size_t measured;  // the size when the writer looked
        std::size_t packed;    // the size when it copied
    };
    const std::vector<Case> cases = {
        {"unchanged, small", 100, 100},   {"shrank, small", 100, 40},
        {"grew, small", 100, 200},        {"unchanged, large", 200000, 200000},
        {"shrank, large", 200000, 70000}, {"grew, large", 200000, 300000},
    };
    // Into a file, and into a stream (here a file written as a stream is:
    // what has gone out is never gone back to).
    for (const bool streamed : {false, true})
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.label) + (streamed ? ", streamed" : ""));
        ResetJob();
        ReadSourcesOnTheWriter();
        refresh_draw = 100;
        store_checksums = true;
        AddSource("file", PatternBytes(row.measured), "file");
        watcher.before_copying = [&](const std::string&) {
            WriteBytes(scratch.Path("src/file"), std::string(row.packed, 'z'));
        };
        if (streamed) {
            auto stream = host::File::CreateForWriting(scratch.ProgramPath("out/backup.dat"));
            ASSERT_TRUE(stream.ok());
            (void)CaptureStdout(
                [&] { (void)PackToOutput(watcher.Request("backup.dat"), std::move(stream.value())); });
        } else {
            (void)Pack();
        }
        const std::vector<StoredRecord> records = Records();
        ASSERT_EQ(records.size(), 1u);
        // The record holds the measured size: cut, or padded with zeros.
        ASSERT_EQ(records[0].data.size(), row.measured);
        // The data's word, then the record's, last: both of the bytes stored.
        const std::string& name = records[0].name;
        const std::size_t word = name.rfind("xxh3=");
        ASSERT_NE(word, std::string::npos) << name;
        EXPECT_EQ(name.substr(word, 5 + checksum_words::kDigits),
                  checksum_words::DataWord(records[0].data));
        EXPECT_EQ(name.size(), word + 5 + 2 * checksum_words::kDigits + 7) << name;
        EXPECT_TRUE(checksum_words::RecordWordMatches(name, records[0].data)) << name;
        EXPECT_EQ(RunOutcome(), row.measured == row.packed ? Outcome::Clean : Outcome::FileChanged);
    }
}

}  // namespace
