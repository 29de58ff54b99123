// Owners of packed entries: the names stored beside their ids, and the ids
// an unpack gives back.
//
// Each id or name is looked up in this machine's user and group databases
// once per run and kept: a tree of a million files has a handful of owners.
// The look-ups are made from the thread that writes or reads the archive.
#pragma once

#include <cstdint>
#include <string>

#include "archive/attributes.h"

namespace owners {

// Fills in the owner words of `attributes`: the ids, and their names where
// this machine has them.
void Describe(std::uint32_t uid, std::uint32_t gid, attributes::Attributes& attributes);

// The user and group an entry gets back, as tar gives them: the stored
// name's id on this machine, else the stored id; host::kUnchangedId where
// neither was stored.
struct Ids {
    std::uint32_t user;
    std::uint32_t group;
    bool Any() const;
};
Ids Restored(const attributes::Attributes& attributes);

// The owner as a long listing shows it, "root/shadow": each name, else its
// id, else "-".
std::string Listed(const attributes::Attributes& attributes);

}  // namespace owners
