/*
 * Tests ReadAheadFile by walking a file of pattern bytes with sequences of reads, skips and
 * copies, and comparing what came out with a model computed straight from the pattern. Walk drives
 * the real reader and a copy target, and Expected predicts the same string. Each scenario runs
 * once with a 65536-byte buffer and once with none, so both ways must serve the same bytes. A
 * second test checks that a copy into a descriptor opened only for reading fails and names the
 * target side.
 */
#include "io/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"

namespace {

using testing_support::PatternBytes;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// One step of a reader walking an archive: read, skip or copy `count` bytes.
struct Step {
    enum Kind { Read, Skip, Copy } kind;
    std::int64_t count;
};

// Walks `steps` over a file of `size` pattern bytes through a read-ahead of
// `buffer_size`; returns what the reads and copies delivered, in order,
// with every skipped byte as '-'.
std::string Walk(const ScratchDir& scratch, std::size_t size, std::size_t buffer_size,
                 const std::vector<Step>& steps) {
    WriteBytes(scratch.Path("source"), PatternBytes(size));
    auto opened = host::File::OpenForReading(scratch.ProgramPath("source"));
    auto out = host::File::CreateForWriting(scratch.ProgramPath("copy"));
    // The text returned here cannot equal the multi-megabyte expected string, so the comparison in
    // the test fails.
    if (!opened || !out) return "cannot open";
    ReadAheadFile file(opened.value(), buffer_size);
    std::string delivered;
    for (const Step& step : steps) {
        if (step.kind == Step::Read) {
            // A read delivers what is there at once: read on to the count,
            // as the record decoder does.
            std::string bytes(static_cast<std::size_t>(step.count), '\0');
            std::size_t done = 0;
            // Read may return fewer bytes than asked, so it is called until the count is met. A
            // return of 0 means end of file, which leaves a short result when a read runs past the
            // end.
            while (done < bytes.size()) {
                auto got = file.Read(bytes.data() + done, bytes.size() - done);
                if (!got) return got.error().Text();
                if (got.value() == 0) break;
                done += got.value();
            }
            delivered += bytes.substr(0, done);
        } else if (step.kind == Step::Skip) {
            if (!file.Skip(step.count)) return "skip failed";
            // Dashes are added for the full count even when the file ends inside the skip;
            // Expected does the same.
            delivered += std::string(static_cast<std::size_t>(step.count), '-');
        } else {
            // What is copied lands after what the copies before wrote.
            const std::string before = ReadBytes(scratch.Path("copy"));
            auto copied = file.CopyTo(out.value(), step.count);
            if (!copied) return copied.failure().error.Text();
            delivered += ReadBytes(scratch.Path("copy")).substr(before.size());
        }
    }
    return delivered;
}

// What Walk gives when every step reads the file as it is.
std::string Expected(std::size_t size, const std::vector<Step>& steps) {
    const std::string bytes = PatternBytes(size);
    std::string expected;
    std::size_t at = 0;
    for (const Step& step : steps) {
        // The count is clipped to the bytes left. min(at, size) keeps size - at from wrapping once
        // a skip has carried at past the end. Example: read 1, skip kSize + 10, giving at = kSize
        // + 11; then a read of 10 has 0 bytes left and adds "".
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(step.count),
                                                        bytes.size() - std::min(at, bytes.size()));
        if (step.kind == Step::Skip) {
            // A skip moves at by its full, unclipped count, so at may pass the end of the file.
            expected += std::string(static_cast<std::size_t>(step.count), '-');
            at += static_cast<std::size_t>(step.count);
            continue;
        }
        expected += bytes.substr(std::min(at, bytes.size()), count);
        at += count;
    }
    return expected;
}

TEST(ReadAheadFile, ReadsSkipsAndCopiesServeTheFileInOrder) {
    constexpr std::size_t kBuffer = 65536;
    // 3 << 20 is 3145728 bytes, larger than the buffer and than every copy in the table.
    constexpr std::size_t kSize = 3 << 20;
    struct Row {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"small reads across the buffer's end",
         {{Step::Read, 12}, {Step::Read, 65000}, {Step::Read, 1000}, {Step::Read, 10}}},
        {"a read as large as the buffer goes straight to the file",
         {{Step::Read, 5}, {Step::Read, 65531}, {Step::Read, 70000}, {Step::Read, 7}}},
        {"skips within and past what was read ahead",
         {{Step::Read, 8}, {Step::Skip, 100}, {Step::Read, 8}, {Step::Skip, 200000}, {Step::Read, 8}}},
        {"a small copy through the buffer, then a read",
         {{Step::Read, 8}, {Step::Copy, 70000}, {Step::Read, 16}}},
        {"a large copy: the buffer first, then the kernel",
         {{Step::Read, 100}, {Step::Copy, (2 << 20) + 3}, {Step::Read, 16}}},
        {"the file ends inside a copy",
         {{Step::Skip, kSize - 50}, {Step::Copy, 200}, {Step::Read, 10}}},
        {"the file ends inside a skip",
         {{Step::Read, 1}, {Step::Skip, kSize + 10}, {Step::Read, 10}}},
    };
    ScratchDir scratch;
    for (const Row& row : rows) {
        for (std::size_t buffer : {kBuffer, std::size_t{0}}) {
            SCOPED_TRACE(std::string(row.what) + (buffer == 0 ? ", no buffer" : ""));
            const std::string walked = Walk(scratch, kSize, buffer, row.steps);
            // The comparison is done with == so that a failure prints two sizes rather than two
            // strings of megabytes.
            EXPECT_TRUE(walked == Expected(kSize, row.steps))
                << walked.size() << " bytes, " << Expected(kSize, row.steps).size() << " expected";
        }
    }
}

TEST(ReadAheadFile, AFailedCopyNamesItsSide) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("source"), PatternBytes(200000));
    auto source = host::File::OpenForReading(scratch.ProgramPath("source"));
    // A second handle opened only for reading serves as the copy target, so every write to it must
    // fail with EBADF.
    auto read_only = host::File::OpenForReading(scratch.ProgramPath("source"));
    ASSERT_TRUE(source.ok() && read_only.ok());
    ReadAheadFile file(source.value(), 65536);
    char first = 0;
    // One byte is read first so the reader has started before the copies. The counts 100 and
    // 150000 lie below and above the 65536-byte buffer.
    ASSERT_TRUE(file.Read(&first, 1).ok());
    for (std::int64_t count : {100, 150000}) {
        SCOPED_TRACE(count);
        auto copied = file.CopyTo(read_only.value(), count);
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.failure().side, CopySide::Target);
        EXPECT_EQ(copied.failure().error.Text(), "write: Bad file descriptor");
    }
}

}  // namespace
