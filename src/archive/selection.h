// Choosing what a run takes: exclusion patterns (EXCLUDE in jobs, --exclude
// on the command line) and the members named on the command line.
//
// Patterns are shell wildcards (fnmatch: '*', '?', '[...]'); '*' crosses
// separators and letter case matters. The two kinds of exclusion read them
// differently (ExclusionList, PathExclusions). In a job, '\' and '/' are both
// separators; on the command line, names and patterns are typed as a Linux
// user types paths ('/' the only separator, "\\" a backslash inside a name:
// names::FromTyped).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/names.h"

namespace selection {

// A job's EXCLUDE: a pattern without a separator is matched against an
// entry's own name, a pattern with one against its path relative to the
// directory ADDDIR names (so "src/gen" is that folder alone, not x/src/gen).
class ExclusionList {
public:
    // A pattern of a job's EXCLUDE: a backslash is a separator.
    void Add(std::string pattern);
    void Clear();
    bool Empty() const { return by_name_.empty() && by_path_.empty(); }

    // An entry met while walking a directory: its own name and its path
    // relative to the walk's top ('/' separators).
    bool Excludes(std::string_view own_name, std::string_view relative_path) const;

private:
    std::vector<std::string> by_name_;
    std::vector<std::string> by_path_;
};

// The command line's --exclude, read as tar reads it, the same for packing
// and for every reader of an archive: each pattern is matched against a
// stored path and against every trailing part of it that starts after a '/'
// ("p/a" leaves out p/a and x/p/a, "a" every entry named a, "p/*.o" every
// .o file anywhere below a folder p), and what a folder left out holds goes
// with it. No stored path ends in '/', so neither does a path a pattern
// that ends in one matches. Each pattern remembers whether it has matched.
class PathExclusions {
public:
    // A pattern as typed on the command line.
    void Add(std::string_view typed);
    bool Empty() const { return patterns_.empty(); }

    // An entry met while packing, by its stored path ('/' separators); the
    // folders it lies in were looked at before it, and one left out is not
    // entered.
    bool Excludes(std::string_view path);
    // A record, by the path it creates: left out when that path, or a folder
    // it lies in, is matched.
    bool ExcludesRecord(std::string_view path);
    // The patterns, as typed, that have matched nothing so far.
    std::vector<std::string> Unmatched() const;

private:
    struct Pattern {
        std::string typed;
        std::string pattern;  // as names::FromTyped makes it
        bool matched = false;
    };
    bool AnyMatches(std::string_view path, int flags);

    std::vector<Pattern> patterns_;
};

// Says on standard error which patterns of --exclude matched nothing
// ("varkel: PATTERN: --exclude matched nothing"); the outcome stays as it is.
void ReportUnmatched(const PathExclusions& exclusions);

// The records a command line asks for: those named (none named: all of
// them) and not excluded. A name chooses the record of that name, every
// record under it as a directory, and every record it matches as a pattern.
class MemberChoice {
public:
    MemberChoice() = default;
    MemberChoice(std::vector<std::string> names, PathExclusions excluded);

    // Whether the record is taken, by the path it creates: with an exact
    // name, that name alone. Each name that chooses a taken record is marked
    // as found.
    bool Takes(const names::RecordPath& record);
    // The names, as typed, that chose no record.
    std::vector<std::string> NotFound() const;
    const PathExclusions& excluded() const { return excluded_; }

private:
    struct Named {
        std::string typed;
        std::string path;  // as names::Comparable makes it
        bool found = false;
    };
    bool Chooses(Named& named, std::string_view path) const;

    std::vector<Named> names_;
    PathExclusions excluded_;
};

// Says on standard error which names chose nothing ("varkel: NAME: not in
// the archive"), each failing the run, and which patterns of --exclude
// matched nothing.
void ReportNotFound(const MemberChoice& choice);

}  // namespace selection
