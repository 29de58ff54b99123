// POSIX implementation of the host layer's open files (see file.h).
#include "host/file.h"

#include <sys/resource.h>
#include <sys/xattr.h>

#include <utility>

#include "host/folder.h"
#include "host/posix_internal.h"

namespace host {

using posix::DescriptorPath;
using posix::FileInfoOf;
using posix::LastError;
using posix::OpenAnyLength;
using posix::RetryOnInterrupt;
using posix::TimesOf;

// Takes the other object's descriptor and leaves it at -1, so the moved-from File's destructor
// closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the descriptor and then store the same, now
    // closed, number back.
    if (this != &other) {
        // Any descriptor held before is closed first, since nothing else would close it once
        // replaced.
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// A failure to close is dropped here; a caller that must know of it calls Close() first.
File::~File() {
    if (fd_ >= 0) close(fd_);
}

// The program-form path is turned into host form, and a relative one is resolved against the
// current directory (AT_FDCWD).
Result<OpenedFile> File::OpenAndLook(const std::string& path) {
    return OpenAndLookAt(AT_FDCWD, ToHostPath(path).c_str());
}

Result<OpenedFile> File::OpenAndLook(const HostPath& path) {
    return OpenAndLookAt(AT_FDCWD, path.text.c_str());
}

// Reads the folder's private descriptor (File is Folder's friend), so `path` is resolved relative
// to that folder wherever it has moved.
Result<OpenedFile> File::OpenAndLook(const Folder& directory, const HostPath& path) {
    return OpenAndLookAt(directory.fd_, path.text.c_str());
}

namespace {

// Passes an opening error through unchanged; on success the File is moved out and the look is
// dropped.
Result<File> WithoutLook(Result<OpenedFile> opened) {
    if (!opened) return opened.error();
    return std::move(opened.value().file);
}

}  // namespace

Result<File> File::OpenForReading(const std::string& path) { return WithoutLook(OpenAndLook(path)); }

Result<File> File::OpenForReading(const HostPath& path) { return WithoutLook(OpenAndLook(path)); }

Result<File> File::OpenForReading(const Folder& directory, const HostPath& path) {
    return WithoutLook(OpenAndLook(directory, path));
}

// Returns -1 when nothing is open; afterwards is_open() is false and the destructor closes
// nothing.
int File::ReleaseDescriptor() { return std::exchange(fd_, -1); }

Result<OpenedFile> File::OpenAndLookAt(int directory_fd, const char* host_path) {
    // Opening a FIFO that nobody writes to would wait forever; open without
    // waiting, then read as usual (such a FIFO simply reads as empty).
    int fd = OpenAnyLength(directory_fd, host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Returns before the descriptor is wrapped, since there is nothing to close.
    if (fd < 0) return LastError("openat");
    // Wrapped at once, so every return below, failures included, closes the descriptor through the
    // File's destructor.
    File file(fd);
    // Most callers measure what they opened: look at it now, while the
    // descriptor is fresh, and hand the look over with the file.
    auto info = file.Info();
    // O_NONBLOCK changes nothing for a regular file; anything else gets
    // blocking reads back. It is the only status flag set above, so clearing
    // every status flag clears just that one.
    if (!info || info.value().kind != EntryKind::RegularFile) {
        // Also runs when the look failed: the kind is then unknown, so blocking reads are restored
        // before the error is returned.
        if (fcntl(fd, F_SETFL, 0) != 0) return LastError("fcntl");
    }
    // The descriptor is closed as `file` goes out of scope, so a failed look leaves nothing open.
    if (!info) return info.error();
    return OpenedFile{std::move(file), info.value()};
}

Result<File> File::CreateForWriting(const std::string& path) {
    int fd = RetryOnInterrupt([&] {
        return open(ToHostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    });
    if (fd < 0) return LastError("open");
    return File(fd);
}

// Both refusals carry errno 0 because fstat itself succeeded; a directory gets a message of its
// own.
Result<std::int64_t> File::Size() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    if (S_ISDIR(info.st_mode)) return Error{0, "fstat", "a directory, not a regular file"};
    // A FIFO, socket or device has no size to pack: its st_size means nothing.
    if (!S_ISREG(info.st_mode)) return Error{0, "fstat", "not a regular file"};
    return static_cast<std::int64_t>(info.st_size);
}

std::string File::PathForChildren() const {
    // Uses the process number rather than /proc/self, so a child started from here resolves the
    // path in this process's table, not its own. It reaches the file only while this object keeps
    // the descriptor open.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

Result<File> File::DuplicateOf(int fd) {
    // Numbers start at 3, so the copy never takes descriptor 0, 1 or 2 even when one of them is
    // closed; F_DUPFD_CLOEXEC keeps it from children.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return LastError("fcntl");
    return File(copy);
}

Result<File> File::StandardInput() { return DuplicateOf(STDIN_FILENO); }

Result<File> File::StandardOutput() { return DuplicateOf(STDOUT_FILENO); }

Result<std::size_t> File::CopyAhead(File& to, std::size_t count) const {
    // With flags 0 the call waits for data. Both descriptors must be pipes, and this pipe's
    // contents stay in place for its next reader.
    const ssize_t copied = RetryOnInterrupt([&] { return tee(fd_, to.fd_, count, 0); });
    if (copied < 0) return LastError("tee");
    return static_cast<std::size_t>(copied);
}

Result<File> File::Reopen() const {
    const std::string own = DescriptorPath(fd_);
    // Opening the path makes a new open file description, so its position starts at 0, independent
    // of this one's. It is read-only whatever mode this file was opened in.
    int fd = RetryOnInterrupt([&] { return open(own.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return LastError("open");
    return File(fd);
}

Status File::Rewind() {
    if (lseek(fd_, 0, SEEK_SET) < 0) return LastError("lseek");
    return {};
}

Result<FileIdentity> File::Identity() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return posix::IdentityOf(info);
}

Result<FileInfo> File::Info() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return FileInfoOf(info);
}

Result<std::size_t> File::Read(char* buffer, std::size_t capacity) {
    ssize_t count = RetryOnInterrupt([&] { return read(fd_, buffer, capacity); });
    if (count < 0) return LastError("read");
    return static_cast<std::size_t>(count);
}

// Stops early only at the end of the file. For example, with count 10, reads of 6 and then 0
// return 6. An error after some bytes returns the error and loses that count.
Result<std::size_t> File::ReadFull(char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        auto chunk = Read(buffer + done, count - done);
        if (!chunk) return chunk.error();
        if (chunk.value() == 0) break;
        done += chunk.value();
    }
    return done;
}

// A short count is no error; WriteAll loops for the rest.
Result<std::size_t> File::Write(const char* data, std::size_t count) {
    ssize_t written = RetryOnInterrupt([&] { return write(fd_, data, count); });
    if (written < 0) return LastError("write");
    return static_cast<std::size_t>(written);
}

// Each step advances by what write took: 10 bytes of which 4 are taken leave data + 4 and count 6
// for the next call.
Status File::WriteAll(const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t written = RetryOnInterrupt([&] { return write(fd_, data, count); });
        if (written < 0) return LastError("write");
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return {};
}

Result<std::size_t> File::ReadAt(char* buffer, std::size_t capacity, std::int64_t offset) {
    const ssize_t count =
        RetryOnInterrupt([&] { return pread(fd_, buffer, capacity, static_cast<off_t>(offset)); });
    if (count < 0) return LastError("pread");
    return static_cast<std::size_t>(count);
}

Result<std::size_t> File::WriteAt(const char* data, std::size_t count, std::int64_t offset) {
    const ssize_t written =
        RetryOnInterrupt([&] { return pwrite(fd_, data, count, static_cast<off_t>(offset)); });
    if (written < 0) return LastError("pwrite");
    return static_cast<std::size_t>(written);
}

Result<std::size_t> File::CopyInKernelFrom(File& source, std::size_t count) {
    const ssize_t moved = RetryOnInterrupt(
        [&] { return copy_file_range(source.fd_, nullptr, fd_, nullptr, count, 0); });
    if (moved < 0) return LastError("copy_file_range");
    return static_cast<std::size_t>(moved);
}

Status File::Skip(std::int64_t count) {
    // Relative to the current position; a pipe or socket cannot seek (ESPIPE).
    if (lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) return LastError("lseek");
    return {};
}

Result<std::int64_t> File::Position() const {
    const off_t position = lseek(fd_, 0, SEEK_CUR);
    if (position < 0) return LastError("lseek");
    return static_cast<std::int64_t>(position);
}

Result<bool> File::AppendsAtEnd() const {
    // F_GETFL returns the status flags of the open file description, shared by every duplicate of
    // this descriptor.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0) return LastError("fcntl");
    return (flags & O_APPEND) != 0;
}

Status File::Truncate(std::int64_t size) {
    if (RetryOnInterrupt([&] { return ftruncate(fd_, static_cast<off_t>(size)); }) != 0) {
        return LastError("ftruncate");
    }
    return {};
}

Status File::SetMode(std::uint32_t mode) {
    if (fchmod(fd_, static_cast<mode_t>(mode)) != 0) return LastError("fchmod");
    return {};
}

Result<std::vector<std::string>> File::AttributeNames() const {
    return posix::AttributeNamesBy("flistxattr", [&](char* list, std::size_t size) {
        return flistxattr(fd_, list, size);
    });
}

Result<std::string> File::AttributeValue(const std::string& name) const {
    return posix::AttributeValueBy("fgetxattr", [&](char* buffer, std::size_t size) {
        return fgetxattr(fd_, name.c_str(), buffer, size);
    });
}

Status File::SetAttribute(const std::string& name, std::string_view value) {
    if (fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) != 0) {
        return LastError("fsetxattr");
    }
    return {};
}

Status File::SetOwner(std::uint32_t owner, std::uint32_t group) {
    if (fchown(fd_, owner, group) != 0) return LastError("fchown");
    return {};
}

Status File::SetTimes(FileTime mtime) {
    struct timespec times[2];
    // TimesOf fills both entries, access and modification, from the one `mtime`.
    TimesOf(mtime, times);
    if (futimens(fd_, times) != 0) return LastError("futimens");
    return {};
}

Status File::SeekTo(std::int64_t offset) {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return LastError("lseek");
    return {};
}

Result<std::int64_t> File::NextData(std::int64_t offset) {
    // A successful call also moves the file position to `found`, as NextHole does.
    const off_t found = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (found < 0) return LastError("lseek");
    return static_cast<std::int64_t>(found);
}

Result<std::int64_t> File::NextHole(std::int64_t offset) {
    const off_t found = lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    if (found < 0) return LastError("lseek");
    return static_cast<std::int64_t>(found);
}

Result<std::int64_t> File::BlockSize() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return LastError("fstat");
    return static_cast<std::int64_t>(info.st_blksize);
}

Status File::Close() {
    // The descriptor is cleared before close, so even a failed close leaves nothing for the
    // destructor to close again; a second Close returns success.
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && close(fd) != 0) return LastError("close");
    return {};
}

Result<Pipe> MakePipe(std::size_t capacity) {
    int ends[2] = {-1, -1};
    // Both ends get O_CLOEXEC. ends[0] is the read end and ends[1] the write end.
    if (pipe2(ends, O_CLOEXEC) != 0) return LastError("pipe2");
    // The size applies to the whole pipe whichever end asks. The result is ignored, so a refused
    // or clipped size leaves the kernel's choice.
    if (capacity > 0) (void)fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(capacity));
    return Pipe{File(ends[0]), File(ends[1])};
}

// ---- Descriptors -----------------------------------------------------------

Status CloseDescriptors(int low, int high) {
    // Both bounds are cast to unsigned as close_range takes them.
    if (close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0) {
        return LastError("close_range");
    }
    return {};
}

Status CloseDescriptor(int fd) {
    if (close(fd) != 0) return LastError("close");
    return {};
}

Result<std::uint64_t> DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return LastError("getrlimit");
    // Returns the soft limit only; the hard limit, up to which it may be raised, is not reported.
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::size_t PageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf reports no positive size.
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace host
