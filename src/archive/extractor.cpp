#include "archive/extractor.h"

#include <algorithm>

#include <cerrno>
#include <string_view>
#include <utility>


namespace {

// Directories held open at once: enough for a file beside a few levels of
// sub-directories while the directories of the entries read ahead for the
// workers are made, few enough to cost nothing.
constexpr std::size_t kHeldDirectories = 32;

// Rounds of removing what holds a name and creating the file, when another
// process keeps putting something there.
constexpr int kCreateRounds = 4;

// Makes each missing level of `relative_path` below `base` and opens it,
// one component at a time, never through a link.
host::Result<host::Folder> MakeBeneath(const host::Folder& base, std::string_view relative_path) {
    host::Result<host::Folder> level = base.Duplicate();
    for (std::size_t begin = 0; level && begin < relative_path.size();) {
        const std::size_t end = std::min(relative_path.find('/', begin), relative_path.size());
        const std::string component(relative_path.substr(begin, end - begin));
        begin = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return host::Error{EXDEV, "openat"};  // as openat2 refuses it
        host::Result<host::Folder> next = level.value().OpenFolder(component);
        if (!next && next.error().code == ENOENT) {
            // Made meanwhile by someone else is as good as made here.
            const host::Status made = level.value().MakeFolder(component);
            if (!made && made.error().code != EEXIST) return made.error();
            next = level.value().OpenFolder(component);
        }
        level = std::move(next);
    }
    return level;
}

}  // namespace

Extractor::Extractor(host::Folder output, std::optional<host::FileIdentity> archive,
                     bool keep_old_files, BeforeMaking before_making)
    : output_(std::move(output)),
      archive_(archive),
      keep_old_files_(keep_old_files),
      before_making_(std::move(before_making)),
      held_limit_(kHeldDirectories) {
    shared_output_ = SharedFolder(SharedFolder(), &output_);
}

namespace {

// A path split into the directory that holds its last component and that
// component; an error when the last component names no file.
struct PathEnd {
    std::string directory;
    std::string name;
};

host::Result<PathEnd> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    PathEnd end{slash == std::string::npos ? "" : path.substr(0, slash),
                slash == std::string::npos ? path : path.substr(slash + 1)};
    if (end.name.empty() || end.name == "." || end.name == "..") {
        return host::Refusal("a name that ends in a directory, not a file");
    }
    return end;
}

}  // namespace

host::Result<Extractor::Created> Extractor::Create(const std::string& path) {
    host::Result<PathEnd> end = SplitPath(path);
    if (!end) return end.error();
    host::Result<SharedFolder> parent = Directory(end.value().directory);
    if (!parent) return parent.error();
    if (before_making_) before_making_(path);
    Created created;
    host::Result<host::File> file =
        CreateIn(*parent.value(), end.value().name, path, created.replaced_own_file);
    if (!file) return file.error();
    if (auto look = file.value().Info()) Remember(look.value().identity, look.value().ctime, path);
    created.file = std::move(file.value());
    return created;
}

host::Status Extractor::MakeDirectory(const std::string& path) {
    host::Result<SharedFolder> made = Directory(path);
    if (!made) return made.error();
    return {};
}

template <typename Make>
host::Status Extractor::MakeEntry(const std::string& path, const char* call, Make make) {
    host::Result<PathEnd> end = SplitPath(path);
    if (!end) return end.error();
    host::Result<SharedFolder> parent = Directory(end.value().directory);
    if (!parent) return parent.error();
    if (before_making_) before_making_(path);
    bool replaced_own_file = false;
    const host::Folder& folder = *parent.value();
    for (int round = 0; round < kCreateRounds; ++round) {
        host::Status made = make(folder, end.value().name);
        if (made) {
            // What cannot be looked at is not known as made here: its
            // attributes are not set, and the look's failure says why.
            auto look = folder.ExamineName(end.value().name);
            if (!look) return look.error();
            Remember(look.value().identity, look.value().ctime, path);
        }
        if (made || made.error().code != EEXIST) return made;
        VARKEL_TRY(Vacate(folder, end.value().name, path, replaced_own_file));
    }
    return host::Error{EEXIST, call};
}

host::Status Extractor::MakeLink(const std::string& path, const std::string& target) {
    return MakeEntry(path, "symlinkat", [&](const host::Folder& folder, const std::string& name) {
        return folder.MakeLink(target, name);
    });
}

host::Status Extractor::MakeSpecial(const std::string& path, host::SpecialKind kind,
                                    std::uint32_t mode, std::uint32_t major, std::uint32_t minor) {
    return MakeEntry(path, "mknodat", [&](const host::Folder& folder, const std::string& name) {
        return folder.MakeSpecial(name, kind, mode, major, minor);
    });
}

host::Result<host::Node> Extractor::MadeNode(const std::string& path, host::SpecialKind special) {
    host::Result<PathEnd> end = SplitPath(path);
    if (!end) return end.error();
    host::Result<SharedFolder> parent = Directory(end.value().directory);
    if (!parent) return parent.error();
    host::Result<host::Node> node = parent.value()->OpenNode(end.value().name);
    if (!node) return node;
    host::Result<host::LinkInfo> look = node.value().Look();
    if (!look) return look.error();
    auto identity = node.value().Identity();
    if (!identity) return identity.error();
    const bool as_made = look.value().is_link == (special == host::SpecialKind::None) &&
                         look.value().special == special &&
                         MadeAs(identity.value(), look.value().ctime, path);
    if (!as_made) return host::Refusal("another entry took its name meanwhile");
    return node;
}

host::Status Extractor::SetLinkAttribute(const std::string& path, const std::string& attribute,
                                         std::string_view value, std::uint64_t& device) {
    host::Result<PathEnd> end = SplitPath(path);
    if (!end) return end.error();
    host::Result<SharedFolder> parent = Directory(end.value().directory);
    if (!parent) return parent.error();
    if (auto identity = parent.value()->IdentityOfName(end.value().name)) {
        device = identity.value().device;
    }
    return parent.value()->SetAttributeOf(end.value().name, attribute, value);
}

host::Status Extractor::MakeHardLink(const std::string& first, host::FileIdentity made,
                                     const std::string& path) {
    host::Result<PathEnd> first_end = SplitPath(first);
    host::Result<PathEnd> end = SplitPath(path);
    if (!first_end) return first_end.error();
    if (!end) return end.error();
    // Kept open by this hold though reaching the second name's folder lets
    // it go from those held.
    host::Result<SharedFolder> first_folder = Directory(first_end.value().directory);
    if (!first_folder) return first_folder.error();
    const std::string& first_name = first_end.value().name;
    // Whether the name holds the file restored; the failed look when it
    // could not be looked at.
    auto holds_made = [&](const host::Folder& folder, const std::string& name) -> host::Result<bool> {
        auto identity = folder.IdentityOfName(name);
        if (!identity) return identity.error();
        return identity.value() == made;
    };
    host::Result<bool> first_holds = holds_made(*first_folder.value(), first_name);
    if (!first_holds) return first_holds.error();
    if (!first_holds.value()) return host::Refusal("its first name no longer holds the file restored");
    host::Result<SharedFolder> parent = Directory(end.value().directory);
    if (!parent) return parent.error();
    if (before_making_) before_making_(path);
    bool replaced_own_file = false;
    for (int round = 0; round < kCreateRounds; ++round) {
        host::Status linked =
            first_folder.value()->MakeHardLink(first_name, *parent.value(), end.value().name);
        if (linked) {
            host::Result<bool> link_holds = holds_made(*parent.value(), end.value().name);
            if (!link_holds || !link_holds.value()) {
                // Something else took the first name meanwhile, or the link
                // cannot be looked at: it goes again.
                (void)parent.value()->Remove(end.value().name);
                if (!link_holds) return link_holds.error();
                return host::Refusal("its first name no longer holds the file restored");
            }
        }
        if (linked || linked.error().code != EEXIST) return linked;
        VARKEL_TRY(Vacate(*parent.value(), end.value().name, path, replaced_own_file));
    }
    return host::Error{EEXIST, "linkat"};
}

host::Result<host::Folder> Extractor::Reach(const std::string& path) const {
    return output_.OpenBeneath(path);
}

host::Result<Extractor::SharedFolder> Extractor::Directory(const std::string& path) {
    if (path.empty()) return shared_output_;
    std::lock_guard<std::mutex> hold(lock_);
    if (const auto held = Held(path); held != held_.end()) {
        // The most recently used first: it is the last to be let go.
        std::rotate(held_.begin(), held, held + 1);
        return held_.front().folder;
    }
    host::Result<host::Folder> reached = OpenOrMake(path);
    if (!reached && OutOfDescriptors(reached.error())) {
        // Folders held open took what the process may have: hold fewer from
        // now on, and reach this one from the top.
        HoldFewer(0);
        reached = OpenOrMake(path);
    }
    if (!reached) return reached.error();
    return Hold(path, std::move(reached.value()));
}

host::Result<host::Folder> Extractor::OpenOrMake(const std::string& path) {
    // From the nearest directory above that is held open, else from the top.
    const host::Folder* base = &output_;
    std::string_view rest = path;
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        if (const auto held = Held(std::string_view(path).substr(0, slash)); held != held_.end()) {
            base = held->folder.get();
            rest = std::string_view(path).substr(slash + 1);
            break;
        }
    }
    // Usually every level is there already (one call); otherwise they are made.
    host::Result<host::Folder> reached = base->OpenBeneath(std::string(rest));
    if (!reached && reached.error().code == ENOENT) reached = MakeBeneath(*base, rest);
    return reached;
}

std::vector<Extractor::HeldDirectory>::iterator Extractor::Held(std::string_view path) {
    return std::find_if(held_.begin(), held_.end(),
                        [&](const HeldDirectory& held) { return held.path == path; });
}

Extractor::SharedFolder Extractor::Hold(std::string path, host::Folder folder) {
    while (held_.size() >= held_limit_) held_.pop_back();
    held_.insert(held_.begin(), HeldDirectory{std::move(path),
                                              std::make_shared<host::Folder>(std::move(folder))});
    return held_.front().folder;
}

void Extractor::HoldFewer(std::size_t keep) {
    held_limit_ = std::max<std::size_t>(1, std::min(held_limit_, held_.size()) / 2);
    if (held_.size() > keep) held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(keep), held_.end());
}

bool Extractor::LetFoldersGo() {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_.size() <= 1) return false;
    // The folder reached last, most likely the parent, is the one kept; the
    // parent stays open in any case while its creator holds it.
    HoldFewer(1);
    return true;
}

bool Extractor::OutOfDescriptors(const host::Error& error) {
    return error.code == EMFILE || error.code == ENFILE;
}

host::Result<host::File> Extractor::CreateIn(const host::Folder& parent, const std::string& name,
                                             const std::string& path, bool& replaced_own_file) {
    for (int round = 0; round < kCreateRounds; ++round) {
        host::Result<host::File> created = parent.CreateNewFile(name);
        if (!created && OutOfDescriptors(created.error()) && LetFoldersGo()) {
            created = parent.CreateNewFile(name);
        }
        if (created || created.error().code != EEXIST) return created;
        if (host::Status vacated = Vacate(parent, name, path, replaced_own_file); !vacated) {
            return vacated.error();
        }
    }
    return host::Error{EEXIST, "openat"};
}

namespace {

// Spreads the bits of `value` over the whole word (the finalizer of
// SplitMix64), so that identities and paths that differ little differ
// everywhere.
std::uint64_t Mixed(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// One 64-bit hash of an entry's identity and the path it was made under.
std::uint64_t MadeKey(const host::FileIdentity& identity, const std::string& path) {
    const std::uint64_t of_identity = Mixed(identity.inode + Mixed(identity.device));
    return Mixed(of_identity ^ static_cast<std::uint64_t>(std::hash<std::string>{}(path)));
}

}  // namespace

void Extractor::Remember(const host::FileIdentity& identity, host::FileTime changed,
                         const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    // The earliest, not the first remembered: workers remember in any order.
    if (!first_made_ || changed < *first_made_) first_made_ = changed;
    made_.Put(MadeKey(identity, path));
}

bool Extractor::MadeAs(const host::FileIdentity& identity, host::FileTime changed,
                       const std::string& path) const {
    // A look at the disk backs the hash: an entry that last changed before
    // the first one this unpack made was there before it.
    std::lock_guard<std::mutex> hold(lock_);
    return first_made_ && changed >= *first_made_ && made_.Find(MadeKey(identity, path));
}

host::Status Extractor::Vacate(const host::Folder& parent, const std::string& name,
                               const std::string& path, bool& replaced_own_file) const {
    // The archive being read may lie in the output tree under this very
    // name: it stays, and the record is not written.
    const host::Result<host::LinkInfo> look = parent.ExamineName(name);
    if (look && MadeAs(look.value().identity, look.value().ctime, path)) replaced_own_file = true;
    if (look && archive_ && look.value().identity == *archive_) {
        return host::Refusal("the archive being unpacked holds this name");
    }
    if (keep_old_files_ && !replaced_own_file) {
        return host::Refusal("it exists, and old files are kept");
    }
    // A directory under the name fails here with EISDIR and stays.
    const host::Status removed = parent.Remove(name);
    if (!removed && removed.error().code != ENOENT) return removed.error();
    return {};
}

