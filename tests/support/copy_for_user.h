// Copies of what a test runs as another user (the program, the compression
// tool it runs from beside itself), placed where that user can run them.
//
// The build folder may lie where no other user can enter: a clone in root's
// home or in a `mktemp -d` folder is behind a folder of mode 0700, and run
// from there as another user the program never starts (exit 127). So the
// copies go into a fresh folder under the temporary root, opened to everyone,
// and a child process that has become the user checks that it can search
// every folder on the way and read and run every copy. The tests' own
// scratch folders lie under the same root, so a user who reaches the copies
// reaches those too. When that cannot be had (a folder on the way is closed
// to the user, users cannot be switched), the object says why, and the test
// reports a skip with that reason: where the repository lies never decides
// whether a test passes. Plain C++ and POSIX, no test framework.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "scratch_dir.h"

namespace testing_support {

// Makes the calling process `user`, with the group of the same number and
// no supplementary groups; false when it may not (only root may).
inline bool BecomeUser(uid_t user) {
    return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(user)) == 0 &&
           setuid(user) == 0;
}

// One thing `user` must be able to do for a copy to run: search a folder on
// the way, or read and run a copy.
struct UserAccess {
    std::string path;
    int mode;          // for access(2): X_OK, or R_OK | X_OK
    const char* what;  // "search", "read and run"
};

// What `user` cannot do of `needed`, checked in a child process that has
// become that user (access(2) judges by the real user, which is then `user`):
// the first failure as a sentence, or empty when every check passes.
inline std::string FirstDeniedTo(uid_t user, const std::vector<UserAccess>& needed) {
    const std::string who = "uid " + std::to_string(user);
    int report[2] = {-1, -1};
    if (pipe(report) != 0) return "no pipe to check what " + who + " may do";
    // The child only calls the system: every string it needs is made here.
    std::vector<const char*> paths;
    for (const UserAccess& access_needed : needed) paths.push_back(access_needed.path.c_str());
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return "no child process to check what " + who + " may do";
    }
    if (child == 0) {
        close(report[0]);
        // {index of the failed check, or -1 for the switch of user; errno}
        int failure[2] = {-1, 0};
        if (!BecomeUser(user)) {
            failure[1] = errno;
        } else {
            for (failure[0] = 0; failure[0] < static_cast<int>(paths.size()); ++failure[0]) {
                if (access(paths[failure[0]], needed[failure[0]].mode) != 0) break;
            }
            failure[1] = errno;
            if (failure[0] == static_cast<int>(paths.size())) _exit(0);
        }
        const ssize_t written = write(report[1], failure, sizeof failure);
        _exit(written == static_cast<ssize_t>(sizeof failure) ? 1 : 2);
    }
    close(report[1]);
    int failure[2] = {0, 0};
    const ssize_t got = read(report[0], failure, sizeof failure);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (got != static_cast<ssize_t>(sizeof failure)) return "the check of what " + who + " may do failed";
    if (failure[0] < 0) {
        return "this process cannot become " + who + " (" + std::strerror(failure[1]) +
               "): only root can run a test as another user";
    }
    const UserAccess& denied = needed[static_cast<std::size_t>(failure[0])];
    return who + " cannot " + denied.what + " " + denied.path + " (" + std::strerror(failure[1]) + ")";
}

// `to_run`, and each of `beside` next to it, copied into a fresh folder
// under `under` (the temporary root by default) that `user` can reach, the
// folder removed with everything in it on destruction.
class CopyForUser {
public:
    CopyForUser(uid_t user, const std::string& to_run, const std::vector<std::string>& beside = {},
                const std::string& under = TemporaryRoot()) {
        namespace fs = std::filesystem;
        try {
            folder_ = MakeTemporaryDirectory("varkel-user-copy", under);
        } catch (const std::exception& error) {
            why_not_ = std::string(error.what()) + ": no folder for a copy another user can run";
            return;
        }
        std::vector<UserAccess> needed;
        // Every folder from the root down to the new one must be searchable.
        fs::path on_the_way;
        for (const fs::path& part : fs::absolute(folder_).lexically_normal()) {
            on_the_way /= part;
            needed.push_back({on_the_way.string(), X_OK, "search"});
        }
        const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec;
        std::error_code error;
        fs::permissions(folder_, open_to_all, error);
        if (error) {
            why_not_ = "cannot open " + folder_ + " to other users: " + error.message();
            return;
        }
        std::vector<std::string> sources{to_run};
        sources.insert(sources.end(), beside.begin(), beside.end());
        for (const std::string& source : sources) {
            const std::string copy = folder_ + "/" + fs::path(source).filename().string();
            fs::copy_file(source, copy, error);
            if (!error) fs::permissions(copy, open_to_all, error);
            if (error) {
                why_not_ = "cannot copy " + source + " to " + folder_ + ": " + error.message();
                return;
            }
            if (path_.empty()) path_ = copy;
            needed.push_back({copy, R_OK | X_OK, "read and run"});
        }
        const std::string denied = FirstDeniedTo(user, needed);
        if (!denied.empty()) {
            why_not_ = denied + ", so it cannot run copies placed under " + under +
                       "; set TMPDIR to a folder it can reach";
        }
    }
    ~CopyForUser() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    CopyForUser(const CopyForUser&) = delete;
    CopyForUser& operator=(const CopyForUser&) = delete;

    // Whether the copies are in place and the user can run them.
    bool ready() const { return why_not_.empty(); }
    // Why they are not, for the test's skip message; empty when they are.
    const std::string& why_not() const { return why_not_; }
    // The copy of `to_run`: what the test runs as the user.
    const std::string& path() const { return path_; }
    // The folder that holds the copies.
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
    std::string why_not_;
};

}  // namespace testing_support
