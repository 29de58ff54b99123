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
// are undone before (names::FromTyped).
bool Matches(const std::string& pattern, std::string_view text) {
    return fnmatch(pattern.c_str(), std::string(text).c_str(), FNM_NOESCAPE) == 0;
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

}  // namespace

void ExclusionList::Add(std::string pattern) { AddTyped(WithSlashes(pattern)); }

void ExclusionList::AddTyped(std::string_view typed) {
    std::string pattern = names::FromTyped(typed);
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

bool ExclusionList::ExcludesPath(std::string_view path) const {
    if (Empty()) return false;
    std::size_t start = 0;  // of the component looked at
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (Excludes(path.substr(start, end - start), path.substr(0, end))) return true;
        start = end + 1;
    }
    return false;
}

MemberChoice::MemberChoice(std::vector<std::string> names, ExclusionList excluded)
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
    if (excluded_.ExcludesPath(record.path)) return false;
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
    std::vector<std::string> not_found;
    for (const Named& named : names_) {
        if (!named.found) not_found.push_back(named.typed);
    }
    return not_found;
}

void ReportNotFound(const MemberChoice& choice) {
    const std::vector<std::string> not_found = choice.NotFound();
    host::FlushOutput();  // the records' lines come first
    for (const std::string& name : not_found) {
        report::Error(report::Kind::NotInArchive, name, "not in the archive");
    }
}

}  // namespace selection
