#include "io/file_opener.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// Directories kept open at most; past this, all of them are closed.
constexpr std::size_t kMostDirectories = 256;
// Directories that stay open get descriptor numbers from here on.
constexpr int kFirstDirectoryFd = 256;
// Retired files are closed this many at a time, unless descriptors are
// scarce: then each at once, so that files waiting to be closed never use
// up what the run may open.
constexpr std::size_t kRetiredBatch = 64;
// Below this many descriptors allowed, descriptors are scarce.
constexpr std::uint64_t kPlentyOfDescriptors = 1024;

bool DescriptorsAreScarce() {
    const auto limit = host::DescriptorLimit();
    return !limit || limit.value() < kPlentyOfDescriptors;
}

}  // namespace

FileOpener::FileOpener() : scarce_(DescriptorsAreScarce()) {}

FileOpener::FileOpener(FileOpener&& other) noexcept
    : directories_(std::move(other.directories_)),
      seen_(std::move(other.seen_)),
      returns_(other.returns_),
      keep_directories_(other.keep_directories_),
      scarce_(other.scarce_),
      retired_(std::move(other.retired_)) {
    other.directories_.clear();
    other.seen_.clear();
    other.last_directory_ = nullptr;
    other.retired_.clear();
}

FileOpener& FileOpener::operator=(FileOpener&& other) noexcept {
    if (this != &other) {
        CloseRetired();
        CloseDirectories();
        directories_ = std::move(other.directories_);
        seen_ = std::move(other.seen_);
        returns_ = other.returns_;
        keep_directories_ = other.keep_directories_;
        scarce_ = other.scarce_;
        retired_ = std::move(other.retired_);
        other.directories_.clear();
        other.seen_.clear();
        other.last_directory_ = nullptr;
        other.retired_.clear();
    }
    return *this;
}

FileOpener::~FileOpener() { CloseAll(); }

void FileOpener::CloseAll() {
    CloseRetired();
    const std::lock_guard<std::mutex> held(lock_);
    CloseDirectories();
}

host::Result<host::OpenedFile> FileOpener::OpenForReading(const std::string& host_path) {
    const std::lock_guard<std::mutex> held(lock_);
    auto opened = Open(host_path);
    // Descriptors held by the opener must not make an open fail.
    if (!opened && opened.error().code == EMFILE) {
        CloseRetired();
        CloseDirectories();
        opened = Open(host_path);
    }
    return opened;
}

host::Result<host::OpenedFile> FileOpener::Open(const std::string& host_path) {
    const std::size_t slash = host_path.rfind('/');
    // A bare name, or a path that ends in a separator: nothing to keep.
    if (slash == std::string::npos || slash + 1 == host_path.size()) {
        return host::File::OpenAndLook(host::HostPath{host_path});
    }
    const host::Folder* directory = DirectoryOf(std::string_view(host_path.data(), slash + 1));
    // A directory that cannot be held open: the whole path gives the reason.
    if (directory == nullptr) return host::File::OpenAndLook(host::HostPath{host_path});
    return host::File::OpenAndLook(*directory, host::HostPath{host_path.substr(slash + 1)});
}

bool FileOpener::ShouldKeepDirectories(std::string_view directory) {
    // A list in directory order comes back to a directory seldom (to a
    // parent after a sub-directory); one sorted otherwise comes back all
    // the time, and then keeping the directories open pays.
    if (!seen_.emplace(directory, false).second) ++returns_;
    if (returns_ <= seen_.size()) return false;
    seen_.clear();
    return true;
}

const host::Folder* FileOpener::DirectoryOf(std::string_view directory) {
    if (last_directory_ != nullptr && last_directory_->first == directory) {
        return last_directory_->second.is_open() ? &last_directory_->second : nullptr;
    }
    if (!keep_directories_) {
        CloseDirectories();
        keep_directories_ = ShouldKeepDirectories(directory);
    }
    auto found = directories_.find(directory);
    if (found == directories_.end()) {
        if (directories_.size() >= kMostDirectories) CloseDirectories();
        std::string name(directory);
        auto opened = host::Folder::Open(host::HostPath{name});
        if (!opened && opened.error().code == EMFILE) return nullptr;  // worth another try later
        host::Folder folder = opened ? std::move(opened.value()) : host::Folder();
        if (folder.is_open() && keep_directories_) folder = MoveAboveFiles(std::move(folder));
        found = directories_.emplace(std::move(name), std::move(folder)).first;
    }
    last_directory_ = &*found;
    return found->second.is_open() ? &found->second : nullptr;
}

// Gives a directory that stays open a descriptor number above those of the
// files: the files then get consecutive numbers, and retired ones close in
// runs (see CloseRetired). Where the limit on descriptors is too low for
// that, the number stays as it is.
host::Folder FileOpener::MoveAboveFiles(host::Folder folder) {
    auto moved = folder.Duplicate(kFirstDirectoryFd);
    return moved ? std::move(moved.value()) : std::move(folder);
}

void FileOpener::CloseDirectories() {
    directories_.clear();
    last_directory_ = nullptr;
}

void FileOpener::Retire(host::File file) {
    if (!file.is_open()) return;
    const std::lock_guard<std::mutex> held(retired_lock_);
    retired_.push_back(file.ReleaseDescriptor());
    if (scarce_ || retired_.size() >= kRetiredBatch) CloseRetiredHeld();
}

void FileOpener::CloseRetired() {
    const std::lock_guard<std::mutex> held(retired_lock_);
    CloseRetiredHeld();
}

// Closes the retired descriptors, each run of consecutive numbers (the usual
// case: a descriptor is the lowest free number when it is opened) at once.
void FileOpener::CloseRetiredHeld() {
    std::sort(retired_.begin(), retired_.end());
    std::size_t first = 0;
    while (first < retired_.size()) {
        std::size_t last = first;
        while (last + 1 < retired_.size() && retired_[last + 1] == retired_[last] + 1) ++last;
        if (first == last || !host::CloseDescriptors(retired_[first], retired_[last])) {
            for (std::size_t i = first; i <= last; ++i) (void)host::CloseDescriptor(retired_[i]);
        }
        first = last + 1;
    }
    retired_.clear();
}
