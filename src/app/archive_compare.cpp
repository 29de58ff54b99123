#include "app/archive_compare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/archive_pass.h"
#include "archive/archive_walk.h"
#include "archive/attributes.h"
#include "archive/extended_attributes.h"
#include "archive/names.h"
#include "archive/owners.h"
#include "archive/pieces.h"
#include "host/console.h"
#include "host/file.h"
#include "host/folder.h"
#include "host/users.h"
#include "report/report.h"

namespace {

using attributes::Attributes;
using attributes::Kind;

// A file's data is read a block at a time, beside as much of the entry's:
// never a whole file in memory.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;

// The digits of a time's fraction that make nanoseconds.
constexpr int kNanosecondDigits = 9;

// One difference, in tar's words: "NAME: Mode differs".
void Differs(const std::string& name, std::string_view words) {
    host::Print(name + ": " + std::string(words) + "\n");
    report::Record(report::Kind::Differs);
}

// What could not be checked, in tar's words ("NAME: Cannot stat: REASON");
// a name that is not there is a warning.
void NotChecked(const std::string& name, std::string_view what, const host::Error& error) {
    std::string message(what);
    if (error.code == ENOENT) message.insert(0, "Warning: ");
    report::Error(report::Kind::NotCompared, name, message, error.Message());
}

// A name on the disk, looked at without following it: the folder that holds
// it, its last component there, and what the look found.
struct OnDisk {
    const host::Folder* folder = nullptr;
    std::string leaf;
    host::LinkInfo look;
};

// The folder compared with. Every name is reached beneath it and never
// through a link: its folder is opened in one call that refuses links and
// anything outside (openat2, else one level at a time), and held for the
// entries after it, which an archive's order groups by folder.
class DiskTree {
public:
    explicit DiskTree(host::Folder top) : top_(std::move(top)) {}

    // What lies under `path` ('/' between components, below the folder).
    // The folder it gives is valid until the next call.
    host::Result<OnDisk> Look(const std::string& path) {
        OnDisk found;
        const std::size_t slash = path.rfind('/');
        found.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        host::Result<const host::Folder*> folder =
            slash == std::string::npos ? &top_ : Reach(path.substr(0, slash));
        if (!folder) return folder.error();
        found.folder = folder.value();
        host::Result<host::LinkInfo> look = found.folder->ExamineName(found.leaf);
        if (!look) return look.error();
        found.look = look.value();
        return found;
    }

private:
    host::Result<const host::Folder*> Reach(const std::string& parent) {
        if (held_ && held_path_ == parent) return &*held_;
        held_.reset();
        host::Result<host::Folder> opened = top_.OpenBeneath(parent);
        if (!opened) return WhyUnreached(parent, opened.error());
        held_ = std::move(opened.value());
        held_path_ = parent;
        return &*held_;
    }

    // Why `parent` cannot be reached, in the same words whichever way the
    // kernel opened it: a folder on the way that is a link, or no folder.
    host::Error WhyUnreached(const std::string& parent, const host::Error& error) const {
        if (error.code != ELOOP && error.code != ENOTDIR && error.code != EXDEV) return error;
        host::Result<host::Folder> level = top_.Duplicate();
        for (std::size_t begin = 0; level && begin <= parent.size();) {
            const std::size_t end = std::min(parent.find('/', begin), parent.size());
            const std::string component = parent.substr(begin, end - begin);
            host::Result<host::LinkInfo> look = level.value().ExamineName(component);
            if (!look) return look.error();
            if (look.value().is_link) {
                return host::Refusal("a folder on its way is a symbolic link, which is not followed");
            }
            if (look.value().kind != host::EntryKind::Directory) return host::Error{ENOTDIR, "openat"};
            level = level.value().OpenFolder(component);
            begin = end + 1;
        }
        return level ? error : level.error();
    }

    host::Folder top_;
    std::optional<host::Folder> held_;
    std::string held_path_;
};

// What a look found, as an archive names kinds; nothing for what no
// archive stores.
std::optional<Kind> KindOf(const host::LinkInfo& look) {
    if (look.is_link) return Kind::Link;
    if (look.kind == host::EntryKind::Directory) return Kind::Directory;
    if (look.kind == host::EntryKind::RegularFile) return Kind::File;
    switch (look.special) {
        case host::SpecialKind::Fifo: return Kind::Fifo;
        case host::SpecialKind::CharacterDevice: return Kind::CharacterDevice;
        case host::SpecialKind::BlockDevice: return Kind::BlockDevice;
        case host::SpecialKind::Socket: return Kind::Socket;
        case host::SpecialKind::None: break;
    }
    return std::nullopt;
}

// Whether the disk's time is the stored one, at the precision stored.
bool SameTime(const Attributes& stored, host::FileTime disk) {
    if (stored.seconds != disk.seconds) return false;
    std::uint32_t unit = 1;
    for (int digit = stored.time_digits; digit < kNanosecondDigits; ++digit) unit *= 10;
    return stored.nanoseconds / unit == disk.nanoseconds / unit;
}

// The status tar compares, in its order: mode, owner, group, time. The
// owner and group are the ids an unpack gives back: the stored name's id on
// this machine, else the stored id.
struct StatusChecked {
    bool mode = true;
    bool time = true;
};
void CheckStatus(const std::string& name, const Attributes& stored, const host::LinkInfo& look,
                 StatusChecked checked) {
    if (checked.mode && stored.has_mode && (stored.mode & attributes::kModeBits) != look.mode) {
        Differs(name, "Mode differs");
    }
    const owners::Ids ids = owners::Restored(stored);
    if (ids.user != host::kUnchangedId && ids.user != look.owner) Differs(name, "Uid differs");
    if (ids.group != host::kUnchangedId && ids.group != look.group) Differs(name, "Gid differs");
    if (checked.time && stored.has_time && stored.time_fits && !SameTime(stored, look.mtime)) {
        Differs(name, "Mod time differs");
    }
}

using Extended = attributes::Attributes::Extended;
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// The attributes of one part (the ACLs, or the rest) of those an archive
// keeps, in the order of their names.
NamedValues PartOf(const std::vector<Extended>& extended, bool acl) {
    NamedValues part;
    for (const Extended& attribute : extended) {
        // What this user cannot list on the disk (trusted.* but for root)
        // is no difference.
        if (extended_attributes::Stored(attribute.name) &&
            extended_attributes::Listable(attribute.name) &&
            extended_attributes::IsAcl(attribute.name) == acl) {
            part.emplace_back(attribute.name, attribute.value);
        }
    }
    std::sort(part.begin(), part.end());
    return part;
}

// Holds each entry chosen against the disk, and says what differs.
class Comparer {
public:
    Comparer(DiskTree& disk, bool verbose) : disk_(disk), verbose_(verbose) {}

    void Check(ArchiveWalk& walk, const ArchiveEntry& entry) {
        // As stored, as tar -dv names it, also when its path is stripped.
        if (verbose_ && entry.named) {
            host::Print(names::Listed(entry.stored_path, entry.makes_directory) + "\n");
        }
        // What no unpack makes has nothing to be held against: the tester
        // tells the damage; the folder compared with is the user's own. A
        // path stripped away whole is passed over, as unpacking passes it.
        if (!entry.Makes()) return;
        const Attributes& stored = entry.attributes;
        const Kind kind = entry.has_attributes ? stored.kind : Kind::File;
        // A socket is made by the program that listens on it, never by an unpack.
        if (kind == Kind::Socket && !entry.second_name) return;
        // As tar names it: the path without a folder's '/'.
        const std::string name = names::Typed(entry.path.path);
        host::Result<OnDisk> found = disk_.Look(entry.path.path);
        if (!found) return NotChecked(name, "Cannot stat", found.error());
        const OnDisk& disk = found.value();
        if (entry.second_name) return CheckSecondName(entry, name, disk.look);
        if (KindOf(disk.look) != kind) return Differs(name, "File type differs");
        if (kind == Kind::File) {
            if (entry.has_attributes) CheckStatus(name, stored, disk.look, {});
            return CheckFile(walk, name, disk, entry.has_attributes ? &stored : nullptr);
        }
        if (attributes::IsDevice(kind) && stored.device &&
            (stored.device->major != disk.look.device_major ||
             stored.device->minor != disk.look.device_minor)) {
            return Differs(name, "Device number differs");
        }
        // A link has no mode of its own; a folder's time moves with every
        // name made or removed in it, and tar leaves it out too.
        CheckStatus(name, stored, disk.look,
                    {.mode = kind != Kind::Link, .time = kind != Kind::Directory});
        const host::Folder& folder = *disk.folder;
        CheckExtended(
            name, stored, folder.AttributeNamesOf(disk.leaf),
            [&](const std::string& attribute) { return folder.AttributeValueOf(disk.leaf, attribute); });
        if (kind == Kind::Link) CheckTarget(name, disk, stored.link_target);
    }

private:
    // A second name of a file is the same file as its first name: only the
    // link is compared, the data once under the first name.
    void CheckSecondName(const ArchiveEntry& entry, const std::string& name,
                         const host::LinkInfo& look) {
        const std::string first = names::Typed(entry.first_name.path);
        host::Result<OnDisk> found = disk_.Look(entry.first_name.path);
        if (!found) return NotChecked(first, "Cannot stat", found.error());
        if (found.value().look.identity != look.identity) Differs(name, "Not linked to " + first);
    }

    void CheckTarget(const std::string& name, const OnDisk& disk, const std::string& target) {
        host::Result<std::string> written = disk.folder->ReadLinkOf(disk.leaf);
        if (!written) return NotChecked(name, "Cannot readlink", written.error());
        if (written.value() != target) Differs(name, "Symlink differs");
    }

    // The extended attributes of the families an archive keeps (user.*,
    // security.* but the system's label, ACLs), each part by name and value:
    // `listed` on the disk, each value read by `value_of`.
    void CheckExtended(
        const std::string& name, const Attributes& stored,
        const host::Result<std::vector<std::string>>& listed,
        const std::function<host::Result<std::string>(const std::string&)>& value_of) {
        if (!listed) return NotChecked(name, "Cannot list extended attributes", listed.error());
        std::vector<Extended> there;
        for (const std::string& attribute : listed.value()) {
            if (!extended_attributes::Stored(attribute)) continue;
            host::Result<std::string> value = value_of(attribute);
            if (!value && value.error().code == ENODATA) continue;  // removed since it was listed
            if (!value) return NotChecked(name, "Cannot read extended attributes", value.error());
            there.push_back({attribute, std::move(value.value())});
        }
        if (PartOf(stored.extended, false) != PartOf(there, false)) {
            Differs(name, "Extended attributes differ");
        }
        if (PartOf(stored.extended, true) != PartOf(there, true)) Differs(name, "ACL differs");
    }

    // A regular file: its extended attributes, when `stored` (the entry's
    // attributes) says what they should be, read through the file opened;
    // then its data, when the sizes agree: a block of the file beside the
    // same bytes of the entry, the file's reading stopped at the first
    // difference; the walk then passes over the rest of the entry's data,
    // whose checksum is still checked. The whole size of a file in pieces
    // is known once all of them have been read. The file is opened without
    // following a link and without waiting: whatever took its name since it
    // was looked at is read as it is, never waited for.
    void CheckFile(ArchiveWalk& walk, const std::string& name, const OnDisk& disk,
                   const Attributes* stored) {
        const ArchiveEntry& entry = walk.current();
        const bool sizes_agree =
            entry.first_data_size == pieces::kPieceSize || entry.size == disk.look.size;
        if (!sizes_agree && stored == nullptr) return Differs(name, "Size differs");
        host::Result<host::File> opened = disk.folder->OpenForReading(disk.leaf);
        if (!opened) return NotChecked(name, "Cannot open", opened.error());
        host::File& file = opened.value();
        if (stored != nullptr) {
            CheckExtended(name, *stored, file.AttributeNames(),
                          [&](const std::string& attribute) { return file.AttributeValue(attribute); });
        }
        if (!sizes_agree) return Differs(name, "Size differs");
        if (archive_block_.empty()) {
            archive_block_.resize(kBlockSize);
            disk_block_.resize(kBlockSize);
        }
        bool differ = false;
        while (!differ) {
            host::Result<std::size_t> got = walk.Read(archive_block_.data(), archive_block_.size());
            // The end of the data, or a failure the walk reports as damage.
            if (!got || got.value() == 0) break;
            host::Result<std::size_t> read = file.ReadFull(disk_block_.data(), got.value());
            if (!read) return NotChecked(name, "Cannot read", read.error());
            differ = read.value() != got.value() ||
                     std::memcmp(archive_block_.data(), disk_block_.data(), got.value()) != 0;
        }
        walk.Skip();
        // The archive ends inside the data: the tester tells it.
        if (walk.entry_cut()) return;
        if (entry.size != disk.look.size) return Differs(name, "Size differs");
        if (differ) Differs(name, "Contents differ");
    }

    DiskTree& disk_;
    bool verbose_;
    std::vector<char> archive_block_;
    std::vector<char> disk_block_;
};

}  // namespace

void CompareArchive(const std::string& path, const std::string& folder,
                    selection::MemberChoice* choice, bool verbose, const ReadBack& read_back,
                    std::size_t strip) {
    host::Result<host::Folder> top = host::Folder::Open(host::HostPath{folder.empty() ? "." : folder});
    if (!top) {
        report::Error(report::Kind::NoOutputFolder, folder, "cannot open", top.error());
        return;
    }
    DiskTree disk(std::move(top.value()));
    Comparer comparer(disk, verbose);
    EntryTest test(EntryTest::Telling::Compare, ArchiveSubject(path));
    const std::optional<Pass> pass = WalkOver(
        path, read_back, choice, [&](const ArchiveEntry& entry) { test.Look(entry); }, /*verify=*/true,
        [&](ArchiveWalk& walk, const ArchiveEntry& entry) { comparer.Check(walk, entry); }, strip);
    if (!pass || pass->output_broken) return;
    test.End(*pass);
    // Names that chose nothing are known only when the whole archive was read.
    if (test.problems() == 0) ReportMissedNames(choice);
}
