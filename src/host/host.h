// The host layer: the only part of Varkel that talks to the operating system.
//
// Contract, stated once for every function below:
//  * Paths come in and go out in the program's form: the backslash is the
//    directory separator. Each backslash becomes '/' the moment a path reaches
//    the file system or a started program (ToHostPath), and a path typed by a
//    user on this host is brought into the program's form with FromHostPath.
//    The exceptions say so: DirectoryReader and Folder take host paths ('/'
//    separators, every other byte as the file system names it), since they
//    serve names found in listings, where a backslash is part of a name; so
//    do the overloads that take a HostPath, a path that is in host form
//    already and reaches the file system unchanged.
//  * A path too long for one system call (PATH_MAX bytes or more) is reached
//    one directory at a time from an open ancestor wherever these functions
//    open a file or a directory for reading.
//  * Every operation that can fail returns a Result (or Status) that carries
//    the errno and the name of the system call that failed, so a caller can
//    print "mkdir: No such file or directory" without extra plumbing.
//  * Nothing here prints, except the console functions, which write the
//    program's own standard output.
//  * Every descriptor is opened with O_CLOEXEC: a started program inherits
//    only the standard streams.
//  * Each function is one system call, or the few calls that together make
//    one step (open and look at the opened file, say). Nothing here keeps
//    what it learned for later, buffers bytes or starts a thread: caches,
//    read-ahead and copies split over threads belong to their users.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace host {

// A failed system call: its errno and its name. A call that succeeded but
// found what cannot be used (a directory where a regular file is needed)
// has no errno: `finding` then says what it found, and `code` is 0. A
// refusal of the program's own, made before any call, has no call either.
struct Error {
    int code = 0;
    const char* call = "";
    const char* finding = nullptr;
    // "call: message", e.g. "mkdir: Permission denied", "call: finding", or
    // the finding alone for a refusal.
    std::string Text() const;
};

// A refusal of the program's own: no call was made, `why` says what was found.
inline Error Refusal(const char* why) { return Error{0, "", why}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : state_(error) {}         // NOLINT: implicit by design
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// The result of an operation that yields nothing but success or failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(error) {}  // NOLINT: implicit by design
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

// Returns the failure of `status` (an expression giving a host::Status) from
// the function it stands in, and goes on when it succeeded: one line for
// each step of a sequence that stops at the first failure.
#define VARKEL_TRY(status)                                          \
    do {                                                            \
        if (::host::Status varkel_try_status = (status); !varkel_try_status) { \
            return varkel_try_status;                               \
        }                                                           \
    } while (false)

// ---- Paths -----------------------------------------------------------------

// Program form to host form: each backslash becomes '/'.
std::string ToHostPath(std::string_view program_path);
// Host form to program form: each '/' becomes a backslash.
std::string FromHostPath(std::string_view host_path);

// A path in host form: '/' is its only separator, and a backslash is an
// ordinary byte of a name (a Linux name may hold one). Used as it is.
struct HostPath {
    std::string text;
};

// The program's own file, from /proc/self/exe, falling back to argv0; in the
// program's form. A program started through a link or by its bare name on
// PATH still gets its real file.
std::string OwnExecutablePath(const char* argv0);

Status ChangeDirectory(const std::string& path);
Result<std::string> CurrentDirectory();
// Creates one directory (default permissions, narrowed by the umask).
Status CreateDirectory(const std::string& path);
Status CreateDirectory(const HostPath& path);
Status RemoveFile(const std::string& path);

// Identity of a file on this host, for telling whether two names are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
Result<FileIdentity> IdentityOf(const std::string& path);
Result<FileIdentity> IdentityOf(const HostPath& path);


// ---- Directory listing -----------------------------------------------------

enum class EntryKind {
    Directory,    // a real directory (a link to a directory is Other)
    RegularFile,  // a regular file, or a symbolic link to one
    Other,        // FIFO, socket, device, link to a directory, broken link
};

struct DirEntry {
    std::string name;  // the bare name, no directory part, exactly as listed
    EntryKind kind = EntryKind::Other;
    std::int64_t size = 0;  // bytes; 0 for anything but a regular file
    // Set when the entry could not be examined (kind is then Other): in a
    // directory that may be read but not searched, say.
    std::optional<Error> error;
    bool is_link = false;  // the name itself is a symbolic link (kind: what it leads to)
    std::uint64_t device = 0;  // the file system it lies on (st_dev of what kind describes)
};

// A modification time: seconds and nanoseconds since the epoch.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

// What a name that is neither a regular file, a directory nor a link is.
enum class SpecialKind { None, Fifo, CharacterDevice, BlockDevice, Socket };

// What lstat tells about a name, the name itself and never a link's target.
struct LinkInfo {
    bool is_link = false;
    EntryKind kind = EntryKind::Other;  // of the name itself (a link is Other)
    std::uint32_t mode = 0;             // the permission bits (07777)
    FileTime mtime;
    std::uint32_t owner = 0;  // user and group ids
    std::uint32_t group = 0;
    SpecialKind special = SpecialKind::None;
    std::uint32_t device_major = 0;  // a device's numbers (st_rdev)
    std::uint32_t device_minor = 0;
};
Result<LinkInfo> ExamineName(const HostPath& path);
// The target of the symbolic link `path`, as it is written in the link.
Result<std::string> ReadLink(const HostPath& path);
// The extended attributes of the name `path` itself, never a link's target
// (llistxattr, lgetxattr): their names, and one's value (bytes, NULs
// included). A file system without them lists none.
Result<std::vector<std::string>> AttributeNames(const HostPath& path);
Result<std::string> AttributeValue(const HostPath& path, const std::string& name);
// The effective user id of this process (geteuid).
std::uint32_t EffectiveUser();

// What lies under a name: nothing, a file of some kind, or a symbolic link
// (then `kind` tells what the link leads to; Other when it leads nowhere).
struct PathInfo {
    bool exists = false;
    bool is_link = false;
    EntryKind kind = EntryKind::Other;
};
// Fails only when the name cannot be looked at (ENOENT is "does not exist").
Result<PathInfo> Examine(const std::string& path);
// The name with every link and "." or ".." resolved (realpath), absolute.
Result<std::string> ResolvedPath(const std::string& path);
// A directory open for listing, closed when the object goes away.
class DirectoryReader {
public:
    DirectoryReader(DirectoryReader&& other) noexcept;
    DirectoryReader& operator=(DirectoryReader&& other) noexcept;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // `host_directory` is a host path of any length.
    static Result<DirectoryReader> Open(const std::string& host_directory);
    // Every name but "." and "..", in the order the file system gives them
    // (readdir to the end). Fails when the directory cannot be read to its end.
    Result<std::vector<std::string>> ReadNames();
    // What the entry `name` of this directory is, without following a link
    // into a directory: only a link to a regular file counts as that file.
    // May be called from several threads at once.
    DirEntry Describe(std::string name) const;

private:
    DirectoryReader(void* stream, int fd) : stream_(stream), fd_(fd) {}
    void* stream_ = nullptr;  // the DIR stream reading fd_
    int fd_ = -1;
};

// ---- Users and groups ------------------------------------------------------

// An owner or group id that the SetOwner functions leave as it is.
inline constexpr std::uint32_t kUnchangedId = 0xFFFFFFFF;

// The name of the user or group `id` in this machine's databases
// (getpwuid_r, getgrgid_r), and the id of a name (getpwnam_r, getgrnam_r):
// ENOENT when the database has no such entry.
Result<std::string> UserName(std::uint32_t id);
Result<std::string> GroupName(std::uint32_t id);
Result<std::uint32_t> UserId(const std::string& name);
Result<std::uint32_t> GroupId(const std::string& name);
// This process's effective user id (geteuid): 0 for root.
std::uint32_t EffectiveUserId();

// ---- Files -----------------------------------------------------------------

// What one look at an open file tells: what it is, how big, which file.
struct FileInfo {
    EntryKind kind = EntryKind::Other;  // an open file is never a link: it is what it points to
    std::int64_t size = 0;              // bytes; 0 for anything but a regular file
    FileIdentity identity;
    std::uint32_t mode = 0;  // the permission bits (07777)
    FileTime mtime;
    std::uint32_t owner = 0;  // user and group ids
    std::uint32_t group = 0;
    std::uint64_t links = 0;  // names it has (hard links)
};

class Folder;
class Node;
class TemporaryFileGuard;

// An open file, closed when the object goes away.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    static Result<File> OpenForReading(const std::string& path);
    static Result<File> OpenForReading(const HostPath& path);
    // The file at `path` relative to the directory `directory` holds open
    // (openat), as OpenForReading opens it: links are followed, and `path`
    // may be of any length.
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
    // The file as OpenForReading found it when it opened it (that look costs
    // nothing more); a file opened otherwise is looked at now.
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
    // to the owner for a group of its own.
    // This open file's extended attributes (flistxattr, fgetxattr), and
    // setting one (fsetxattr).
    Result<std::vector<std::string>> AttributeNames() const;
    Result<std::string> AttributeValue(const std::string& name) const;
    Status SetAttribute(const std::string& name, std::string_view value);
    Status SetOwner(std::uint32_t owner, std::uint32_t group);
    Status Close();

private:
    friend class Folder;
    friend class Process;
    friend Result<struct Pipe> MakePipe(std::size_t capacity);
    static Result<File> OpenForReadingAt(int directory_fd, const char* host_path);
    static Result<File> DuplicateOf(int fd);
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::optional<FileInfo> info_at_open_;
};

// What Info() says of the file `opened` holds, or why it could not be opened.
inline Result<FileInfo> InfoOf(const Result<File>& opened) {
    return opened ? opened.value().Info() : Result<FileInfo>(opened.error());
}

// A folder held open by its descriptor: files are created, renamed and
// removed in it by name relative to the descriptor, so the folder may be
// renamed or moved meanwhile and every name still lands in it. Names given
// to its functions are single components in host form (no conversion).
class Folder {
public:
    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The folder that holds `path` (program form): its directory part, or
    // the current directory for a bare name. `name` receives the last
    // component in host form.
    static Result<Folder> Holding(const std::string& path, std::string& name);
    // A folder by its own path (program form).
    static Result<Folder> Open(const std::string& path);
    // A folder by its host path, of any length.
    static Result<Folder> Open(const HostPath& path);

    bool is_open() const { return fd_ >= 0; }

    // A path that reaches `name` in this folder through this process's
    // descriptor table (/proc/<pid>/fd/N/name): valid for programs this
    // process starts, wherever the folder has moved.
    std::string PathTo(const std::string& name) const;
    // Creates a new file named `stem` + a unique suffix; `name` receives it.
    Result<File> CreateUnique(const std::string& stem, std::string& name) const;
    // The same, the new file registered in `guard` for removal on an
    // interrupt with the interrupt signals held back meanwhile, so that no
    // interrupt finds the file made and not yet registered. EMFILE, and no
    // file, when no more temporary files can be registered.
    Result<File> CreateUniqueTemporary(const std::string& stem, std::string& name,
                                       TemporaryFileGuard& guard) const;
    // Creates a file here that has no name (O_TMPFILE), open for reading and
    // writing, with the permission bits `mode` narrowed by the umask: a
    // process that ends at any moment, even by SIGKILL, leaves nothing of it
    // behind until Link names it. EOPNOTSUPP or EISDIR where the file system
    // or the kernel has no such files (overlayfs before Linux 6.6, NFS).
    Result<File> CreateNameless(std::uint32_t mode = 0666) const;
    // Gives `file`, made by CreateNameless on this folder's file system, the
    // name `name` here (linkat through /proc/self/fd): EEXIST when anything
    // holds the name, which is left as it is.
    Status Link(const File& file, const std::string& name) const;
    // The same under `stem` + a unique suffix, which `name` receives, the name
    // registered in `guard` for removal on an interrupt with the interrupt
    // signals held back meanwhile; EMFILE, and no name, when no more
    // temporary files can be registered.
    Status LinkUniqueTemporary(const File& file, const std::string& stem, std::string& name,
                               TemporaryFileGuard& guard) const;
    // Never through a link, and never waiting for a FIFO's writer.
    Result<File> OpenForReading(const std::string& name) const;
    Result<PathInfo> Examine(const std::string& name) const;
    Result<FileIdentity> IdentityOf(const std::string& name) const;  // the entry itself, not a link's target
    // The entry itself, not a link's target (fstatat, AT_SYMLINK_NOFOLLOW).
    Result<LinkInfo> ExamineName(const std::string& name) const;
    Status Rename(const std::string& from, const std::string& to) const;
    Status Remove(const std::string& name) const;

    // Descriptor-relative steps for building a tree beneath a folder without
    // ever passing through a link. Names are single components unless said.
    //
    // The directory `name` in this folder (openat with O_DIRECTORY |
    // O_NOFOLLOW): ENOTDIR (or ELOOP) when it is a link or anything else
    // but a directory, ENOENT only when nothing holds the name.
    Result<Folder> OpenFolder(const std::string& name) const;
    // The directory at `relative_path` below this folder, any number of
    // components, none of them a link and none leading out of this folder:
    // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has
    // it, else one component at a time as OpenFolder does ("." and empty
    // components are passed over; ".." fails with EXDEV).
    Result<Folder> OpenBeneath(const std::string& relative_path) const;
    // Creates the directory `name` here (mkdirat; default permissions,
    // narrowed by the umask).
    Status MakeFolder(const std::string& name) const;
    // Creates the file `name` here for writing (openat with O_CREAT | O_EXCL
    // | O_NOFOLLOW), with the permission bits `mode` narrowed by the umask:
    // EEXIST when anything holds the name, a link or a FIFO included, which
    // is never followed or opened.
    Result<File> CreateNewFile(const std::string& name, std::uint32_t mode = 0666) const;
    // Makes this folder the process's current directory (fchdir).
    Status MakeCurrent() const;
    // Whether this process may create and remove names in this folder: it
    // can write and search it (faccessat with the effective ids).
    Status CheckWriteAndSearch() const;
    // Sets this folder's own permission bits and times (through its
    // descriptor's entry in /proc/self/fd, never by its name).
    Status SetMode(std::uint32_t mode) const;
    // Whether the folder held has been removed (no name leads to it any
    // more): nothing can be created in it again.
    bool Removed() const;
    Status SetTimes(FileTime mtime) const;
    // Creates the symbolic link `name` here, leading to `target` (symlinkat);
    // EEXIST when anything holds the name.
    Status MakeLink(const std::string& target, const std::string& name) const;
    // Sets the times of `name` here without following it when it is a link
    // (utimensat with AT_SYMLINK_NOFOLLOW).
    Status SetTimesOf(const std::string& name, FileTime mtime) const;
    // Sets an extended attribute of this folder itself (setxattr through its
    // descriptor's entry in /proc/self/fd, as SetMode), or of the entry
    // `name` here without following it when it is a link (lsetxattr on
    // /proc/self/fd/N/name: there is no such call on a folder's descriptor).
    Status SetAttribute(const std::string& attribute, std::string_view value) const;
    Status SetAttributeOf(const std::string& name, const std::string& attribute,
                          std::string_view value) const;
    // Gives the entry `existing` here a second name, `name` in `folder`
    // (linkat without AT_SYMLINK_FOLLOW: a link is linked, never followed);
    // EEXIST when anything holds the new name, which is left as it is.
    Status MakeHardLink(const std::string& existing, const Folder& folder,
                        const std::string& name) const;
    // Creates the FIFO or device `name` here (mknodat), with the permission
    // bits `mode` narrowed by the umask; `major` and `minor` number a
    // device. EEXIST when anything holds the name; EPERM for a device made
    // without the right to (a normal user, a user namespace). Nothing else
    // is made (EINVAL).
    Status MakeSpecial(const std::string& name, SpecialKind kind, std::uint32_t mode,
                       std::uint32_t major, std::uint32_t minor) const;
    // Gives this folder itself to this user and group (fchownat on the held
    // descriptor); kUnchangedId leaves either as it is.
    Status SetOwner(std::uint32_t owner, std::uint32_t group) const;
    // The entry `name` here itself, never followed nor opened for reading
    // (openat with O_PATH | O_NOFOLLOW): a link, a FIFO or a device held
    // as what it is.
    Result<Node> OpenNode(const std::string& name) const;
    // The same folder on a descriptor of its own, numbered `lowest_number`
    // or above (fcntl F_DUPFD_CLOEXEC).
    Result<Folder> Duplicate(int lowest_number = 0) const;

private:
    friend class File;
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// An entry held by an O_PATH descriptor (Folder::OpenNode): its owner,
// mode and times are set through the descriptor, so whatever takes its name
// meanwhile is never touched. Move-only; closed when the object goes away.
class Node {
public:
    Node() = default;
    Node(Node&& other) noexcept;
    Node& operator=(Node&& other) noexcept;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // What the entry held is, and which one (fstat): for a link, the link
    // itself.
    Result<LinkInfo> Look() const;
    Result<FileIdentity> Identity() const;
    // Gives it to this user and group (fchownat on the descriptor; a link
    // itself); kUnchangedId leaves either as it is.
    Status SetOwner(std::uint32_t owner, std::uint32_t group) const;
    // Its permission bits and times, through its entry in /proc/self/fd
    // (which reaches the entry held, a link itself included). A link has no
    // mode of its own (EOPNOTSUPP).
    Status SetMode(std::uint32_t mode) const;
    Status SetTimes(FileTime mtime) const;

private:
    friend class Folder;
    explicit Node(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// ---- Descriptors -----------------------------------------------------------

// Closes the descriptors `low` to `high`, both included (close_range).
Status CloseDescriptors(int low, int high);
// Closes one descriptor given up by ReleaseDescriptor (close).
Status CloseDescriptor(int fd);
// How many descriptors this process may hold open (RLIMIT_NOFILE's soft limit).
Result<std::uint64_t> DescriptorLimit();
// The size of a memory page, in bytes.
std::size_t PageSize();

// ---- The process -----------------------------------------------------------

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later can take the place of a standard stream.
void EnsureStandardDescriptors();
// Whether standard output was closed when EnsureStandardDescriptors ran:
// what is written there then reaches no one.
bool OutputWasClosed();
// A write to a closed pipe fails with EPIPE, and one past the file size
// limit (ulimit -f) with EFBIG, instead of ending the process without a
// word and leaving its temporary files (SIGPIPE and SIGXFSZ ignored).
// Programs started from here get the default dispositions back.
void IgnoreWriteSignals();
// On SIGINT, SIGTERM or SIGHUP: ends the program started by RunAndWait, if
// one is running, removes every registered temporary file, and ends the
// process by the same signal. Async-signal-safe.
void InstallInterruptCleanup();
// Ends the process at once with `status`, cleaned up as an interrupt is (the
// running program ended, every registered temporary file removed), after
// what was printed and then `last_line` reach standard output. For failures
// that leave nothing to go on with, such as exhausted memory: it allocates
// nothing, and may be called from any thread.
[[noreturn]] void EndAbruptly(std::string_view last_line, int status);

// A file removed when the run is interrupted (see InstallInterruptCleanup),
// until Release or the object's end. Move-only.
class TemporaryFileGuard {
public:
    TemporaryFileGuard() = default;
    explicit TemporaryFileGuard(const std::string& path);
    // A file in a folder held open: found through the folder's descriptor.
    TemporaryFileGuard(const Folder& folder, const std::string& name);
    TemporaryFileGuard(TemporaryFileGuard&& other) noexcept;
    TemporaryFileGuard& operator=(TemporaryFileGuard&& other) noexcept;
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard();
    // The file is no longer this run's to remove (renamed, or removed).
    void Release();
    // Whether an interrupt would remove the file: false when every one of
    // the few places the signal handler reads was taken, and for a guard
    // of nothing.
    bool Protects() const { return slot_ >= 0; }

private:
    void Register(const std::string& host_path);
    int slot_ = -1;
};

// ---- Console ---------------------------------------------------------------

// A time in local time as "2026-12-11 10:33"; nothing when the system cannot
// express it.
std::optional<std::string> LocalMinuteText(std::int64_t seconds);

// Writes to the program's standard output (buffered).
void Print(std::string_view text);
// Writes to standard error at once: usage and advice meant for a person.
void PrintError(std::string_view text);
bool OutputIsTerminal();
bool ErrorIsTerminal();
// Whether standard output and standard error are one terminal: a line
// rewritten in place on one would be garbled by the other.
bool OutputSharesErrorTerminal();
// Seconds since some fixed point, for rates and pacing.
double MonotonicSeconds();
// Waits `seconds` (nanosleep), interrupted or not.
void Pause(double seconds);
// Whether a write to standard output has failed so far, without flushing:
// cheap enough to ask after every line.
bool OutputBroken();
// Whether the last byte Print wrote was a line feed (true before any).
bool OutputEndsLine();
void FlushOutput();
// Whether every write to standard output so far this run reached it; flushes
// first, so the answer covers every Print. A failure (a full disk, a closed
// pipe) carries the errno of the first write that failed.
Status OutputWritten();
// SILENT sends standard output to /dev/null; VERBOSE brings it back.
Status DetachOutput();
// From here on what Print prints goes to standard error (dup2): standard
// output carries data, taken first with File::StandardOutput.
Status SendOutputToErrors();
Status AttachOutput();
bool InputIsTerminal();
// Blocks until a line (or the end) arrives on standard input.
void WaitForEnter();

// ---- Processes -------------------------------------------------------------

struct ProcessEnd {
    bool exited = false;  // true: ended normally with exit_code
    int exit_code = 0;
    int signal = 0;       // the signal that killed it, when !exited
    bool broken_pipe = false;  // killed by a write to a pipe whose reader had gone
    bool succeeded() const { return exited && exit_code == 0; }
};

// Starts argv[0] (searched on PATH when it holds no '/') in the current
// directory with this process's environment and standard streams, and waits
// for it to end, retrying on interruption. Fails when it cannot be started.
// The program dies with this process, even by SIGKILL (PR_SET_PDEATHSIG).
// The arguments are passed as given: convert paths with ToHostPath first.
Result<ProcessEnd> RunAndWait(const std::vector<std::string>& argv);

// The two ends of a pipe, neither inherited by programs started from here.
struct Pipe {
    File read_end;
    File write_end;
};
// `capacity`, when not 0, asks the kernel for a pipe buffer of that many
// bytes (F_SETPIPE_SZ); a refusal leaves the default, which is no failure.
Result<Pipe> MakePipe(std::size_t capacity = 0);

// A program started as RunAndWait starts it, with its standard input and
// output on files this process opened; the interrupt handler ends it until
// it is waited for. The object waits for it when it goes, if no one has.
// One program at a time is started this way or by RunAndWait.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    static Result<Process> Start(const std::vector<std::string>& argv, const File& input,
                                 const File& output);
    // Waits for the program to end, retrying on interruption.
    Result<ProcessEnd> Wait();
    // The same for at most `milliseconds`: nothing when it is still running.
    Result<std::optional<ProcessEnd>> WaitFor(int milliseconds);

private:
    explicit Process(int pid) : pid_(pid) {}
    int pid_ = -1;
};
// Starts it and returns at once; the program is not this process's child,
// so nothing is left to wait for when it ends.
Status RunDetached(const std::vector<std::string>& argv);

// ---- Threads ---------------------------------------------------------------

// Runs `start` with the cleanup signals (those InstallInterruptCleanup
// handles) blocked in the calling thread (pthread_sigmask), then gives the
// calling thread its signal mask back. A thread that `start` starts
// inherits the blocked signals from its first instruction on, so that an
// interrupt is handled by the threads that never blocked them (the main
// thread) and never by it. Fails, without calling `start`, when the mask
// cannot be changed.
Status WithCleanupSignalsBlocked(const std::function<void()>& start);

}  // namespace host
