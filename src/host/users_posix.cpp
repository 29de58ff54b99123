// POSIX implementation of the host layer's users and groups (see users.h).
#include "host/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace host {
namespace {

// Runs a reentrant database look-up (getpwuid_r and its kin) with a buffer
// that grows until the entry fits; what `take` makes of the entry found,
// or ENOENT when there is none.
template <typename Entry, typename Value, typename LookUp, typename Take>
Result<Value> LookUpEntry(const char* call, LookUp look_up, Take take) {
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry {};
        Entry* found = nullptr;
        const int failed = look_up(&entry, buffer.data(), buffer.size(), &found);
        if (failed == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failed != 0) return Error{failed, call};
        if (found == nullptr) return Error{ENOENT, call};
        return take(*found);
    }
}

}  // namespace

Result<std::string> UserName(std::uint32_t id) {
    return LookUpEntry<passwd, std::string>(
        "getpwuid_r",
        [&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return getpwuid_r(id, entry, buffer, size, found);
        },
        [](const passwd& entry) { return std::string(entry.pw_name); });
}

Result<std::string> GroupName(std::uint32_t id) {
    return LookUpEntry<group, std::string>(
        "getgrgid_r",
        [&](group* entry, char* buffer, std::size_t size, group** found) {
            return getgrgid_r(id, entry, buffer, size, found);
        },
        [](const group& entry) { return std::string(entry.gr_name); });
}

Result<std::uint32_t> UserId(const std::string& name) {
    return LookUpEntry<passwd, std::uint32_t>(
        "getpwnam_r",
        [&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
            return getpwnam_r(name.c_str(), entry, buffer, size, found);
        },
        [](const passwd& entry) { return static_cast<std::uint32_t>(entry.pw_uid); });
}

Result<std::uint32_t> GroupId(const std::string& name) {
    return LookUpEntry<group, std::uint32_t>(
        "getgrnam_r",
        [&](group* entry, char* buffer, std::size_t size, group** found) {
            return getgrnam_r(name.c_str(), entry, buffer, size, found);
        },
        [](const group& entry) { return static_cast<std::uint32_t>(entry.gr_gid); });
}

std::uint32_t EffectiveUserId() { return static_cast<std::uint32_t>(geteuid()); }

}  // namespace host
