// The host layer's folders: a folder held open by its descriptor, and the
// entries made, looked at, renamed and removed in it by name; an entry held
// without being opened (Node).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.h"
#include "host/look.h"
#include "host/path.h"
#include "host/result.h"

namespace host {

class Node;
class TemporaryFileGuard;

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

    // The folder that holds `path` (program form, any length): its
    // directory part, or the current directory for a bare name. `name`
    // receives the last component in host form.
    static Result<Folder> Holding(const std::string& path, std::string& name);
    // A folder by its own path, in the program's form or in host form, of
    // any length (openat with O_PATH | O_DIRECTORY).
    static Result<Folder> Open(const std::string& path);
    static Result<Folder> Open(const HostPath& path);

    bool is_open() const { return fd_ >= 0; }

    // A path that reaches `name` in this folder through this process's
    // descriptor table (/proc/<pid>/fd/N/name): valid for programs this
    // process starts, wherever the folder has moved.
    std::string PathTo(const std::string& name) const;
    // Creates a new file named `stem` + a unique suffix; `name` receives it.
    // This and the two functions that register what they make in a
    // TemporaryFileGuard are the temporary part's (temporary.h).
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
    // Opens the file `name` here for reading (openat with O_NOFOLLOW |
    // O_NONBLOCK): never through a link, and never waiting for a FIFO's
    // writer. Unlike File::OpenForReading it takes no look and keeps
    // O_NONBLOCK: it opens the files the program made itself in a folder it
    // holds (a temporary archive, a compressed result), regular files for
    // which the flag changes nothing, and whatever else was put under such
    // a name must not make a read wait either.
    Result<File> OpenForReading(const std::string& name) const;
    // What lies under `name` (fstatat without following, then following a
    // link once for what it leads to); ENOENT is "does not exist".
    Result<PathInfo> Examine(const std::string& name) const;
    // Which file the entry `name` itself is, never a link's target (fstatat
    // with AT_SYMLINK_NOFOLLOW); host::IdentityOf follows links.
    Result<FileIdentity> IdentityOfName(const std::string& name) const;
    // The entry itself, not a link's target (fstatat, AT_SYMLINK_NOFOLLOW).
    Result<LinkInfo> ExamineName(const std::string& name) const;
    // The target of the symbolic link `name` here, as it is written in the
    // link (readlinkat); EINVAL when the name is no link.
    Result<std::string> ReadLinkOf(const std::string& name) const;
    // The extended attributes of the entry `name` here itself, never a
    // link's target (llistxattr, lgetxattr on /proc/self/fd/N/name): their
    // names, and one's value (bytes, NULs included). A file system without
    // them lists none.
    Result<std::vector<std::string>> AttributeNamesOf(const std::string& name) const;
    Result<std::string> AttributeValueOf(const std::string& name,
                                         const std::string& attribute) const;
    // Renames `from` to `to` here (renameat) and removes `name` here
    // (unlinkat).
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
    // descriptor); kUnchangedId (users.h) leaves either as it is.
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

}  // namespace host
