// Where a PACK puts its archive, looked at once before anything is packed.
#pragma once

#include <optional>
#include <string>

#include "archive/job_paths.h"
#include "archive/packed_archive.h"
#include "host/folder.h"

// What holds an archive's name: nothing, a regular file, a symbolic link to
// one (then the file it leads to is replaced, and the link stays), or
// anything else, which is refused. The folder where the new archive will
// take its name is opened here, once, and everything after happens through
// it; the old archive is looked at once, through the folder.
class ArchiveTarget {
public:
    static ArchiveTarget Look(JobPath archive);

    ArchiveTarget(ArchiveTarget&&) noexcept = default;
    ArchiveTarget& operator=(ArchiveTarget&&) noexcept = default;

    // The archive as the lines show it, and its path.
    const JobPath& archive() const { return archive_; }
    // Why no archive may be written over what holds the name (a directory,
    // a FIFO, a device, a link that leads nowhere or to one of those, or a
    // name that cannot be looked at); nothing when it may.
    const std::optional<host::Error>& refusal() const { return refusal_; }
    // An archive that can be read holds the name: the pack replaces it.
    bool replaces() const { return replaced_readable_; }
    // Whether the rename that puts the new archive in the old one's place
    // will be allowed: the folder can be written and searched and, when it
    // is sticky, the old file or the folder is this user's (or the user is
    // root). A prediction, for the line printed before packing; the
    // rename's own result is what counts, and is reported.
    bool MayReplace() const;
    // What the link under the archive's name leads to, as the link says it,
    // when a link holds the name: the file it leads to is replaced.
    const std::optional<std::string>& link_target() const { return link_target_; }
    // The file that the archive replaces, which is never packed into it.
    const std::optional<host::FileIdentity>& replaced_identity() const { return replaced_identity_; }
    // Makes the temporary file that the writer fills, in the target's
    // folder, which it takes; `writable` receives the file open for
    // writing. Fails when the folder could not be opened.
    host::Result<PackedArchive> Create(host::File& writable);

private:
    explicit ArchiveTarget(JobPath archive) : archive_(std::move(archive)) {}
    void LookInFolder(const std::string& destination_path);

    JobPath archive_;
    std::optional<host::Error> refusal_;
    host::Result<host::Folder> folder_ = host::Folder();
    std::string destination_;  // the name replaced, in the folder
    bool replaced_readable_ = false;
    std::optional<host::FileIdentity> replaced_identity_;
    std::optional<std::string> link_target_;
};
