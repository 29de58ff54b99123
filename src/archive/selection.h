// Choosing what a run takes: exclusion patterns (EXCLUDE in jobs, --exclude
// on the command line) and the members named on the command line.
//
// Patterns are shell wildcards (fnmatch: '*', '?', '[...]'); '*' crosses
// separators and letter case matters. A pattern without a separator is
// matched against an entry's own name, a pattern with one against its path
// relative to where the choice starts: the directory ADDDIR names, or the
// archive's root. In a job, '\' and '/' are both separators; on the command
// line, names and patterns are typed as a Linux user types paths ('/' the
// only separator, "\\" a backslash inside a name: names::FromTyped).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/names.h"

namespace selection {

class ExclusionList {
public:
    // A pattern of a job's EXCLUDE: a backslash is a separator.
    void Add(std::string pattern);
    // A pattern typed on the command line.
    void AddTyped(std::string_view typed);
    void Clear();
    bool Empty() const { return by_name_.empty() && by_path_.empty(); }

    // An entry met while walking a directory: its own name and its path
    // relative to the walk's top ('/' separators).
    bool Excludes(std::string_view own_name, std::string_view relative_path) const;
    // A stored path ('/' separators): excluded when it, or any directory it
    // lies in, is.
    bool ExcludesPath(std::string_view path) const;

private:
    std::vector<std::string> by_name_;
    std::vector<std::string> by_path_;
};

// The records a command line asks for: those named (none named: all of
// them) and not excluded. A name chooses the record of that name, every
// record under it as a directory, and every record it matches as a pattern.
class MemberChoice {
public:
    MemberChoice() = default;
    MemberChoice(std::vector<std::string> names, ExclusionList excluded);

    // Whether the record is taken, by the path it creates: with an exact
    // name, that name alone. Each name that chooses a taken record is marked
    // as found.
    bool Takes(const names::RecordPath& record);
    // The names, as typed, that chose no record.
    std::vector<std::string> NotFound() const;

private:
    struct Named {
        std::string typed;
        std::string path;  // as names::Comparable makes it
        bool found = false;
    };
    bool Chooses(Named& named, std::string_view path) const;

    std::vector<Named> names_;
    ExclusionList excluded_;
};

// Says on standard error which names chose nothing ("varkel: NAME: not in
// the archive"); each fails the run.
void ReportNotFound(const MemberChoice& choice);

}  // namespace selection
