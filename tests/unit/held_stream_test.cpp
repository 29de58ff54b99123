// The held stream against a real pipe and a real nameless file: what the
// pipe's reader sees while bytes are held back and at the end, with the
// held bytes in memory and past a tiny memory limit in the file.
#include "io/held_stream.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/folder.h"
#include "host/signals.h"
#include "../support/scratch_dir.h"

namespace {

using testing_support::PatternBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// A held stream into a pipe whose reader is this test: it reads what is
// there without waiting, so it sees exactly what was sent so far.
class HeldStreamTest : public ::testing::Test {
public:  // the rows of a table reach the source and the buffers too
    HeldStream Make(std::size_t memory_limit) {
        host::Result<host::Pipe> pipe = host::MakePipe(std::size_t{1} << 20);
        EXPECT_TRUE(pipe.ok());
        host::Result<host::Folder> folder = host::Folder::Open(host::HostPath{scratch.path()});
        EXPECT_TRUE(folder.ok());
        host::Result<host::File> overflow = folder.value().CreateNameless(0600);
        EXPECT_TRUE(overflow.ok()) << "no nameless files in the scratch folder";
        reader_ = pipe.value().read_end.ReleaseDescriptor();
        return HeldStream(std::move(pipe.value().write_end), std::move(overflow.value()),
                          memory_limit);
    }
    void TearDown() override {
        if (reader_ >= 0) close(reader_);
    }
    // What the pipe holds now, taken out of it.
    std::string Sent() {
        int waiting = 0;
        EXPECT_EQ(ioctl(reader_, FIONREAD, &waiting), 0);
        std::string bytes(static_cast<std::size_t>(waiting), '\0');
        EXPECT_EQ(read(reader_, bytes.data(), bytes.size()), waiting);
        return bytes;
    }
    host::File Source(const std::string& bytes) {
        WriteBytes(scratch.Path("source"), bytes);
        host::Result<host::File> file = host::File::OpenForReading(scratch.ProgramPath("source"));
        EXPECT_TRUE(file.ok());
        return std::move(file.value());
    }
    static void Write(HeldStream& stream, const std::string& bytes) {
        ASSERT_TRUE(stream.Write(bytes.data(), bytes.size()).ok());
    }

    ScratchDir scratch;
    CopyBuffers buffers;
    int reader_ = -1;
};

// Each row runs twice: with room in memory, and with a memory limit of
// four bytes, so that everything held beyond that goes to the file.
TEST_F(HeldStreamTest, OnlySettledBytesReachThePipeAndTheyArriveAsLastWritten) {
    struct Case {
        const char* label;
        std::function<void(HeldStream&, HeldStreamTest&)> steps;
        std::string sent_before_end;  // what the pipe holds before Finish
        std::string sent_at_end;      // what Finish adds
    };
    const std::vector<Case> cases = {
        {"settled bytes go with the next write, the rest waits",
         [](HeldStream& s, HeldStreamTest&) {
             Write(s, "header");
             s.Settle(6);
             Write(s, "entry1");
             s.Settle(12);
             Write(s, "entry2-not-settled");
         },
         "headerentry1", "entry2-not-settled"},
        {"an entry cut back out is never sent, and what follows takes its place",
         [](HeldStream& s, HeldStreamTest&) {
             Write(s, "head");
             s.Settle(4);
             Write(s, "failed-entry");
             ASSERT_TRUE(s.Truncate(4).ok());
             Write(s, "next");
         },
         "head", "next"},
        {"held bytes written over and read back before they are settled",
         [](HeldStream& s, HeldStreamTest&) {
             Write(s, "ab");
             s.Settle(2);
             Write(s, "digits:0000;data");
             ASSERT_TRUE(s.WriteAt("1f2e", 4, 9).ok());
             std::string back(16, '\0');
             std::size_t got = 0;
             while (got < back.size()) {
                 auto read = s.ReadAt(back.data() + got, back.size() - got, 2 + static_cast<std::int64_t>(got));
                 ASSERT_TRUE(read.ok());
                 ASSERT_GT(read.value(), 0u);
                 got += read.value();
             }
             EXPECT_EQ(back, "digits:1f2e;data");
         },
         "ab", "digits:1f2e;data"},
        {"a copy from a source is held as written bytes are, and cut back the same",
         [](HeldStream& s, HeldStreamTest& test) {
             Write(s, "h");
             s.Settle(1);
             host::File source = test.Source(PatternBytes(3000));
             CopyResult copied = s.CopyFrom(source, 3000, test.buffers);
             ASSERT_TRUE(copied.ok());
             EXPECT_EQ(copied.value(), 3000);
             ASSERT_TRUE(s.Truncate(1001).ok());
             s.Settle(1001);
             Write(s, "tail");
         },
         "h" + PatternBytes(3000).substr(0, 1000), "tail"},
        {"a copy from a source that ends early holds what there was",
         [](HeldStream& s, HeldStreamTest& test) {
             host::File source = test.Source("short");
             CopyResult copied = s.CopyFrom(source, 100, test.buffers);
             ASSERT_TRUE(copied.ok());
             EXPECT_EQ(copied.value(), 5);
             EXPECT_EQ(s.size(), 5);
         },
         "", "short"},
    };
    for (const std::size_t limit : {std::size_t{1} << 20, std::size_t{4}}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(row.label) + (limit == 4 ? ", held in the file" : ", held in memory"));
            HeldStream stream = Make(limit);
            row.steps(stream, *this);
            EXPECT_EQ(Sent(), row.sent_before_end);
            ASSERT_TRUE(stream.Finish().ok());
            EXPECT_EQ(Sent(), row.sent_at_end);
            EXPECT_FALSE(stream.cut_short());
        }
    }
}

TEST_F(HeldStreamTest, SentBytesCanNoLongerBeChanged) {
    HeldStream stream = Make(4);
    Write(stream, "sent");
    stream.Settle(4);
    Write(stream, "held");
    EXPECT_EQ(stream.sent(), 4);
    EXPECT_FALSE(stream.WriteAt("x", 1, 3).ok());
    char byte = 0;
    EXPECT_FALSE(stream.ReadAt(&byte, 1, 0).ok());
    EXPECT_FALSE(stream.Truncate(3).ok());
    ASSERT_TRUE(stream.Truncate(4).ok());
    ASSERT_TRUE(stream.Finish().ok());
    EXPECT_EQ(Sent(), "sent");
}

// A reader that leaves early is no failure of the writer: what follows is
// dropped, and cut_short says so for the caller to judge.
TEST_F(HeldStreamTest, AReaderThatLeavesEarlyCutsTheStreamShort) {
    host::IgnoreWriteSignals();  // as the program does: a write to the pipe fails with EPIPE
    HeldStream stream = Make(4);
    close(reader_);
    reader_ = -1;
    Write(stream, "first");
    stream.Settle(5);
    Write(stream, "second");
    EXPECT_TRUE(stream.cut_short());
    EXPECT_TRUE(stream.Finish().ok());
    EXPECT_EQ(stream.size(), 11);
}

}  // namespace
