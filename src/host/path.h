// The host layer's paths: the program's form and the host's, and the steps
// taken on a name by its path (relative to the current directory). Names in
// a folder held open are reached through host::Folder (folder.h) instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/look.h"
#include "host/result.h"

namespace host {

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
// Creates one directory (mkdir; default permissions, narrowed by the umask).
Status CreateDirectory(const std::string& path);
Status CreateDirectory(const HostPath& path);
// Removes the name `path` (unlink).
Status RemoveFile(const std::string& path);
// The name with every link and "." or ".." resolved (realpath), absolute.
Result<std::string> ResolvedPath(const std::string& path);

// Which file `path` leads to: a link is followed (stat), as opening it
// would. Folder::IdentityOfName looks at a name itself instead.
Result<FileIdentity> IdentityOf(const std::string& path);
Result<FileIdentity> IdentityOf(const HostPath& path);
// Fails only when the name cannot be looked at (lstat; ENOENT is "does not
// exist"); a link is looked through once more (stat) for what it leads to.
Result<PathInfo> Examine(const std::string& path);
// The name `path` itself, never a link's target (fstatat with
// AT_SYMLINK_NOFOLLOW), at any length.
Result<LinkInfo> ExamineName(const HostPath& path);
// The target of the symbolic link `path`, as it is written in the link
// (readlinkat).
Result<std::string> ReadLink(const HostPath& path);
// The extended attributes of the name `path` itself, never a link's target
// (llistxattr, lgetxattr): their names, and one's value (bytes, NULs
// included). A file system without them lists none.
Result<std::vector<std::string>> AttributeNames(const HostPath& path);
Result<std::string> AttributeValue(const HostPath& path, const std::string& name);

}  // namespace host
