/*
 * Looks up owner names and ids in this machine's databases through four memos: one for each
 * direction, for users and for groups. Each memo is a mutex-guarded map from key to the optional
 * answer, kept for the rest of the run. Describe stores an entry's ids with the names found for
 * them. Restored turns stored names back into local ids, falling back to the stored ids. Listed
 * shows each owner by name, else id, else "-".
 */
#include "archive/owners.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "host/users.h"

namespace owners {
namespace {

// What one database said about a key, kept for the rest of the run. The
// workers of an unpack ask at once; an answer, once kept, stays where it is.
template <typename Key, typename Value>
class Memo {
public:
    template <typename LookUp>
    const std::optional<Value>& Get(const Key& key, LookUp look_up) {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = known_.find(key);
        if (found == known_.end()) {
            // The database is asked only on the first request for a key, under the lock, so
            // concurrent workers never ask twice; a failed look-up is kept as nullopt, so a
            // missing name is not asked again either.
            auto answer = look_up(key);
            found = known_.emplace(key, answer ? std::optional<Value>(answer.value()) : std::nullopt)
                        .first;
        }
        // The reference stays valid after the lock is released: unordered_map elements do not move
        // on rehash, and nothing is ever erased.
        return found->second;
    }

private:
    std::mutex lock_;
    std::unordered_map<Key, std::optional<Value>> known_;
};

Memo<std::uint32_t, std::string> user_names;
Memo<std::uint32_t, std::string> group_names;
Memo<std::string, std::uint32_t> user_ids;
Memo<std::string, std::uint32_t> group_ids;

// The stored name wins when this machine knows it. For example, "alice" unknown here with stored
// uid 1000 gives 1000, and no name and no id gives host::kUnchangedId.
std::uint32_t RestoredId(const std::string& name, const std::optional<std::uint32_t>& stored,
                         Memo<std::string, std::uint32_t>& ids,
                         host::Result<std::uint32_t> (*look_up)(const std::string&)) {
    if (!name.empty()) {
        if (const std::optional<std::uint32_t>& here = ids.Get(name, look_up)) return *here;
    }
    return stored.value_or(host::kUnchangedId);
}

std::string ListedPart(const std::string& name, const std::optional<std::uint32_t>& id) {
    if (!name.empty()) return name;
    return id ? std::to_string(*id) : "-";
}

}  // namespace

void Describe(std::uint32_t uid, std::uint32_t gid, attributes::Attributes& attributes) {
    attributes.uid = uid;
    attributes.gid = gid;
    attributes.user = user_names.Get(uid, host::UserName).value_or("");
    attributes.group = group_names.Get(gid, host::GroupName).value_or("");
}

bool Ids::Any() const { return user != host::kUnchangedId || group != host::kUnchangedId; }

Ids Restored(const attributes::Attributes& attributes) {
    return {RestoredId(attributes.user, attributes.uid, user_ids, host::UserId),
            RestoredId(attributes.group, attributes.gid, group_ids, host::GroupId)};
}

std::string Listed(const attributes::Attributes& attributes) {
    return ListedPart(attributes.user, attributes.uid) + "/" +
           ListedPart(attributes.group, attributes.gid);
}

}  // namespace owners
