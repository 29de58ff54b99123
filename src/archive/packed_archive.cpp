#include "archive/packed_archive.h"

#include <utility>

#include "report/report.h"

PackedArchive::PackedArchive(std::string path, host::Folder folder, std::string destination,
                             std::string temporary)
    : path_(std::move(path)),
      folder_(std::move(folder)),
      destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      guard_(folder_, temporary_) {}

PackedArchive::PackedArchive(PackedArchive&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      guard_(std::move(other.guard_)) {}

PackedArchive::~PackedArchive() { RemoveTemporary(); }

std::string PackedArchive::PathForTool() const { return ResultPathForTool(""); }

std::string PackedArchive::ResultPathForTool(const std::string& suffix) const {
    return host::FromHostPath(folder_.PathTo(temporary_ + suffix));
}

bool PackedArchive::AdoptResult(const std::string& suffix) {
    const std::string result = temporary_ + suffix;
    host::TemporaryFileGuard result_guard(folder_, result);
    auto info = folder_.Examine(result);
    if (!info || !info.value().exists || info.value().is_link ||
        info.value().kind != host::EntryKind::RegularFile) {
        (void)folder_.Remove(result);
        return false;
    }
    // The tool leaves its result private; it takes the mode that the
    // archive's own file was given.
    host::Result<host::LinkInfo> own = folder_.ExamineName(temporary_);
    if (!own || !folder_.SetModeOf(result, own.value().mode & 0777)) {
        (void)folder_.Remove(result);
        return false;
    }
    RemoveTemporary();
    temporary_ = result;
    guard_ = std::move(result_guard);
    return true;
}

host::TemporaryFileGuard PackedArchive::GuardResult(const std::string& suffix) const {
    return host::TemporaryFileGuard(folder_, temporary_ + suffix);
}

void PackedArchive::DiscardResult(const std::string& suffix) {
    (void)folder_.Remove(temporary_ + suffix);
}

host::Status PackedArchive::TakePermissions() const {
    // Whatever else holds the name (a link put there meanwhile) passes
    // nothing on.
    host::Result<host::LinkInfo> old = folder_.ExamineName(destination_);
    if (!old || old.value().kind != host::EntryKind::RegularFile) return {};
    // Root gives the archive to the owner of the one it replaces, so that a
    // private archive stays readable by its owner; anyone else may not, and
    // the archive is theirs.
    (void)folder_.SetOwnerOf(temporary_, old.value().owner, old.value().group);
    return folder_.SetModeOf(temporary_, old.value().mode & 0777);
}

bool PackedArchive::Commit() {
    if (host::Status kept = TakePermissions(); !kept) return Fail(kept.error());
    // Until this rename the old archive, if any, stays whole under its name.
    host::Status renamed = folder_.Rename(temporary_, destination_);
    if (!renamed) return Fail(renamed.error());
    temporary_.clear();
    guard_.Release();
    return true;
}

bool PackedArchive::Fail(const host::Error& reason) {
    report::Error(Outcome::Failed, "Cannot Write Archive", path_, reason);
    RemoveTemporary();
    return false;
}

void PackedArchive::RemoveTemporary() {
    if (temporary_.empty()) return;
    (void)folder_.Remove(temporary_);
    temporary_.clear();
    guard_.Release();
}
