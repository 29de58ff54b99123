// Finding the temporary archive of a running pack from outside, whether it
// has a name or not.
//
// A pack writes its archive into a file without a name where the file
// system allows (O_TMPFILE), so a test cannot list the folder to watch it.
// It finds the file among the process's descriptors instead: the entry in
// /proc/<pid>/fd/ can be measured, examined and even given a name (linkat
// with AT_SYMLINK_FOLLOW) as the file itself.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

// The files that process `pid` holds open in `directory`: under a name that
// starts with `prefix`, or without a name (made nameless, or removed since).
// Each as the path of its descriptor's entry in /proc.
inline std::vector<std::string> OpenFilesIn(pid_t pid, const std::string& directory,
                                            const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::canonical(directory, error);
    if (error) return {};
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::vector<std::string> found;
    for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(entry->path(), unreadable);
        if (unreadable || target.parent_path() != folder) continue;
        const std::string name = target.filename().string();
        const bool nameless = name.ends_with(" (deleted)");
        if (nameless || name.starts_with(prefix)) found.push_back(entry->path().string());
    }
    return found;
}

}  // namespace testing_support
