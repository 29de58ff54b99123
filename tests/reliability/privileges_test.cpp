// Owners, special files and set-ID bits with attributes on: a tree packed
// by root with `varkel -c` comes back, unpacked by root, as find sees it
// (owners, groups, modes with set-ID bits, FIFO, device, links), but for
// the socket, which is skipped with a notice; unpacked by root with
// --no-same-owner or by a normal user, every entry is that user's and no
// set-ID bit comes back. Hostile archives crafted byte by byte cannot give
// a normal user a set-ID file or a device, and write nothing outside the
// output folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/archive_test_support.h"
#include "reliability_support.h"

namespace {

using namespace reliability;
using archive_testing::ArchiveHeader;
using archive_testing::Record;
using archive_testing::WithAttributes;

// Whether this process may make a device node here: root outside a user
// namespace may; a container may not.
bool CanMakeDevices(const std::string& directory) {
    const std::string probe = directory + "/probe";
    const bool made = mknod(probe.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    unlink(probe.c_str());
    return made;
}

// One entry as find shows it: "%M %u %g %s %T@ %l", by its path below the
// root ("." the root). A directory's size depends on the file system's
// bookkeeping, not on the archive, and is left out.
using Listing = std::map<std::string, std::string>;

Listing ListTree(const std::string& root) {
    const std::string file = root + ".listing";
    EXPECT_EQ(RunShell("cd " + ShellQuoted(root) + " && find . -printf '%p\\t%M %u %g %s %T@ %l\\n' > " +
                    ShellQuoted(file)),
              0);
    Listing listing;
    std::istringstream lines(ReadBytes(file));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        std::string what = line.substr(tab + 1);
        if (what[0] == 'd') {
            std::istringstream fields(what);
            std::string mode, user, group, size, time;
            fields >> mode >> user >> group >> size >> time;
            what = mode + " " + user + " " + group + " - " + time + " ";
        }
        listing[line.substr(0, tab)] = what;
    }
    unlink(file.c_str());
    return listing;
}

// What `listing` becomes in the hands of a user who gives no entry away:
// every entry that user's, no set-ID bit, and the devices only when that
// user may make them.
Listing AsUnpackedBy(Listing listing, const std::string& user, const std::string& group,
                     bool makes_devices) {
    for (auto it = listing.begin(); it != listing.end();) {
        std::string& what = it->second;
        if (!makes_devices && (what[0] == 'c' || what[0] == 'b')) {
            it = listing.erase(it);
            continue;
        }
        std::istringstream fields(what);
        std::string mode, old_user, old_group, rest;
        fields >> mode >> old_user >> old_group;
        std::getline(fields, rest);
        for (const std::size_t at : {std::size_t{3}, std::size_t{6}}) {
            if (mode[at] == 's') mode[at] = 'x';
            if (mode[at] == 'S') mode[at] = '-';
        }
        what = mode + " " + user + " " + group + rest;
        ++it;
    }
    return listing;
}

// A tree of everything the attributes keep: files of another user and of a
// user and group this machine has no names for, set-user-ID and
// set-group-ID files, a private directory of another user, a link of
// another user, a FIFO, a socket and (where devices can be made) a
// character device like /dev/null.
void MakeTree(const std::string& root, bool with_device) {
    const std::string q = ShellQuoted(root);
    ASSERT_EQ(RunShell("mkdir -p " + q + "/theirs " + q + "/nameless && cd " + q +
                    " && printf one > theirs/file && chmod 640 theirs/file"
                    " && chown -R 65534:65534 theirs && chmod 750 theirs"
                    " && printf two > nameless/file && chown 4242:4343 nameless/file"
                    " && printf run > setuid && chown 65534:0 setuid && chmod 4755 setuid"
                    " && printf grp > setgid && chown 0:65534 setgid && chmod 2750 setgid"
                    " && printf no > setuid-no-x && chmod 4644 setuid-no-x"
                    " && ln -s theirs/file link && chown -h 65534:65534 link"
                    " && mkfifo -m 620 fifo && chown 65534:0 fifo"),
              0);
    MakeSocket(root + "/socket");
    if (with_device) {
        ASSERT_EQ(mknod((root + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(chmod((root + "/null").c_str(), 0666), 0);
    }
    ASSERT_EQ(RunShell("cd " + q + " && touch -h -d '2001-02-03 04:05:06.123456789' . theirs theirs/file"
                    " nameless nameless/file setuid setgid setuid-no-x link fifo socket" +
                    (with_device ? " null" : "")),
              0);
}

TEST(OwnersAndSpecialFiles, RoundTripsAsRootAndAsANormalUser) {
    const auto copy = ProgramForNobody();
    struct Case {
        const char* label;
        std::vector<std::string> options;
        bool as_nobody;
    };
    const std::vector<Case> cases = {
        {"root", {}, false},
        {"root with --no-same-owner", {"--no-same-owner"}, false},
        {"a normal user", {}, true},
    };
    ScratchDir scratch;
    chmod(scratch.path().c_str(), 0755);
    const bool devices = CanMakeDevices(scratch.path());
    MakeTree(scratch.Path("src"), devices);
    const Ended packed = RunProgram({"-c", "x.vka", "src"}, scratch.path());
    ASSERT_EQ(packed.Describe(), "exit 0") << packed.output << packed.errors;
    chmod(scratch.Path("x.vka").c_str(), 0644);
    Listing source = ListTree(scratch.Path("src"));
    source.erase("./socket");

    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        if (row.as_nobody && !copy.ready()) continue;  // said as a skip below
        const std::string out = scratch.Path(std::string("out-") + (row.as_nobody ? "user" : "root") +
                                             std::to_string(row.options.size()));
        fs::create_directory(out);
        Limits limits;
        if (row.as_nobody) {
            ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
            limits.user = kNobody;
        }
        std::vector<std::string> arguments = {"-C", out};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        arguments.push_back(scratch.Path("x.vka"));
        const Ended ended = RunProgram(arguments, scratch.path(), limits,
                                       row.as_nobody ? copy.path() : Program());

        // A normal user cannot make the device: said, and the run fails.
        const bool refused_device = row.as_nobody && devices;
        EXPECT_EQ(ended.Describe(), refused_device ? "exit 2" : "exit 0") << ended.output;
        EXPECT_EQ(ended.errors.find("varkel: src/null: cannot write: ") != std::string::npos,
                  refused_device)
            << ended.errors;
        EXPECT_NE(ended.errors.find("varkel: src/socket: not restored: a socket is made by the "
                                    "program that listens on it\n"),
                  std::string::npos)
            << ended.errors;
        const Listing restored = ListTree(out + "/src");
        if (row.as_nobody || !row.options.empty()) {
            EXPECT_EQ(restored, AsUnpackedBy(source, row.as_nobody ? "nobody" : "root",
                                             row.as_nobody ? "nogroup" : "root", !row.as_nobody));
        } else {
            EXPECT_EQ(restored, source);
        }
    }
    if (!copy.ready()) GTEST_SKIP() << "the normal user's row: " << copy.why_not();
    if (!devices) GTEST_SKIP() << "no device node can be made here: the tree has none";
}

// Archives another user made: whatever their words say, a normal user gets
// no set-ID file, no device and nothing outside the output folder; root
// gets set-ID bits only with the owner the archive names.
TEST(OwnersAndSpecialFiles, HostileWordsGiveNoPrivilege) {
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    const std::string root_setuid = "mode=6755 mtime=1 uid=0 gid=0 user=root group=root";
    struct Case {
        const char* label;
        std::string records;
        int count;
        bool as_nobody;
        int exit_code;
        std::function<void(const std::string& out, const Ended&)> check;
    };
    const auto mode_of = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode;
    };
    const std::vector<Case> cases = {
        {"root's set-ID file, for a normal user",
         Record(WithAttributes("f", "f", root_setuid), "#!/bin/sh\n"), 1, true, 0,
         [&](const std::string& out, const Ended&) {
             struct stat info {};
             ASSERT_EQ(lstat((out + "/f").c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0755u);
             EXPECT_EQ(info.st_uid, kNobody);
         }},
        {"a set-ID mode without an owner, for root",
         Record(WithAttributes("f", "f", "mode=6755 mtime=1"), "x"), 1, false, 0,
         [&](const std::string& out, const Ended&) { EXPECT_EQ(mode_of(out + "/f") & 07777, 0755u); }},
        {"a set-user-ID mode with a group only, for root",
         Record(WithAttributes("f", "f", "mode=6755 mtime=1 gid=65534"), "x"), 1, false, 0,
         [&](const std::string& out, const Ended&) {
             EXPECT_EQ(mode_of(out + "/f") & 07777, 02755u);
         }},
        {"root's set-ID file, for root",
         Record(WithAttributes("f", "f", root_setuid), "x"), 1, false, 0,
         [&](const std::string& out, const Ended&) {
             EXPECT_EQ(mode_of(out + "/f") & 07777, 06755u);
         }},
        {"a name this machine knows wins over the stored id, for root",
         Record(WithAttributes("f", "f", "mode=4750 mtime=1 uid=4242 gid=4343 user=nobody "
                                         "group=nogroup"),
                "x"),
         1, false, 0,
         [&](const std::string& out, const Ended&) {
             struct stat info {};
             ASSERT_EQ(lstat((out + "/f").c_str(), &info), 0);
             EXPECT_EQ(info.st_uid, kNobody);
             EXPECT_EQ(info.st_gid, kNobody);
             EXPECT_EQ(info.st_mode & 07777, 04750u);
         }},
        {"a name unknown here gives way to the stored id, for root",
         Record(WithAttributes("f", "f", "mode=640 mtime=1 uid=4242 gid=4343 user=no\\sone "
                                         "group=none\\shere"),
                "x"),
         1, false, 0,
         [&](const std::string& out, const Ended&) {
             struct stat info {};
             ASSERT_EQ(lstat((out + "/f").c_str(), &info), 0);
             EXPECT_EQ(info.st_uid, 4242u);
             EXPECT_EQ(info.st_gid, 4343u);
         }},
        {"a device, for a normal user",
         Record(WithAttributes("d", "d", "mode=666 mtime=1 uid=0 gid=0 type=blk rdev=8,0"), "") +
             Record("after", "fine"),
         2, true, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/d")));
             EXPECT_EQ(ReadBytes(out + "/after"), "fine");
             EXPECT_NE(ended.errors.find("varkel: d: cannot write: mknodat: Operation not permitted"),
                       std::string::npos)
                 << ended.errors;
         }},
        {"a device without its numbers",
         Record(WithAttributes("d", "d", "mode=600 mtime=1 type=chr"), ""), 1, false, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/d")));
             EXPECT_NE(ended.errors.find("varkel: d: cannot write: a device without its numbers"),
                       std::string::npos)
                 << ended.errors;
         }},
        {"a FIFO beneath a link that leads out",
         Record(WithAttributes("lnk", "lnk", "mode=777 mtime=1 type=link link=../.."), "") +
             Record(WithAttributes("lnk\\fifo", "lnk/fifo", "mode=666 mtime=1 type=fifo"), ""),
         2, false, 2,
         [](const std::string& out, const Ended& ended) {
             EXPECT_TRUE(fs::is_symlink(out + "/lnk"));
             EXPECT_NE(ended.errors.find("varkel: lnk/fifo: cannot write: "), std::string::npos)
                 << ended.errors;
         }},
        {"a FIFO where a file was, for a normal user",
         Record("p", "file first") +
             Record(WithAttributes("p", "p", "mode=4666 mtime=1 uid=0 type=fifo"), ""),
         2, true, 2,  // one name stored twice
         [&](const std::string& out, const Ended&) {
             EXPECT_EQ(mode_of(out + "/p"), S_IFIFO | 0666u);
         }},
        {"a type this version does not know: an empty file, as released readers make",
         Record(WithAttributes("odd", "odd", "mode=640 mtime=1 type=door"), ""), 1, true, 0,
         [&](const std::string& out, const Ended&) {
             EXPECT_EQ(mode_of(out + "/odd"), S_IFREG | 0640u);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        chmod(scratch.path().c_str(), 0755);
        fs::create_directories(scratch.Path("a/out"));
        WriteBytes(scratch.Path("a/sentinel"), "sentinel");
        const std::string out = scratch.Path("a/out");
        WriteBytes(scratch.Path("a/x.vka"), ArchiveHeader(row.count) + row.records);
        chmod(scratch.Path("a/x.vka").c_str(), 0644);
        chmod(scratch.Path("a").c_str(), 0755);
        Limits limits;
        if (row.as_nobody) {
            ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
            limits.user = kNobody;
        }
        const auto outside = Snapshot(scratch.path());
        const auto beside = Snapshot(scratch.Path("a"));
        const Ended ended = RunProgram({"-C", out, scratch.Path("a/x.vka")}, scratch.path(), limits,
                                       row.as_nobody ? copy.path() : Program());
        EXPECT_EQ(ended.Describe(), "exit " + std::to_string(row.exit_code))
            << ended.output << ended.errors;
        row.check(out, ended);
        EXPECT_EQ(Snapshot(scratch.path()), outside);
        auto beside_now = Snapshot(scratch.Path("a"));
        beside_now["out"] = beside.at("out");  // its size as a directory changes
        EXPECT_EQ(beside_now, beside);
    }
}

}  // namespace
