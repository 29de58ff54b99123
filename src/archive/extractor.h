// The extractor: creates the files of an unpack beneath the output
// directory, which it holds open by its descriptor for the whole unpack.
//
// Every name is reached one component at a time from that descriptor: each
// directory level is opened without following a link (made first when it is
// missing), and the file is created new in its parent's descriptor, after
// whatever held its name (a file, a link) is removed, never followed. Nothing
// is created or opened by a path that passes through a link, so another
// process that can write the output tree cannot redirect a write between a
// check and the write: there is no check apart from the write. The
// directories of the last few files stay open, since an archive's order
// groups the files of one directory.
//
// Files may be created from several threads at once (Create); everything
// else is called from the thread that reads the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/hash_index.h"
#include "host/folder.h"

class Extractor {
public:
    // `archive`: the archive being read, which is never replaced by a file of
    // the same name.
    // With `keep_old_files`, a file or link that was there before is never
    // replaced: making one under its name fails with EEXIST.
    // Called with a path below the output directory once the directory of
    // what is made there has been reached, before it is made: nothing in
    // the program; a test acts there.
    using BeforeMaking = std::function<void(const std::string& path)>;

    Extractor(host::Folder output, std::optional<host::FileIdentity> archive,
              bool keep_old_files = false, BeforeMaking before_making = nullptr);

    // A file just created, and whether it replaced a file or link that this
    // extractor had made (by its device and inode, so that names a
    // case-folding file system merges count too): two records of the
    // archive wrote one name.
    struct Created {
        host::File file;
        bool replaced_own_file = false;
    };
    // A new, empty file at `path` below the output directory: a relative host
    // path that the stored-name rule let through ('/' separators, no ".."
    // component). The directories it needs are made. Safe to call from
    // several threads at once.
    host::Result<Created> Create(const std::string& path);
    // Whether the output directory itself has been removed: nothing more
    // can be made in it.
    bool OutputRemoved() const { return output_.Removed(); }
    // The directory at `path` below the output directory, made when missing
    // (with the levels it needs) and kept when it is there.
    host::Status MakeDirectory(const std::string& path);
    // A symbolic link at `path` leading to `target`, which is only text here
    // and never followed. Whatever held the name (a file, a link) is removed
    // first; a directory stays (EISDIR), and so does the archive being read.
    host::Status MakeLink(const std::string& path, const std::string& target);
    // Sets an extended attribute of the link made at `path`, without
    // following it; `device` receives the file system it lies on.
    host::Status SetLinkAttribute(const std::string& path, const std::string& attribute,
                                  std::string_view value, std::uint64_t& device);
    // A second name `path` for the file made at `first` that has the
    // identity `made`, linked beneath the output directory and never through
    // a link. Whatever held the name is removed first, as for MakeLink;
    // refused when `first` no longer holds that file.
    host::Status MakeHardLink(const std::string& first, host::FileIdentity made,
                              const std::string& path);
    // A FIFO or a device at `path` (mknodat in its parent's descriptor),
    // with the permission bits `mode` narrowed by the umask. Whatever held
    // the name is removed first, as for a link.
    host::Status MakeSpecial(const std::string& path, host::SpecialKind kind, std::uint32_t mode,
                             std::uint32_t major, std::uint32_t minor);

    // The link (`special` None) or the FIFO or device at `path` that
    // MakeLink or MakeSpecial made, held by a descriptor of its own for
    // setting its owner, mode and time: refused when what holds the name
    // now is not what was made (another process put something else there).
    host::Result<host::Node> MadeNode(const std::string& path, host::SpecialKind special);
    // The directory at `path` reached afresh from the output directory, one
    // component at a time and never through a link, for setting its own
    // attributes once everything below it is written.
    host::Result<host::Folder> Reach(const std::string& path) const;

private:
    // A folder that stays open while one who reached it uses it, though
    // another thread lets it go from those held meanwhile.
    using SharedFolder = std::shared_ptr<const host::Folder>;
    struct HeldDirectory {
        std::string path;  // below the output directory, host form, no final '/'
        SharedFolder folder;
    };
    // The directory at `path` (empty: the output directory itself), held
    // open among the few most recently used, in front of them.
    host::Result<SharedFolder> Directory(const std::string& path);
    host::Result<host::Folder> OpenOrMake(const std::string& path);
    std::vector<HeldDirectory>::iterator Held(std::string_view path);
    SharedFolder Hold(std::string path, host::Folder folder);
    // When descriptors run out (a low `ulimit -n`): halves how many folders
    // are held from now on and lets all but the first `keep` go now.
    void HoldFewer(std::size_t keep);
    // The same when creating a file ran out of descriptors: lets all folders
    // held but the first go; false when there were none to let go.
    bool LetFoldersGo();
    static bool OutOfDescriptors(const host::Error& error);
    host::Result<host::File> CreateIn(const host::Folder& parent, const std::string& name,
                                      const std::string& path, bool& replaced_own_file);
    // Makes the entry at `path` that `make(parent, name)` makes, after
    // removing what holds the name; `call` names the call in a failure.
    template <typename Make>
    host::Status MakeEntry(const std::string& path, const char* call, Make make);
    // Makes room for a new entry `name` in `parent` (`path` below the output
    // directory): what holds it is removed unless it is a directory or the
    // archive being read. `replaced_own_file`: set when what held it was
    // made by this extractor.
    host::Status Vacate(const host::Folder& parent, const std::string& name,
                        const std::string& path, bool& replaced_own_file) const;
    // Remembers the entry `look` tells of as made under `path`.
    void Remember(const host::FileIdentity& identity, host::FileTime changed,
                  const std::string& path);
    // Whether the entry with `identity`, changed last at `changed`, is one
    // this unpack made under `path`. The path counts too: another program
    // may remove an entry made here and the kernel give its inode to a new
    // file under another name.
    bool MadeAs(const host::FileIdentity& identity, host::FileTime changed,
                const std::string& path) const;

    host::Folder output_;
    SharedFolder shared_output_;  // the same, not owned: what Directory("") gives
    std::optional<host::FileIdentity> archive_;
    bool keep_old_files_ = false;
    BeforeMaking before_making_;
    std::vector<HeldDirectory> held_;  // the most recently used first
    std::size_t held_limit_;           // how many may be held
    // The files, links and special files made: a 64-bit hash of each one's
    // identity and of the path it was made under, eight bytes an entry
    // however long its path. A hash that another entry's matches by chance
    // (one in 2^64 / n) could take an entry for one this unpack made: it
    // would at most be named stored twice, since an entry changed last
    // before the first one made here never counts (MadeAs), so a file that
    // was there before the unpack is never taken for its own and replaced
    // with --keep-old-files.
    HashIndex made_;
    // When the first entry made here last changed: the entries this unpack
    // makes change at that time or later.
    std::optional<host::FileTime> first_made_;
    // Guards what threads creating files share: the folders held, how many
    // may be, and what was made.
    mutable std::mutex lock_;
};
