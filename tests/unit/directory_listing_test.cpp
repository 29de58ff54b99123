#include "interp/directory_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"

namespace {

using testing_support::ScratchDir;
using testing_support::WriteBytes;

// Every entry as "name kind size", in the listing's order.
std::vector<std::string> Lines(const DirectoryListing& listing) {
    std::vector<std::string> lines;
    for (const host::DirEntry& entry : listing.entries()) {
        const char* kind = entry.kind == host::EntryKind::Directory     ? "directory"
                           : entry.kind == host::EntryKind::RegularFile ? "file"
                                                                        : "other";
        lines.push_back(entry.name + " " + kind + " " + std::to_string(entry.size));
    }
    return lines;
}

TEST(DirectoryListing, EveryEntryInByteOrderWithItsKindWhateverTheSize) {
    // Entries are made in descending order, so that the file system's own
    // order is no help; a third of them are directories, a third links to
    // the files. From 64 entries on, two threads look at them.
    for (const int count : {0, 5, 63, 64, 151}) {
        SCOPED_TRACE(count);
        ScratchDir scratch;
        std::vector<std::string> expected;
        for (int i = count - 1; i >= 0; --i) {
            const std::string name = "e" + std::to_string(1000 + i);
            switch (i % 3) {
                case 0: WriteBytes(scratch.Path(name), std::string(static_cast<std::size_t>(i), 'x'));
                        break;
                case 1: mkdir(scratch.Path(name).c_str(), 0755); break;
                default: symlink(("e" + std::to_string(1000 + i - 2)).c_str(), scratch.Path(name).c_str());
            }
        }
        for (int i = 0; i < count; ++i) {
            const std::string name = "e" + std::to_string(1000 + i);
            const int file = i % 3 == 1 ? -1 : i - i % 3;  // the file itself, or the one linked to
            expected.push_back(name + (file < 0 ? " directory 0" : " file " + std::to_string(file)));
        }
        auto listing = DirectoryListing::Open(scratch.path());
        ASSERT_TRUE(listing.ok()) << listing.error().Text();
        EXPECT_EQ(Lines(listing.value()), expected);
    }
}

TEST(DirectoryListing, ADirectoryThatCannotBeListedGivesTheReason) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("file"), "x");
    struct Row {
        std::string path;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {scratch.Path("missing"), "openat: No such file or directory"},
        {scratch.Path("file"), "openat: Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto listing = DirectoryListing::Open(row.path);
        ASSERT_FALSE(listing.ok());
        EXPECT_EQ(listing.error().Text(), row.reason);
    }
}

}  // namespace
