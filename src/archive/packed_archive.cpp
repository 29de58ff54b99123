#include "archive/packed_archive.h"

#include <optional>
#include <utility>

#include "report/report.h"

PackedArchive::PackedArchive(std::string path, host::Folder folder, std::string destination,
                             std::string temporary, host::FileIdentity temporary_identity,
                             host::TemporaryFileGuard guard)
    : path_(std::move(path)),
      folder_(std::move(folder)),
      destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      identity_(temporary_identity),
      guard_(std::move(guard)) {}

PackedArchive::PackedArchive(PackedArchive&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      identity_(other.identity_),
      guard_(std::move(other.guard_)) {}

PackedArchive::~PackedArchive() { RemoveTemporary(); }

bool IsToolResult(const host::FileInfo& info) {
    return info.kind == host::EntryKind::RegularFile && info.links == 1;
}

host::Status PassOnPermissions(host::File& file, std::uint32_t mode, std::uint32_t owner,
                               std::uint32_t group) {
    (void)file.SetOwner(owner, group);
    return file.SetMode(mode & 0777);
}

bool PackedArchive::AdoptResult(const std::string& suffix) {
    const std::string result = temporary_ + suffix;
    host::TemporaryFileGuard result_guard(folder_, result);
    host::Result<host::File> made = folder_.OpenForReading(result);
    const auto info = made ? made.value().Info() : host::Result<host::FileInfo>(made.error());
    // The tool leaves its result private; it takes the mode that the
    // archive's own file was given, set through the file opened here.
    host::Result<host::File> own = OpenOwnFile();
    const auto own_info = own ? own.value().Info() : host::Result<host::FileInfo>(own.error());
    if (!info || !IsToolResult(info.value()) || !own_info ||
        !made.value().SetMode(own_info.value().mode & 0777)) {
        (void)folder_.Remove(result);
        return false;
    }
    RemoveTemporary();
    temporary_ = result;
    identity_ = info.value().identity;
    guard_ = std::move(result_guard);
    return true;
}

host::Result<host::File> PackedArchive::CreateResult(const std::string& suffix) const {
    return folder_.CreateNewFile(temporary_ + suffix, 0600);
}

host::TemporaryFileGuard PackedArchive::GuardResult(const std::string& suffix) const {
    return host::TemporaryFileGuard(folder_, temporary_ + suffix);
}

void PackedArchive::DiscardResult(const std::string& suffix) {
    (void)folder_.Remove(temporary_ + suffix);
}

// The regular file under the archive's name, if any: whatever else holds
// the name (a link put there meanwhile) passes nothing on.
std::optional<host::LinkInfo> PackedArchive::Replaced() const {
    host::Result<host::LinkInfo> old = folder_.ExamineName(destination_);
    if (!old || old.value().kind != host::EntryKind::RegularFile) return std::nullopt;
    return old.value();
}

host::Status PackedArchive::TakePermissions(host::File& own) const {
    const std::optional<host::LinkInfo> old = Replaced();
    return old ? PassOnPermissions(own, old->mode, old->owner, old->group) : host::Status();
}

// The file under the temporary name, opened without following a link, when
// it is still the one made or adopted: permissions and owners are only ever
// set through it, so that they never reach a file that someone who may
// write in the folder put under that name.
host::Result<host::File> PackedArchive::OpenOwnFile() const {
    host::Result<host::File> file = folder_.OpenForReading(temporary_);
    if (!file) return file.error();
    host::Result<host::FileIdentity> identity = file.value().Identity();
    if (!identity) return identity.error();
    if (!(identity.value() == identity_)) {
        return host::Refusal("another file took the temporary archive's name");
    }
    return file;
}

bool PackedArchive::Commit() {
    if (const std::optional<host::LinkInfo> old = Replaced()) {
        host::Result<host::File> own = OpenOwnFile();
        if (!own) return Fail(own.error());
        host::Status kept = PassOnPermissions(own.value(), old->mode, old->owner, old->group);
        if (!kept) return Fail(kept.error());
    }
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
