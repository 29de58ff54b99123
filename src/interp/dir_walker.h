// The directory walker: adds every file of a directory (and, when asked, of
// its sub-directories) to the action list, with stored names made relative
// to a base directory when the directory tree is preserved.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace selection {
class PathExclusions;
}

// How a walk lists what it finds, as the job's settings (or the command
// line) had it when the walk was asked for.
struct WalkSettings {
    bool preserve_tree = true;     // stored names keep the path below the base directory
    bool attributes = false;       // directories, links and special files become entries
    bool one_file_system = false;  // folders on another file system are not entered
    // The command line's --exclude, matched against each entry's stored name
    // (the job's EXCLUDE is the walker's own: ExcludeFromWalks).
    selection::PathExclusions* excluded = nullptr;
};

// Walks `directory` depth first in listing order. Files are entered with the
// source path directory + name in host form (the names exactly as listed);
// directories are walked when `recurse` is on; anything else (FIFOs, sockets,
// links to directories) is skipped with a notice. Each listing is read whole
// and closed before the walk descends, so a tree of any depth costs a few
// descriptors at a time.
// Files and directories that match the walk exclusions, or the settings'
// exclusions, are left out, and a directory left out is not entered; nothing
// is printed for them.
// The part of the ADDDIR word that does not lie below the base directory was
// typed: a leading "..", separator or drive prefix is cut from it, so that no
// stored name climbs out; what the listing gave is stored as it is.
void add_a_dir(std::string base_directory, std::string directory, bool recurse,
               const WalkSettings& settings);
// Walks the folder at `host_directory` (host form, exact bytes) with
// everything below it, as add_a_dir walks with the tree preserved; each
// entry's stored name is its source path from byte `stored_from` on (the
// caller has cut what is not stored, and said so).
void add_tree(std::string host_directory, std::size_t stored_from, const WalkSettings& settings);
// Says on standard error that the first `removed` bytes of a name typed in
// the job (program form) are not stored, in the Linux form ("removing
// leading `../' from `../docs/'").
void AnnounceRemovedPrefix(std::string_view typed, std::size_t removed);
// The job's exclusions (EXCLUDE): a pattern is added, or all are forgotten.
void ExcludeFromWalks(std::string pattern);
void ClearWalkExclusions();
// Removes from the front of `path` what it shares with `base_directory`.
void DirAccordingTo(const std::string& base_directory, std::string& path);
