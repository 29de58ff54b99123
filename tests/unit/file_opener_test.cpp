#include "io/file_opener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/files_ahead.h"
#include "../support/scratch_dir.h"

namespace {

using testing_support::ScopedCurrentDirectory;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// The descriptors this process holds open.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// What a file opened through the opener holds, or why it could not be opened.
// The content of the file opened, or why it was not; a look handed over
// that is not the file's own shows as a content of its own.
std::string ContentOrError(host::Result<host::OpenedFile>& opened) {
    if (!opened) return opened.error().Text();
    std::string content(64, '\0');
    auto read = opened.value().file.ReadFull(content.data(), content.size());
    content.resize(read ? read.value() : 0);
    const auto now = opened.value().file.Info();
    if (!now || now.value().identity != opened.value().info.identity ||
        opened.value().info.size != static_cast<std::int64_t>(content.size())) {
        return "a look that is not this file's";
    }
    return content;
}

// Runs `body` in a child process and returns its exit status (-1: it did
// not exit), so that limits set there stay there.
int InChild(const std::function<int()>& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(FileOpener, EveryOrderOfTheListGivesEachFileAndClosesEverything) {
    // 300 directories of 3 files each; the list visits them in directory
    // order, coming back to each again and again as a list sorted by size
    // does (more directories than stay open), or mixed with names that fail.
    constexpr int kDirectories = 300;
    ScratchDir scratch;
    for (int d = 0; d < kDirectories; ++d) {
        std::filesystem::create_directory(scratch.Path("d" + std::to_string(d)));
        for (int f = 0; f < 3; ++f) {
            WriteBytes(scratch.Path("d" + std::to_string(d) + "/f" + std::to_string(f)),
                       std::to_string(d) + "." + std::to_string(f));
        }
    }
    WriteBytes(scratch.Path("plain"), "plain");
    struct Entry {
        std::string path;
        std::string expected;
    };
    const auto file = [&](int d, int f) {
        return Entry{scratch.Path("d" + std::to_string(d) + "/f" + std::to_string(f)),
                     std::to_string(d) + "." + std::to_string(f)};
    };
    std::vector<Entry> directory_order;
    std::vector<Entry> coming_back;
    for (int d = 0; d < kDirectories; ++d) {
        for (int f = 0; f < 3; ++f) directory_order.push_back(file(d, f));
    }
    for (int f = 0; f < 3; ++f) {
        for (int d = 0; d < kDirectories; ++d) coming_back.push_back(file(d, f));
    }
    const std::vector<Entry> failing = {
        file(5, 0),
        {scratch.Path("d5/missing"), "openat: No such file or directory"},
        {scratch.Path("missing/f0"), "openat: No such file or directory"},
        {scratch.Path("plain/f0"), "openat: Not a directory"},
        file(5, 1),
        {scratch.Path("plain/"), "openat: Not a directory"},
        {"plain", "plain"},  // a bare name, from the current directory
        file(6, 2),
        {scratch.Path("missing/f1"), "openat: No such file or directory"},
    };
    struct Row {
        const char* what;
        std::vector<Entry> list;
    };
    const std::vector<Row> rows = {
        {"directory order", directory_order},
        {"coming back to directories", coming_back},
        {"names that fail among them", failing},
    };
    ScopedCurrentDirectory inside(scratch.path());
    const std::size_t before = OpenDescriptors();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            FileOpener opener;
            for (const Entry& entry : row.list) {
                auto opened = opener.OpenForReading(entry.path);
                ASSERT_EQ(ContentOrError(opened), entry.expected) << entry.path;
                if (opened) opener.Retire(std::move(opened.value().file));
            }
            opener.Retire(host::File());  // a file not open is no descriptor
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST(FileOpener, ItsOwnDescriptorsNeverMakeAnOpenFail) {
    // With few descriptors allowed, the directories kept open and the files
    // waiting to be closed take what is left; the opener lets them go.
    ScratchDir scratch;
    for (int d = 0; d < 40; ++d) {
        std::filesystem::create_directory(scratch.Path("d" + std::to_string(d)));
        WriteBytes(scratch.Path("d" + std::to_string(d) + "/f"), std::to_string(d));
    }
    const int status = InChild([&] {
        const rlimit limit{128, 128};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        FileOpener opener;
        for (int round = 0; round < 3; ++round) {
            for (int d = 0; d < 40; ++d) {
                auto opened = opener.OpenForReading(scratch.Path("d" + std::to_string(d) + "/f"));
                if (ContentOrError(opened) != std::to_string(d)) return 3;
                opener.Retire(std::move(opened.value().file));
            }
            // Fill what is left, but two, after the first round.
            while (round == 0 && dup(0) >= 0) {
            }
            if (round == 0) {
                close(127);
                close(126);
            }
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "2: no limit, 3: a file was not opened";
}

class FileOpenerLongPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int deepest = testing_support::MakeDirectoryChain(scratch.path(), kLevel, kDepth);
        testing_support::WriteBytesAt(deepest, "file", "deep");
        ASSERT_EQ(symlinkat(".", deepest, "link"), 0);
        close(deepest);
        ASSERT_GT(Deep().size(), static_cast<std::size_t>(PATH_MAX));
    }
    // Host path of the deepest directory, ending in '/'.
    std::string Deep() const { return scratch.Path(testing_support::ChainPath(kLevel, kDepth)); }

    static inline const std::string kLevel = std::string(200, 'd');
    static constexpr int kDepth = 30;  // 30 levels of 201 bytes: about 6000 bytes
    ScratchDir scratch;
};

TEST_F(FileOpenerLongPathTest, FilesAreReachedWhateverTheLengthAndNeverThroughALink) {
    FileOpener opener;
    ScopedCurrentDirectory inside(scratch.path());
    const std::string relative = testing_support::ChainPath(kLevel, kDepth) + "file";
    for (const std::string& path : {Deep() + "file", relative, Deep() + "file"}) {
        SCOPED_TRACE(path.substr(0, 40));
        auto opened = opener.OpenForReading(path);
        EXPECT_EQ(ContentOrError(opened), "deep");
    }
    // Through "link" (a link to its own directory) the file would be found
    // by a path short enough for one call; down here a link is refused.
    for (const std::string& path : {Deep() + "link/file", Deep() + "link/"}) {
        SCOPED_TRACE(path.substr(path.size() - 20));
        auto opened = opener.OpenForReading(path);
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().code == ELOOP || opened.error().code == ENOTDIR)
            << opened.error().Text();
    }
}

TEST(FilesAhead, FilesComeInListOrderEvenOutOfDescriptors) {
    // 200 files in 4 directories, every seventh missing; taken in order, each
    // must be its own file or fail as opening it fails.
    constexpr std::size_t kFiles = 200;
    ScratchDir scratch;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kFiles; ++i) {
        paths.push_back(scratch.Path("d" + std::to_string(i % 4) + "/f" + std::to_string(i)));
        std::filesystem::create_directories(scratch.Path("d" + std::to_string(i % 4)));
        if (i % 7 != 3) WriteBytes(paths.back(), "file " + std::to_string(i));
    }
    const auto take_all = [&](std::size_t stop_after) {
        FileOpener opener;
        FilesAhead ahead(opener, kFiles,
                               [&](std::size_t index, std::string& path) { path = paths[index]; });
        for (std::size_t i = 0; i < stop_after; ++i) {
            auto file = ahead.Take(paths[i]);
            if (i % 7 == 3) {
                if (file || file.error().code != ENOENT) return "file " + std::to_string(i) + " opened";
                continue;
            }
            const std::string content = ContentOrError(file);
            if (content != "file " + std::to_string(i)) return "file " + std::to_string(i) + " is " + content;
            opener.Retire(std::move(file.value().file));
        }
        return std::string("all in order");
    };
    const std::size_t before = OpenDescriptors();
    EXPECT_EQ(take_all(kFiles), "all in order");
    EXPECT_EQ(take_all(5), "all in order");  // going away early closes what waits open
    EXPECT_EQ(OpenDescriptors(), before);

    // Opened ahead with a few descriptors to spare, the thread runs out and
    // stops; the files from there on are opened as they are taken. Under
    // 1024 descriptors allowed, nothing is opened ahead.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_NOFILE, &limit);
        for (std::size_t open = OpenDescriptors(); open < 1024 - 6; ++open) {
            if (dup(0) < 0) _exit(2);
        }
        const std::string result = take_all(kFiles);
        std::fprintf(stderr, "%s\n", result.c_str());
        _exit(result == "all in order" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
