/*
 * Tests CopyFileData and WriteLeavingHoles on real files, a pipe and a process with a file size
 * limit. A copy moves up to the asked number of bytes from the source's read position to the
 * target's write position. It returns the count actually moved, or a CopyFailure naming the
 * failing side (Source or Target) with the error's text. One CopyBuffers in the fixture serves
 * every copy of a test, across all its rows. The holes tests read back, with SEEK_DATA and
 * SEEK_HOLE, which 4096-byte blocks were really written.
 */
#include "io/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"

namespace {

using testing_support::PatternBytes;
using testing_support::ProgramForm;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// What a copy that should have succeeded said instead.
std::string Told(const CopyResult& copied) {
    // Empty on success, so that streaming it into an assertion adds nothing when the copy worked.
    return copied ? std::string() : copied.failure().error.Text();
}

class FileCopyTest : public ::testing::Test {
protected:
    // Opens by the program-form path inside the scratch directory.
    host::File OpenToRead(const std::string& name) {
        return Opened(host::File::OpenForReading(scratch.ProgramPath(name)), name);
    }
    host::File Create(const std::string& name) {
        return Opened(host::File::CreateForWriting(scratch.ProgramPath(name)), name);
    }
    // The file opened, or a file not open (and a failure) when it was not.
    static host::File Opened(host::Result<host::File> file, const std::string& name) {
        // A failed open is a non-fatal failure, so the test goes on and fails at its next check
        // instead of stopping here.
        EXPECT_TRUE(file.ok()) << name;
        // A default File stands for one that is not open.
        return file ? std::move(file.value()) : host::File();
    }

    ScratchDir scratch;
    // Shared by every copy in a test, so rows also check that leftover buffer contents do no harm.
    CopyBuffers buffers;
};

TEST_F(FileCopyTest, APipeIsCopiedThroughTheBuffer) {
    // The kernel will not copy from a pipe directly, so this takes the
    // buffered road, over several 64 KiB rounds, and stops at the pipe's end.
    const std::string bytes = PatternBytes(200000);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Raises the pipe to at least 256 KiB so that the single 200000-byte write completes with no
    // reader yet; with Linux's default 64 KiB the write would block.
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 262144), 262144);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end gives the copy an end of data after 200000 bytes, so it returns 200000
    // though 300000 were asked.
    close(ends[1]);
    auto in = host::File::OpenForReading(ProgramForm("/dev/fd/" + std::to_string(ends[0])));
    // The /dev/fd open gave the File its own descriptor, so the original can be closed here.
    close(ends[0]);
    ASSERT_TRUE(in.ok()) << in.error().Text();
    host::File out = Create("copy");
    auto copied = CopyFileData(in.value(), out, 300000, buffers);
    ASSERT_TRUE(copied.ok()) << Told(copied);
    EXPECT_EQ(copied.value(), 200000);
    ASSERT_TRUE(out.Close().ok());
    EXPECT_TRUE(ReadBytes(scratch.Path("copy")) == bytes);
}

// Each row reopens the source, skips, then asks: when the source is short the count is clipped to
// what remains, e.g. skip 250000 of 300000, ask 100000, copy 50000.
TEST_F(FileCopyTest, SkipThenCopyMovesTheBytesFromTheReadPosition) {
    const std::string bytes = PatternBytes(300000);
    WriteBytes(scratch.Path("source"), bytes);
    struct Row {
        const char* what;
        std::int64_t skip;
        std::int64_t ask;
        std::int64_t copied;
    };
    const std::vector<Row> rows = {
        {"all of it", 0, 300000, 300000},
        {"more than a buffer from the middle", 1000, 140000, 140000},
        {"fewer when the source is short", 250000, 100000, 50000},
        {"nothing at the end", 300000, 10, 0},
        {"nothing asked", 5, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host::File in = OpenToRead("source");
        host::File out = Create("copy");
        ASSERT_TRUE(in.Skip(row.skip).ok());
        auto copied = CopyFileData(in, out, row.ask, buffers);
        ASSERT_TRUE(copied.ok()) << Told(copied);
        EXPECT_EQ(copied.value(), row.copied);
        ASSERT_TRUE(out.Close().ok());
        // The copy must hold exactly bytes[skip, skip + copied).
        EXPECT_TRUE(ReadBytes(scratch.Path("copy")) ==
                    bytes.substr(static_cast<std::size_t>(row.skip), static_cast<std::size_t>(row.copied)));
    }
}

// The copy starts at the target's current position, after "head:", and leaves it after the
// payload, so ":tail" follows directly.
TEST_F(FileCopyTest, CopyAppendsAfterWhatWasWritten) {
    WriteBytes(scratch.Path("source"), "payload");
    host::File in = OpenToRead("source");
    host::File out = Create("archive");
    ASSERT_TRUE(out.WriteAll("head:", 5).ok());
    auto copied = CopyFileData(in, out, 7, buffers);
    ASSERT_TRUE(copied.ok());
    ASSERT_TRUE(out.WriteAll(":tail", 5).ok());
    ASSERT_TRUE(out.Close().ok());
    EXPECT_EQ(ReadBytes(scratch.Path("archive")), "head:payload:tail");
}

// Each row sets up one failing side; the copy asks 100000 bytes and must report that side and the
// system call's error text.
TEST_F(FileCopyTest, FailedCopyNamesTheSideThatFailed) {
    WriteBytes(scratch.Path("source"), PatternBytes(200000));
    WriteBytes(scratch.Path("target"), "");
    struct Row {
        const char* what;
        std::function<host::File()> source;
        std::function<host::File()> target;
        CopySide side;
        std::string told;  // what a person reads of it
    };
    const std::vector<Row> rows = {
        // A file of the kernel whose reading fails at its start.
        {"source fails to read", [] { return std::move(host::File::OpenForReading("\\proc\\self\\mem").value()); },
         [&] { return Create("copy"); }, CopySide::Source, "read: Input/output error"},
        // The kernel copy refuses a source open for writing only, and so
        // does the buffer copy: its read is what fails.
        {"source not open for reading", [&] { return Create("write-only"); },
         [&] { return Create("copy"); }, CopySide::Source, "read: Bad file descriptor"},
        {"target not open for writing", [&] { return OpenToRead("source"); },
         [&] { return OpenToRead("target"); }, CopySide::Target, "write: Bad file descriptor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host::File source = row.source();
        host::File target = row.target();
        // The source row with a write-only file fails on reading, not on a check done before the
        // copy.
        auto copied = CopyFileData(source, target, 100000, buffers);
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.failure().side, row.side);
        EXPECT_EQ(copied.failure().error.Text(), row.told);
    }
}

// The 48 MiB row fills the first half and cuts the second short. In the 100 MiB row the first half
// alone, 50 MiB, runs past the 40 MiB source, so the second half gets nothing. 33 MiB + 7 cannot
// split into equal halves. Each count must still be exact.
TEST_F(FileCopyTest, LargeCopiesGoInTwoHalvesAndLeaveBothPositionsAfterThem) {
    // 16 MiB and more are copied as two halves at once; the target's
    // position lies off a page boundary, as a record's data does.
    constexpr std::int64_t kMiB = 1 << 20;
    const std::string bytes = PatternBytes(40 * kMiB);
    WriteBytes(scratch.Path("source"), bytes);
    struct Row {
        const char* what;
        std::int64_t ask;
        std::int64_t copied;
    };
    const std::vector<Row> rows = {
        {"all of it", 40 * kMiB, 40 * kMiB},
        {"the second half ends early", 48 * kMiB, 40 * kMiB},
        {"the first half ends early", 100 * kMiB, 40 * kMiB},
        {"a part, odd in length", 33 * kMiB + 7, 33 * kMiB + 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host::File in = OpenToRead("source");
        host::File out = Create("copy");
        ASSERT_TRUE(out.WriteAll("head:", 5).ok());
        auto copied = CopyFileData(in, out, row.ask, buffers);
        ASSERT_TRUE(copied.ok()) << Told(copied);
        EXPECT_EQ(copied.value(), row.copied);
        // Both files go on from where the copy ended.
        char next = 0;
        // A one-byte read shows where the source position stands: the byte right after the copied
        // ones, or end of file (0 bytes) when all 40 MiB were copied.
        auto read = in.Read(&next, 1);
        ASSERT_TRUE(read.ok());
        const auto end = static_cast<std::size_t>(row.copied);
        EXPECT_EQ(read.value(), end < bytes.size() ? 1u : 0u);
        if (end < bytes.size()) {
            EXPECT_EQ(next, bytes[end]);
        }
        // ":tail" lands right after the copied bytes only if the target position was moved past
        // both halves.
        ASSERT_TRUE(out.WriteAll(":tail", 5).ok());
        ASSERT_TRUE(out.Close().ok());
        EXPECT_TRUE(ReadBytes(scratch.Path("copy")) == "head:" + bytes.substr(0, end) + ":tail");
    }
}

TEST_F(FileCopyTest, ALargeCopyThatCannotBeWrittenWholeFailsOnTheWriteSide) {
    // The target may not grow past 24 MiB: the second half of a 40 MiB copy
    // fails (EFBIG, as on a full disk), and the copy fails with it.
    constexpr std::int64_t kMiB = 1 << 20;
    WriteBytes(scratch.Path("source"), PatternBytes(40 * kMiB));
    const std::string target = scratch.ProgramPath("copy");
    const std::string source = scratch.ProgramPath("source");
    // Flushed before fork so buffered output is not written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = fork();
    // The limit and the ignored signal stay in the child. Ignoring SIGXFSZ makes the write that
    // crosses 24 MiB fail with EFBIG instead of killing the process. _exit returns a code without
    // running the test framework's exit work in the child.
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{24 * kMiB, 24 * kMiB};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto in = host::File::OpenForReading(source);
        auto out = host::File::CreateForWriting(target);
        // The one byte written first puts the target off a page boundary. The halves then take 1
        // to 20 MiB + 1 and 20 MiB + 1 to 40 MiB + 1, so only the second half crosses the 24 MiB
        // limit.
        if (!in || !out || !out.value().WriteAll("x", 1)) _exit(10);
        auto copied = CopyFileData(in.value(), out.value(), 40 * kMiB, buffers);
        if (copied) _exit(11);
        const CopyFailure& failure = copied.failure();
        _exit(failure.side == CopySide::Target && failure.error.Text() == "write: File too large" ? 0
                                                                                               : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no files, 11: the copy succeeded, 12: another error";
}

}  // namespace

namespace {

// The extents of data of a file, as "start-end" in blocks of 4096 bytes.
std::string DataBlocks(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    std::string extents;
    off_t at = 0;
    for (;;) {
        // SEEK_DATA finds the next data at or after `at` and fails once no data remains, which
        // ends the loop. SEEK_HOLE finds where that run of data ends, and the end is rounded up to
        // whole blocks.
        const off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        extents += (extents.empty() ? "" : " ") + std::to_string(data / 4096) + "-" +
                   std::to_string((hole + 4095) / 4096);
        at = hole;
    }
    close(fd);
    return extents;
}

// WriteLeavingHoles skips only whole blocks of zeros that sit on block boundaries. At offset 2048
// the zero block spans two blocks and is written, giving "0-3". One nonzero byte at 4096 keeps
// only block 1, giving "1-2". A block size of 0 writes everything.
TEST_F(FileCopyTest, WholeBlocksOfZerosAreLeftAsHoles) {
    struct Case {
        const char* label;
        std::int64_t offset;     // where the bytes go
        std::string bytes;
        std::int64_t block_size;
        std::string data_blocks;  // what the file keeps as data
    };
    const std::string zeros(4096, '\0');
    const std::string ones(4096, '\1');
    const std::vector<Case> cases = {
        {"data, a block of zeros, data", 0, ones + zeros + ones, 4096, "0-1 2-3"},
        {"zeros only", 0, zeros + zeros, 4096, ""},
        {"a zero block cut by the offset is written", 2048, zeros + ones, 4096, "0-3"},
        {"a single nonzero byte keeps its block", 0, zeros + std::string(1, '\1') + zeros.substr(1),
         4096, "1-2"},
        {"no block size: everything is written", 0, zeros + ones, 0, "0-2"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        host::File out = Create("holes");
        ASSERT_TRUE(WriteLeavingHoles(out, row.bytes.data(), row.bytes.size(), row.offset,
                                      row.block_size)
                        .ok());
        // Zeros left as holes at the end are never written, so without this "zeros only" would end
        // at length 0; Truncate gives the file its full length.
        ASSERT_TRUE(out.Truncate(row.offset + static_cast<std::int64_t>(row.bytes.size())).ok());
        ASSERT_TRUE(out.Close().ok());
        const std::string content = ReadBytes(scratch.Path("holes"));
        // Holes must read back as zeros, including the 2048 bytes before the offset that were
        // never written.
        EXPECT_TRUE(content == std::string(static_cast<std::size_t>(row.offset), '\0') + row.bytes);
        EXPECT_EQ(DataBlocks(scratch.Path("holes")), row.data_blocks);
    }
}

}  // namespace
