#include "interp/directory_listing.h"

#include <algorithm>

#include "io/helper_thread.h"

namespace {

// Directories with this many entries or more are looked at by two threads.
constexpr std::size_t kSplitListingMinimum = 64;

// Looks at the entries `names` of an open directory, in their order. A look
// at an entry is one system call, whose cost is mostly entering and leaving
// the kernel: a large directory is looked at in two halves at once, the
// second on a helper thread, or by this one alone when no thread can be had.
std::vector<host::DirEntry> DescribeEntries(const host::DirectoryReader& directory,
                                            std::vector<std::string>& names) {
    std::vector<host::DirEntry> entries(names.size());
    const auto describe = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) entries[i] = directory.Describe(std::move(names[i]));
    };
    const std::size_t count = names.size();
    std::size_t half = count;
    HelperThread helper;
    if (count >= kSplitListingMinimum && helper.Start([&] { describe(count / 2, count); })) {
        half = count / 2;
    }
    describe(0, half);
    helper.Join();
    return entries;
}

}  // namespace

host::Result<DirectoryListing> DirectoryListing::Open(const std::string& host_directory) {
    auto directory = host::DirectoryReader::Open(host_directory);
    if (!directory) return directory.error();
    auto names = directory.value().ReadNames();
    if (!names) return names.error();
    std::sort(names.value().begin(), names.value().end());
    return DirectoryListing(DescribeEntries(directory.value(), names.value()));
}
