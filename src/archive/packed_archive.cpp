#include "archive/packed_archive.h"

#include <cerrno>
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

PackedArchive::PackedArchive(std::string path, host::Folder folder, std::string destination,
                             host::FileIdentity identity)
    : path_(std::move(path)),
      folder_(std::move(folder)),
      destination_(std::move(destination)),
      identity_(identity) {}

host::Status PackedArchive::Finish(host::File& written) {
    if (temporary_.empty()) VARKEL_TRY(HoldOwn(written));
    return written.Close();
}

host::Status PackedArchive::HoldOwn(const host::File& written) {
    host::Result<host::File> held = written.Reopen();
    if (!held) return held.error();
    nameless_ = std::move(held.value());
    return {};
}

PackedArchive::PackedArchive(PackedArchive&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      identity_(other.identity_),
      guard_(std::move(other.guard_)),
      nameless_(std::move(other.nameless_)),
      nameless_result_(std::move(other.nameless_result_)) {}

host::Result<PackedArchive> PackedArchive::Create(std::string path, host::Folder folder,
                                                  std::string destination,
                                                  host::File& writable) {
    if (host::Result<host::File> made = folder.CreateNameless()) {
        if (host::Result<host::FileIdentity> identity = made.value().Identity()) {
            writable = std::move(made.value());
            return PackedArchive(std::move(path), std::move(folder), std::move(destination),
                                 identity.value());
        }
    }
    // No nameless files here: a named one, removed on an interrupt.
    std::string temporary;
    host::TemporaryFileGuard guard;
    host::Result<host::File> made =
        folder.CreateUniqueTemporary(destination + ".tmp", temporary, guard);
    if (!made) return made.error();
    host::Result<host::FileIdentity> identity = made.value().Identity();
    if (!identity) {
        (void)folder.Remove(temporary);
        return identity.error();
    }
    writable = std::move(made.value());
    return PackedArchive(std::move(path), std::move(folder), std::move(destination), temporary,
                         identity.value(), std::move(guard));
}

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
    if (nameless_result_.is_open()) {
        host::Result<host::FileInfo> own = nameless_.Info();
        host::Result<host::FileIdentity> made = nameless_result_.Identity();
        if (!own || !made || !nameless_result_.SetMode(own.value().mode & 0777)) {
            nameless_result_ = host::File();
            return false;
        }
        nameless_ = std::move(nameless_result_);
        identity_ = made.value();
        return true;
    }
    const std::string result = temporary_ + suffix;
    host::TemporaryFileGuard result_guard(folder_, result);
    if (!result_guard.Protects()) {
        (void)folder_.Remove(result);  // an interrupt would leave it behind
        return false;
    }
    host::Result<host::File> made = folder_.OpenForReading(result);
    const auto info = host::InfoOf(made);
    // The tool leaves its result private; it takes the mode that the
    // archive's own file was given, set through the file opened here.
    host::Result<host::File> own = OpenOwnFile();
    const auto own_info = host::InfoOf(own);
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

host::Result<host::File> PackedArchive::CreateResult(const std::string& suffix) {
    if (!Nameless()) return folder_.CreateNewFile(temporary_ + suffix, 0600);
    host::Result<host::File> made = folder_.CreateNameless(0600);
    if (!made) return made.error();
    host::Result<host::File> held = made.value().Reopen();
    if (!held) return held.error();
    nameless_result_ = std::move(held.value());
    return made;
}

host::Result<host::File> PackedArchive::OpenResult(const std::string& suffix) const {
    if (nameless_result_.is_open()) return nameless_result_.Reopen();
    return folder_.OpenForReading(temporary_ + suffix);
}

host::Result<host::TemporaryFileGuard> PackedArchive::GuardResult(const std::string& suffix) const {
    if (Nameless()) return host::TemporaryFileGuard();
    host::TemporaryFileGuard guard(folder_, temporary_ + suffix);
    if (!guard.Protects()) return host::Error{EMFILE, "temporary file guard"};
    return guard;
}

void PackedArchive::DiscardResult(const std::string& suffix) {
    if (Nameless()) {
        nameless_result_ = host::File();
        return;
    }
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
    if (Nameless()) return nameless_.Reopen();
    host::Result<host::File> file = folder_.OpenForReading(temporary_);
    if (!file) return file.error();
    host::Result<host::FileIdentity> identity = file.value().Identity();
    if (!identity) return identity.error();
    if (!(identity.value() == identity_)) {
        return host::Refusal("another file took the temporary archive's name");
    }
    return file;
}

// Where nothing holds the archive's name, the nameless archive is linked
// there and is done; otherwise it is linked under a temporary name, which
// the rename then moves over what holds the archive's name.
bool PackedArchive::LinkNameless() {
    if (!Replaced()) {
        host::Status linked = folder_.Link(nameless_, destination_);
        if (linked) {
            nameless_ = host::File();
            return true;
        }
        if (linked.error().code != EEXIST) return Fail(linked.error());
    }
    host::Status named =
        folder_.LinkUniqueTemporary(nameless_, destination_ + ".tmp", temporary_, guard_);
    if (!named) return Fail(named.error());
    nameless_ = host::File();
    return true;
}

bool PackedArchive::Commit() {
    if (const std::optional<host::LinkInfo> old = Replaced()) {
        host::Result<host::File> own = OpenOwnFile();
        if (!own) return Fail(own.error());
        host::Status kept = PassOnPermissions(own.value(), old->mode, old->owner, old->group);
        if (!kept) return Fail(kept.error());
    }
    if (Nameless()) {
        if (!LinkNameless()) return false;
        if (temporary_.empty()) return true;  // it took the archive's name itself
    }
    // Until this rename the old archive, if any, stays whole under its name.
    host::Status renamed = folder_.Rename(temporary_, destination_);
    if (!renamed) return Fail(renamed.error());
    temporary_.clear();
    guard_.Release();
    return true;
}

bool PackedArchive::Fail(const host::Error& reason) {
    report::Error(report::Kind::CannotWriteArchive, report::Subject::ProgramPath(path_),
                  "cannot write archive", reason);
    RemoveTemporary();
    return false;
}

void PackedArchive::RemoveTemporary() {
    nameless_result_ = host::File();
    nameless_ = host::File();  // closing the last descriptor removes a nameless file
    if (temporary_.empty()) return;
    (void)folder_.Remove(temporary_);
    temporary_.clear();
    guard_.Release();
}
