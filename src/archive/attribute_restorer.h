// Gives what an unpack made the attributes its entry stored: owner, mode,
// time and extended attributes, in the order that keeps each. What is
// refused is said on standard error and fails the run; a mode or a time
// the file system refuses leaves the entry as it is, its data all there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/attributes.h"
#include "archive/extended_attributes.h"
#include "host/file.h"
#include "host/folder.h"

class AttributeRestorer {
public:
    // `restore_owners`: running as root and not told otherwise, each entry
    // gets its stored owner back, and then its set-user-ID and set-group-ID
    // bits.
    explicit AttributeRestorer(bool restore_owners) : restore_owners_(restore_owners) {}

    // A file or a folder written here, its extended attributes set through
    // its own descriptor; `typed` names it in what is said.
    void Apply(host::File& file, const attributes::Attributes& attributes, const std::string& typed);
    void Apply(host::Folder& folder, const attributes::Attributes& attributes,
               const std::string& typed);

    // An entry that cannot be opened (a link, a FIFO, a device), held by a
    // descriptor of its own: its extended attributes are set by its name,
    // never following it, through `set_by_name`, which tells the file
    // system it lies on.
    using SetByName = std::function<host::Status(const std::string& name, std::string_view value,
                                                 std::uint64_t& device)>;
    void ApplyToNode(host::Node& node, const attributes::Attributes& attributes,
                     const std::string& typed, const SetByName& set_by_name);

private:
    template <typename Target>
    void ApplyThroughDescriptor(Target& target, const attributes::Attributes& attributes,
                                const std::string& typed);

    bool restore_owners_;
    extended_attributes::Restorer extended_;
};
