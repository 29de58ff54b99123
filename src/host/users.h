// The host layer's users and groups: names by id, ids by name, and who this
// process is.
#pragma once

#include <cstdint>
#include <string>

#include "host/result.h"

namespace host {

// An owner or group id that the SetOwner functions (file.h, folder.h) leave
// as it is.
inline constexpr std::uint32_t kUnchangedId = 0xFFFFFFFF;

// The name of the user or group `id` in this machine's databases
// (getpwuid_r, getgrgid_r), and the id of a name (getpwnam_r, getgrnam_r):
// ENOENT when the database has no such entry.
Result<std::string> UserName(std::uint32_t id);
Result<std::string> GroupName(std::uint32_t id);
Result<std::uint32_t> UserId(const std::string& name);
Result<std::uint32_t> GroupId(const std::string& name);
// This process's effective user id (geteuid): 0 for root.
std::uint32_t EffectiveUserId();

}  // namespace host
