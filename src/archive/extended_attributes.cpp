/*
 * Sorts extended attribute names into families and uses the family to decide which are packed,
 * which this process may list and how each is set back. Collect filters a listing through Stored
 * and reads each value, reporting failures but skipping attributes gone since the listing. A
 * Restorer is called per entry for each stage: it sets user.* in the before-mode stage, every
 * other family after it, and holds security.capability back to the end of its stage. Its sets of
 * families and (device, family) pairs already told about last across entries, so each such notice
 * appears once per Restorer.
 */
#include "archive/extended_attributes.h"

#include <cerrno>

#include "host/users.h"
#include "report/report.h"

namespace extended_attributes {
namespace {

enum class Family { User, Security, Trusted, Acl, Other };

constexpr std::string_view kCapability = "security.capability";

bool StartsWith(std::string_view text, std::string_view start) {
    // substr clamps to the text's length, so a shorter text compares unequal instead of throwing:
    // "user" against "user." is false.
    return text.substr(0, start.size()) == start;
}

Family FamilyOf(std::string_view name) {
    if (StartsWith(name, "user.")) return Family::User;
    if (name == "system.posix_acl_access" || name == "system.posix_acl_default") return Family::Acl;
    // security.selinux falls through to Other, so it is neither stored nor restored.
    if (StartsWith(name, "security.") && name != "security.selinux") return Family::Security;
    if (StartsWith(name, "trusted.")) return Family::Trusted;
    return Family::Other;
}

// Families that only root may read or set.
bool RootsOnly(Family family) { return family == Family::Security || family == Family::Trusted; }

const char* FamilyText(Family family) {
    switch (family) {
        case Family::User: return "user.* attributes";
        case Family::Security: return "security.* attributes";
        case Family::Trusted: return "trusted.* attributes";
        case Family::Acl: return "ACLs";
        case Family::Other: break;
    }
    return "attributes";
}

// What the file system answers for a family it does not hold.
bool Unsupported(int code) { return code == ENOTSUP || code == EOPNOTSUPP; }

}  // namespace

bool Stored(std::string_view name) { return FamilyOf(name) != Family::Other; }

bool Listable(std::string_view name) {
    // Static, so the effective user is looked up once per process, on the first call, and a later
    // change of user is not seen.
    static const bool root = host::EffectiveUserId() == 0;
    return FamilyOf(name) != Family::Trusted || root;
}

bool IsAcl(std::string_view name) { return FamilyOf(name) == Family::Acl; }

std::vector<Extended> Collect(
    const host::Result<std::vector<std::string>>& names,
    const std::function<host::Result<std::string>(const std::string&)>& value_of,
    const report::Subject& shown) {
    std::vector<Extended> kept;
    if (!names) {
        report::Error(report::Kind::NotPacked, shown, "extended attributes not packed",
                      names.error());
        return kept;
    }
    for (const std::string& name : names.value()) {
        if (!Stored(name)) continue;
        if (name.find('=') != std::string::npos) {
            // An attribute word's name ends at its first '='.
            report::Error(report::Kind::NotPacked, shown, "extended attribute not packed",
                          "`" + name + "' holds a `='");
            continue;
        }
        host::Result<std::string> value = value_of(name);
        if (!value) {
            // Removed since it was listed is as good as never there.
            if (value.error().code == ENODATA) continue;
            report::Error(report::Kind::NotPacked, shown,
                          "extended attribute " + name + " not packed", value.error());
            continue;
        }
        kept.push_back({name, std::move(value.value())});
    }
    return kept;
}

Restorer::Restorer() : root_(host::EffectiveUserId() == 0) {}

void Restorer::Restore(const std::vector<Extended>& extended, Stage stage, std::uint64_t device,
                       const std::string& shown, const Setter& set) {
    const Extended* capability = nullptr;
    auto restore_one = [&](const Extended& attribute) {
        const Family family = FamilyOf(attribute.name);
        // A comparison of two booleans: user.* passes only in BeforeMode and every other family
        // only in AfterMode. An ACL in BeforeMode gives false != true and is skipped.
        if ((family == Family::User) != (stage == Stage::BeforeMode)) return;
        if (family == Family::Other) {
            report::Note(shown, "attribute xattr." + attribute.name + " not restored",
                         "not a user.*, security.*, trusted.* or ACL attribute");
            return;
        }
        if (RootsOnly(family) && !root_) {
            // insert's second is true only when the family was not yet in the set, so each
            // root-only family is noted once for this Restorer, not once per entry.
            if (told_root_only_.insert(static_cast<int>(family)).second) {
                report::Note(shown,
                             std::string(FamilyText(family)) + " not restored, here or elsewhere",
                             "only root may set them");
            }
            return;
        }
        const host::Status set_one = set(attribute.name, attribute.value);
        if (set_one) return;
        if (!Unsupported(set_one.error().code)) {
            report::Error(report::Kind::NotRestored, shown,
                          "extended attribute " + attribute.name + " not restored",
                          set_one.error());
        } else if (refused_.insert({device, static_cast<int>(family)}).second) {
            report::Error(report::Kind::NotRestored, shown,
                          std::string(FamilyText(family)) + " not restored on its file system",
                          set_one.error());
        } else {
            report::Record(report::Kind::NotRestored);  // said once per file system
        }
    };
    for (const Extended& attribute : extended) {
        // Held back rather than set in list order, so that it is set after every other attribute
        // of this stage.
        if (attribute.name == kCapability) {
            capability = &attribute;
            continue;
        }
        restore_one(attribute);
    }
    if (capability != nullptr) restore_one(*capability);
}

}  // namespace extended_attributes
