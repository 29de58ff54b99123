#include "archive/attribute_restorer.h"

#include "archive/owners.h"
#include "host/users.h"
#include "report/report.h"

namespace {

host::FileTime TimeOf(const attributes::Attributes& attributes) {
    return host::FileTime{attributes.seconds, attributes.nanoseconds};
}

bool HasTime(const attributes::Attributes& attributes) {
    return attributes.has_time && attributes.time_fits;
}

// The file system a file or a folder lies on, for the notes on what it refuses.
std::uint64_t DeviceOf(const host::File& file) {
    auto identity = file.Identity();
    return identity ? identity.value().device : 0;
}
std::uint64_t DeviceOf(const host::Folder& folder) {
    auto identity = folder.IdentityOfName(".");
    return identity ? identity.value().device : 0;
}

// Gives an entry its stored owner, when the run restores owners: the ids
// set, or none (host::kUnchangedId) when nothing could be. A failure is
// said on standard error and fails the run; the entry stays the unpack's.
template <typename Target>
owners::Ids ApplyOwner(Target& target, const attributes::Attributes& attributes,
                       bool restore_owners, const std::string& typed) {
    const owners::Ids none{host::kUnchangedId, host::kUnchangedId};
    if (!restore_owners) return none;
    const owners::Ids ids = owners::Restored(attributes);
    if (!ids.Any()) return none;
    if (const host::Status set = target.SetOwner(ids.user, ids.group); !set) {
        report::Error(report::Kind::NotRestored, typed, "owner not restored", set.error());
        return none;
    }
    return ids;
}

// The mode bits an entry may get: set-user-ID only once its user is set,
// set-group-ID only once its group is, so that an archive never makes a
// set-ID file of someone it does not name (a normal user's unpack never
// sets them at all).
std::uint32_t AllowedModeBits(const owners::Ids& set) {
    std::uint32_t bits = attributes::kModeBits & ~attributes::kSetIdBits;
    if (set.user != host::kUnchangedId) bits |= 04000;
    if (set.group != host::kUnchangedId) bits |= 02000;
    return bits;
}

using Stage = extended_attributes::Restorer::Stage;

// Sets what the attributes say, in the order that keeps each: the owner (a
// change of owner clears the set-ID bits and a capability), the mode, then
// the time. The extended attributes come before the time, user.* before the
// mode (it needs an entry that can be written) and the rest after it (an
// ACL sets the group bits again): `restore` sets those of a stage. A mode or
// a time that cannot be set is said on standard error and fails the run, as
// an owner does; the entry keeps the unpack's, and its data is all there.
// A symbolic link has no mode of its own on Linux: that refusal is none.
template <typename Target, typename RestoreStage>
void ApplyInOrder(Target& target, const attributes::Attributes& attributes, bool restore_owners,
                  const std::string& typed, RestoreStage restore) {
    const owners::Ids set = ApplyOwner(target, attributes, restore_owners, typed);
    if (!attributes.extended.empty()) restore(Stage::BeforeMode);
    if (attributes.has_mode && attributes.kind != attributes::Kind::Link) {
        if (const host::Status given = target.SetMode(attributes.mode & AllowedModeBits(set));
            !given) {
            report::Error(report::Kind::NotRestored, typed, "mode not restored", given.error());
        }
    }
    if (!attributes.extended.empty()) restore(Stage::AfterMode);
    if (HasTime(attributes)) {
        if (const host::Status given = target.SetTimes(TimeOf(attributes)); !given) {
            report::Error(report::Kind::NotRestored, typed, "time not restored", given.error());
        }
    }
}

}  // namespace

// A file or a folder: its extended attributes are set through its own
// descriptor.
template <typename Target>
void AttributeRestorer::ApplyThroughDescriptor(Target& target,
                                               const attributes::Attributes& attributes,
                                               const std::string& typed) {
    ApplyInOrder(target, attributes, restore_owners_, typed, [&](Stage stage) {
        extended_.Restore(attributes.extended, stage, DeviceOf(target), typed,
                          [&](const std::string& name, std::string_view value) {
                              return target.SetAttribute(name, value);
                          });
    });
}

void AttributeRestorer::Apply(host::File& file, const attributes::Attributes& attributes,
                              const std::string& typed) {
    ApplyThroughDescriptor(file, attributes, typed);
}

void AttributeRestorer::Apply(host::Folder& folder, const attributes::Attributes& attributes,
                              const std::string& typed) {
    ApplyThroughDescriptor(folder, attributes, typed);
}

void AttributeRestorer::ApplyToNode(host::Node& node, const attributes::Attributes& attributes,
                                    const std::string& typed, const SetByName& set_by_name) {
    std::uint64_t device = 0;
    ApplyInOrder(node, attributes, restore_owners_, typed, [&](Stage stage) {
        extended_.Restore(attributes.extended, stage, device, typed,
                          [&](const std::string& name, std::string_view value) {
                              return set_by_name(name, value, device);
                          });
    });
}
