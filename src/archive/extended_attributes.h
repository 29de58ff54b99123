// Extended attributes and ACLs of packed entries: which are stored, how they
// are read from a source and set on what an unpack makes.
//
// Four families travel: `user.*`, `security.*` (but not
// `security.selinux`, a label of the system it was made on), `trusted.*`
// (which only root can list: overlay file systems keep their state there)
// and the ACLs `system.posix_acl_access` and `system.posix_acl_default`. An
// unpack sets `user.*` and ACLs on what it makes, which its user owns;
// `security.*` and `trusted.*` only when run as root, and `security.capability` last of all, since a write or
// a change of owner clears it. `user.*` goes before the mode, since a normal
// user may set it only while the file can be written, the rest after it (a
// mode set later would change an ACL's mask). Anything else in an archive is
// left aside with a notice.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/attributes.h"
#include "host/result.h"
#include "report/report.h"

namespace extended_attributes {

using Extended = attributes::Attributes::Extended;

// Whether an attribute of this name is stored.
bool Stored(std::string_view name);
// Whether this process can list it on a file: trusted.* only as root.
bool Listable(std::string_view name);
// Whether it is an access or default ACL.
bool IsAcl(std::string_view name);

// The attributes to store of `names` (a listing of the source's), each read
// by `value_of`. What cannot be read is said on standard error, naming
// `shown`, and fails the run; the rest is kept.
std::vector<Extended> Collect(
    const host::Result<std::vector<std::string>>& names,
    const std::function<host::Result<std::string>(const std::string&)>& value_of,
    const report::Subject& shown);

// Sets the attributes of the entries an unpack makes. A family the file
// system refuses is said once per file system, a failure on one file once
// for that file; both fail the run.
class Restorer {
public:
    Restorer();
    using Setter = std::function<host::Status(const std::string&, std::string_view)>;
    enum class Stage { BeforeMode, AfterMode };
    // Sets those of `extended` that belong to `stage` by `set`,
    // security.capability last, on the entry `shown` of the file system
    // `device`.
    void Restore(const std::vector<Extended>& extended, Stage stage, std::uint64_t device,
                 const std::string& shown, const Setter& set);

private:
    bool root_ = false;
    std::set<int> told_root_only_;  // the families a normal user was told stay behind
    std::set<std::pair<std::uint64_t, int>> refused_;  // (file system, family) told
};

}  // namespace extended_attributes
