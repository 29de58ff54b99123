#include "archive/selection.h"

#include <fnmatch.h>

#include <algorithm>
#include <utility>

#include "host/console.h"
#include "report/report.h"

namespace selection {

namespace {

// Without FNM_PATHNAME, so that '*' crosses separators; without escapes:
// in a job a backslash is a separator, and on the command line its escapes
// are undone before (names::FromTyped). FNM_LEADING_DIR also takes a text
// whose leading folders the pattern matches.
bool Matches(const std::string& pattern, std::string_view text, int flags = 0) {
    return fnmatch(pattern.c_str(), std::string(text).c_str(), FNM_NOESCAPE | flags) == 0;
}

bool AnyMatches(const std::vector<std::string>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return Matches(pattern, text); });
}

std::string WithSlashes(std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

bool IsPattern(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

// The words, as typed, of the items (names or patterns) whose mark is not set.
template <typename Item>
std::vector<std::string> TypedUnmarked(const std::vector<Item>& items, bool Item::*mark) {
    std::vector<std::string> unmarked;
    for (const Item& item : items) {
        if (!(item.*mark)) unmarked.push_back(item.typed);
    }
    return unmarked;
}

}  // namespace

void ExclusionList::Add(std::string job_pattern) {
    std::string pattern = names::FromTyped(WithSlashes(job_pattern));
    if (pattern.find('/') == std::string::npos) {
        by_name_.push_back(std::move(pattern));
    } else {
        by_path_.push_back(std::move(pattern));
    }
}

void ExclusionList::Clear() {
    by_name_.clear();
    by_path_.clear();
}

bool ExclusionList::Excludes(std::string_view own_name, std::string_view relative_path) const {
    return AnyMatches(by_name_, own_name) || AnyMatches(by_path_, relative_path);
}

void PathExclusions::Add(std::string_view typed) {
    patterns_.push_back({std::string(typed), names::FromTyped(typed), false});
}

// Every pattern is tried, so that each one that matches is marked: a pattern
// is said to have matched nothing only when it truly has not.
bool PathExclusions::AnyMatches(std::string_view path, int flags) {
    bool excluded = false;
    for (Pattern& pattern : patterns_) {
        for (std::size_t start = 0; start < path.size();) {
            if (Matches(pattern.pattern, path.substr(start), flags)) {
                pattern.matched = true;
                excluded = true;
                break;
            }
            const std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    }
    return excluded;
}

bool PathExclusions::Excludes(std::string_view path) { return AnyMatches(path, 0); }

bool PathExclusions::ExcludesRecord(std::string_view path) {
    return AnyMatches(path, FNM_LEADING_DIR);
}

std::vector<std::string> PathExclusions::Unmatched() const {
    return TypedUnmarked(patterns_, &Pattern::matched);
}

void ReportUnmatched(const PathExclusions& exclusions) {
    for (const std::string& typed : exclusions.Unmatched()) {
        report::Note(typed, "--exclude matched nothing");
    }
}

MemberChoice::MemberChoice(std::vector<std::string> names, PathExclusions excluded)
    : excluded_(std::move(excluded)) {
    for (std::string& typed : names) {
        std::string path = names::Comparable(names::FromTyped(typed));
        names_.push_back({std::move(typed), std::move(path), false});
    }
}

bool MemberChoice::Chooses(Named& named, std::string_view path) const {
    if (named.typed.empty()) return false;  // names nothing; "/" is the whole archive
    if (path == named.path) return true;
    if (path.size() > named.path.size() && path.substr(0, named.path.size()) == named.path &&
        (named.path.empty() || path[named.path.size()] == '/')) {
        return true;  // under it, as a directory
    }
    return IsPattern(named.path) && Matches(named.path, path);
}

bool MemberChoice::Takes(const names::RecordPath& record) {
    if (excluded_.ExcludesRecord(record.path)) return false;
    if (names_.empty()) return true;
    bool taken = false;
    for (Named& named : names_) {
        if (Chooses(named, record.path)) {
            named.found = true;
            taken = true;
        }
    }
    return taken;
}

std::vector<std::string> MemberChoice::NotFound() const {
    return TypedUnmarked(names_, &Named::found);
}

void ReportNotFound(const MemberChoice& choice) {
    const std::vector<std::string> not_found = choice.NotFound();
    host::FlushOutput();  // the records' lines come first
    for (const std::string& name : not_found) {
        report::Error(report::Kind::NotInArchive, name, "not in the archive");
    }
    ReportUnmatched(choice.excluded());
}

}  // namespace selection
