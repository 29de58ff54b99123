#include "archive/archive_target.h"

#include <utility>

#include "host/path.h"
#include "host/users.h"

namespace {

// The sticky bit of a folder's mode: only the owner of a file or of the
// folder may remove or replace the file there.
constexpr std::uint32_t kStickyBit = 01000;

}  // namespace

ArchiveTarget ArchiveTarget::Look(JobPath archive) {
    ArchiveTarget target(std::move(archive));
    const std::string& path = target.archive_.path;
    host::Result<host::PathInfo> info = host::Examine(path);
    if (!info) {
        target.refusal_ = info.error();
        return target;
    }
    if (info.value().exists && info.value().kind != host::EntryKind::RegularFile) {
        target.refusal_ = host::Refusal("not a regular file");
        return target;
    }
    // A link to a regular file: the file it leads to is replaced, as
    // copying onto the link would replace it, and the link stays.
    std::string destination_path = path;
    if (info.value().is_link) {
        if (host::Result<std::string> resolved = host::ResolvedPath(path)) {
            destination_path = std::move(resolved.value());
        }
        if (host::Result<std::string> target_text = host::ReadLink(host::HostPath{path})) {
            target.link_target_ = std::move(target_text.value());
        }
    }
    target.LookInFolder(destination_path);
    return target;
}

// Opens the folder that holds `destination_path`, and the old archive there
// to learn whether it can be read and which file it is.
void ArchiveTarget::LookInFolder(const std::string& destination_path) {
    folder_ = host::Folder::Holding(destination_path, destination_);
    if (!folder_) return;
    const host::Folder& folder = folder_.value();
    host::Result<host::File> old = folder.OpenForReading(destination_);
    if (host::Result<host::FileInfo> opened = host::InfoOf(old)) {
        replaced_readable_ = true;
        replaced_identity_ = opened.value().identity;
    } else if (host::Result<host::FileIdentity> identity = folder.IdentityOfName(destination_)) {
        replaced_identity_ = identity.value();
    }
}

bool ArchiveTarget::MayReplace() const {
    if (!folder_) return false;
    const host::Folder& folder = folder_.value();
    if (!folder.CheckWriteAndSearch()) return false;
    host::Result<host::LinkInfo> folder_info = folder.ExamineName(".");
    if (!folder_info) return false;
    if ((folder_info.value().mode & kStickyBit) == 0) return true;
    const std::uint32_t user = host::EffectiveUserId();
    if (user == 0 || folder_info.value().owner == user) return true;
    host::Result<host::LinkInfo> old = folder.ExamineName(destination_);
    return old && old.value().owner == user;
}

host::Result<PackedArchive> ArchiveTarget::Create(host::File& writable) {
    if (!folder_) return folder_.error();
    host::Result<PackedArchive> packed = PackedArchive::Create(
        archive_.shown, std::move(folder_.value()), destination_, writable);
    folder_ = host::Folder();
    return packed;
}
