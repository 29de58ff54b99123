// A complete archive in its temporary file, not yet under its name.
//
// The writer leaves the archive it packed here; the job then compresses it
// or not, and the archive takes its name at the end. Until then an old
// archive under the name stays whole. Where the file system allows, the
// temporary file and the tool's result have no name at all, so that a run
// ended at any moment, even by SIGKILL, leaves nothing behind; they are
// named only in the last step (a link, and a rename over an old archive).
// Elsewhere the temporary file is named beside the archive, and a run that
// fails or is interrupted removes it. All of it happens through the
// folder's descriptor, so moving the folder meanwhile leaves no file behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/temporary.h"

// Whether an open file is what the compression tool makes: a regular file
// of one name, never a FIFO or a second name of another file. Only such a
// file is given an archive's permissions and owner.
bool IsToolResult(const host::FileInfo& info);

// Gives an archive's open file the permission bits of the archive it
// replaces and, run as root, its owner and group (anyone else may not give
// a file away, and the archive stays theirs), so that a private archive
// stays private and readable by its owner.
host::Status PassOnPermissions(host::File& file, std::uint32_t mode, std::uint32_t owner,
                               std::uint32_t group);

class PackedArchive {
public:
    // Makes the temporary file for the archive `path` (as the lines show it),
    // in `folder`, to take the name `destination` there; `writable` receives
    // it open for writing, and Finish takes it back once it is written.
    static host::Result<PackedArchive> Create(std::string path, host::Folder folder,
                                              std::string destination, host::File& writable);
    // Closes the written archive, so that a failure to write it out shows
    // here. A nameless one is held by a descriptor of its own first: closing
    // the last would remove it. Until then the writer's is the only one, so
    // that a pack under a tight limit of open files has one more to spare.
    host::Status Finish(host::File& written);
    // The same hold of a nameless temporary archive while the writer keeps
    // `written` open, so that the compressor's result can be made nameless
    // beside it before the archive is written into the compressor (the
    // temporary file then takes only what is held back of it). False for a
    // temporary file with a name, or one that cannot be held.
    bool HoldNameless(const host::File& written) { return temporary_.empty() && HoldOwn(written); }
    // `path`: the archive as the lines show it (DIR_OUT + name); `folder`
    // and `destination`: the folder and the name the archive replaces;
    // `temporary`: the file in that folder that holds the archive now, and
    // `temporary_identity` that file's identity, and `guard` the registration
    // that removes it on an interrupt.
    PackedArchive(std::string path, host::Folder folder, std::string destination,
                  std::string temporary, host::FileIdentity temporary_identity,
                  host::TemporaryFileGuard guard);
    PackedArchive(PackedArchive&& other) noexcept;
    PackedArchive& operator=(PackedArchive&&) = delete;
    PackedArchive(const PackedArchive&) = delete;
    PackedArchive& operator=(const PackedArchive&) = delete;
    ~PackedArchive();  // removes a temporary file that never took the name

    const std::string& path() const { return path_; }
    // The temporary archive, opened for reading when it is still the file
    // made (a tool reads it from this descriptor).
    host::Result<host::File> OpenForTool() const { return OpenOwnFile(); }
    // Creates the tool's result, readable by its owner only: nameless beside
    // a nameless archive, else under the temporary file's name + `suffix`,
    // new, never over anything that holds the name.
    host::Result<host::File> CreateResult(const std::string& suffix);
    // The tool's result, opened for reading (never through a link).
    host::Result<host::File> OpenResult(const std::string& suffix) const;
    // Puts the tool's result, the temporary file's name + `suffix`, in the
    // temporary file's place, with the temporary file's permission bits.
    // False when there is no such regular file of one name (or its mode
    // cannot be set); the result, if any, is removed then.
    bool AdoptResult(const std::string& suffix);
    // Registers the tool's result under that name for removal on an
    // interrupt (a nameless result needs none); EMFILE when no more
    // temporary files can be registered.
    host::Result<host::TemporaryFileGuard> GuardResult(const std::string& suffix) const;
    // Removes what a failed tool may have left under that name.
    void DiscardResult(const std::string& suffix);
    // The identity of the file under the temporary name, as made or adopted.
    const host::FileIdentity& identity() const { return identity_; }
    // Passes the permissions of the regular file under the archive's name,
    // if any, on to `own`, the temporary file as the writer holds it open,
    // before its first byte. Commit does the same again, for what holds the
    // name by then.
    host::Status TakePermissions(host::File& own) const;
    // Renames the temporary file onto the archive's name, with the
    // permissions of the archive it replaces, if any (a failure, too, when
    // another file took the temporary name). A failure is
    // reported ("Cannot Write Archive" and the reason) and the temporary file
    // removed.
    bool Commit();

private:
    PackedArchive(std::string path, host::Folder folder, std::string destination,
                  host::FileIdentity identity);
    bool Nameless() const { return nameless_.is_open(); }
    host::Status HoldOwn(const host::File& written);  // nameless_ on a descriptor of its own
    bool LinkNameless();  // gives the nameless archive its name, or a temporary one
    bool Fail(const host::Error& reason);  // reports, removes the temporary file, false
    host::Result<host::File> OpenOwnFile() const;
    std::optional<host::LinkInfo> Replaced() const;
    void RemoveTemporary();
    std::string path_;
    host::Folder folder_;
    std::string destination_;
    std::string temporary_;  // empty once it took the name or was removed
    host::FileIdentity identity_;  // of the file made or adopted under temporary_
    host::TemporaryFileGuard guard_;
    // The temporary file while it has no name (temporary_ empty then), and
    // the tool's result while it has none: held open, for closing them is
    // what removes them.
    host::File nameless_;
    host::File nameless_result_;
};
