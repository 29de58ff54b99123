// The host layer's open files: reading, writing and looking at a file
// through its descriptor; pipes; the process's descriptors as numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/look.h"
#include "host/path.h"
#include "host/result.h"

namespace host {

class Folder;
struct OpenedFile;

// An open file, closed when the object goes away.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens the file at `path` (program form, or a HostPath as it is) for
    // reading (openat, links followed, any length) and looks at what it
    // opened (fstat), handing the look to the
    // caller with the file. Opening never waits for a FIFO's writer: the
    // open is made with O_NONBLOCK, which is cleared again (fcntl) for
    // anything but a regular file, so that a FIFO, a terminal or a device
    // is read as a reader of it expects, waiting for data; a regular file
    // keeps the flag, which changes nothing for it and saves that call.
    static Result<OpenedFile> OpenAndLook(const std::string& path);
    static Result<OpenedFile> OpenAndLook(const HostPath& path);
    // The same for `path` relative to the directory `directory` holds open.
    static Result<OpenedFile> OpenAndLook(const Folder& directory, const HostPath& path);
    // The same, for a caller that needs no look: the look is taken all the
    // same (it decides the O_NONBLOCK flag) and dropped.
    static Result<File> OpenForReading(const std::string& path);
    static Result<File> OpenForReading(const HostPath& path);
    static Result<File> OpenForReading(const Folder& directory, const HostPath& path);
    // Creates the file or truncates an existing one.
    static Result<File> CreateForWriting(const std::string& path);
    // Standard input, on a descriptor of its own (fcntl F_DUPFD_CLOEXEC):
    // closing it leaves descriptor 0 open.
    static Result<File> StandardInput();
    // Standard output, the same way: what goes to it bypasses the buffer
    // of the program's printed lines.
    static Result<File> StandardOutput();

    bool is_open() const { return fd_ >= 0; }
    // Gives the descriptor up: this object no longer closes it, and the
    // caller closes it (CloseDescriptors). Returns its number.
    int ReleaseDescriptor();
    // A path that reaches this open file through this process's descriptor
    // table (/proc/<pid>/fd/N): a program started from here reads exactly
    // this file, whatever happens to its name meanwhile.
    std::string PathForChildren() const;
    // The same file opened again for reading, with a read position of its
    // own at the start (through /proc/self/fd, so a file without a name is
    // reached too).
    Result<File> Reopen() const;
    // Copies up to `count` bytes from this pipe into the pipe `to` without
    // taking them from this one (tee): a look at what comes next. Waits
    // until this pipe holds data; 0 when its writers have all gone. EINVAL
    // when either is no pipe.
    Result<std::size_t> CopyAhead(File& to, std::size_t count) const;
    // Moves the read position back to the start.
    Status Rewind();

    Result<std::int64_t> Size() const;
    Result<FileIdentity> Identity() const;
    // What the file is now (fstat). A file just opened by OpenAndLook comes
    // with this look already.
    Result<FileInfo> Info() const;
    // Reads what the file delivers at once, at most `capacity` bytes; 0 at the end.
    Result<std::size_t> Read(char* buffer, std::size_t capacity);
    // Reads until `count` bytes or the end of the file; returns the bytes read.
    Result<std::size_t> ReadFull(char* buffer, std::size_t count);
    // Writes what the file takes at once of `count` bytes (one system call);
    // returns how many bytes that was.
    Result<std::size_t> Write(const char* data, std::size_t count);
    Status WriteAll(const char* data, std::size_t count);
    // Reads at most `capacity` bytes at `offset` (pread); the position stays.
    Result<std::size_t> ReadAt(char* buffer, std::size_t capacity, std::int64_t offset);
    // Writes what the file takes at once of `count` bytes at `offset`
    // (pwrite); the position stays.
    Result<std::size_t> WriteAt(const char* data, std::size_t count, std::int64_t offset);
    // Copies at most `count` bytes from the read position of `source` to this
    // file's position in the kernel (copy_file_range); both positions move on.
    // 0 at the end of `source`. Fails when the kernel will not copy between
    // the two files, without telling which side is to blame.
    Result<std::size_t> CopyInKernelFrom(File& source, std::size_t count);
    // Moves the read position `count` bytes forward (count >= 0).
    Status Skip(std::int64_t count);
    // The file position (lseek to where it is).
    Result<std::int64_t> Position() const;
    // Whether every write goes to the end of the file (O_APPEND).
    Result<bool> AppendsAtEnd() const;
    // Cuts the file to `size` bytes (ftruncate); the position stays.
    Status Truncate(std::int64_t size);
    // Moves the file position to `offset` from the start (lseek).
    Status SeekTo(std::int64_t offset);
    // Where the first data at or after `offset` begins, and where the first
    // hole at or after it begins (lseek SEEK_DATA and SEEK_HOLE; the end of
    // the file counts as a hole). Each moves the file position there.
    // ENXIO from NextData: no data at or after `offset` (a hole up to the
    // end, or `offset` past the end). A file system that keeps no holes
    // answers as for a file of data alone.
    Result<std::int64_t> NextData(std::int64_t offset);
    Result<std::int64_t> NextHole(std::int64_t offset);
    // The block size of the file's file system, as fstat gives it
    // (st_blksize): the least run a hole can take.
    Result<std::int64_t> BlockSize() const;
    // Sets the permission bits (fchmod) and the access and modification
    // times (futimens, both to `mtime`).
    Status SetMode(std::uint32_t mode);
    Status SetTimes(FileTime mtime);
    // Gives the file to this user and group (fchown): allowed to root, and
    // to the owner for a group of its own; kUnchangedId (users.h) leaves
    // either as it is.
    Status SetOwner(std::uint32_t owner, std::uint32_t group);
    // This open file's extended attributes (flistxattr, fgetxattr), and
    // setting one (fsetxattr).
    Result<std::vector<std::string>> AttributeNames() const;
    Result<std::string> AttributeValue(const std::string& name) const;
    Status SetAttribute(const std::string& name, std::string_view value);
    Status Close();

private:
    friend class Folder;
    friend class Process;
    friend Result<struct Pipe> MakePipe(std::size_t capacity);
    static Result<OpenedFile> OpenAndLookAt(int directory_fd, const char* host_path);
    static Result<File> DuplicateOf(int fd);
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A file just opened for reading, with the one look its opening took. The
// look is the caller's to carry; the File keeps nothing of it.
struct OpenedFile {
    File file;
    FileInfo info;
};

// What Info() says of the file `opened` holds (a look taken now), or why it
// could not be opened.
inline Result<FileInfo> InfoOf(const Result<File>& opened) {
    return opened ? opened.value().Info() : Result<FileInfo>(opened.error());
}

// The two ends of a pipe, neither inherited by programs started from here.
struct Pipe {
    File read_end;
    File write_end;
};
// `capacity`, when not 0, asks the kernel for a pipe buffer of that many
// bytes (F_SETPIPE_SZ); a refusal leaves the default, which is no failure.
Result<Pipe> MakePipe(std::size_t capacity = 0);

// Closes the descriptors `low` to `high`, both included (close_range).
Status CloseDescriptors(int low, int high);
// Closes one descriptor given up by ReleaseDescriptor (close).
Status CloseDescriptor(int fd);
// How many descriptors this process may hold open (RLIMIT_NOFILE's soft limit).
Result<std::uint64_t> DescriptorLimit();
// The size of a memory page, in bytes.
std::size_t PageSize();

}  // namespace host
