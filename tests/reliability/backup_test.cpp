// A Linux backup: one tree holding every kind of entry an archive with
// attributes keeps (files of other owners, set-ID files, hard links across
// folders, a symbolic link, a FIFO, a device, a socket, extended attributes
// with binary values, an ACL, a sparse file, a private empty folder), packed
// by `varkel -c` and restored by root, comes back as tar with extended
// attributes, ACLs and owners restores it, and as sparse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "reliability_support.h"

namespace {

using namespace reliability;

// Whether the scratch file system takes user.* attributes and ACLs.
bool TakesExtendedAttributes(const std::string& directory) {
    const std::string probe = ShellQuoted(directory + "/probe");
    const bool taken = RunShell("touch " + probe + " && setfattr -n user.probe -v 1 " + probe +
                                " 2>/dev/null && setfacl -m u:1234:r " + probe + " 2>/dev/null") == 0;
    unlink((directory + "/probe").c_str());
    return taken;
}

void MakeEveryKind(const std::string& root, bool extended) {
    const std::string q = ShellQuoted(root);
    ASSERT_EQ(RunShell("mkdir -p " + q + "/one " + q + "/two " + q + "/private && cd " + q +
                       " && printf data > theirs && chown 1234:2345 theirs"
                       " && printf '#!/bin/sh\\n' > setuid && chmod 4755 setuid"
                       " && printf '#!/bin/sh\\n' > setgid && chgrp 2345 setgid && chmod 2755 setgid"
                       " && printf shared > one/first && ln one/first two/second && ln one/first third"
                       " && ln -s one/first link && mkfifo fifo && chmod 0700 private"
                       " && mknod null c 1 3 && chmod 0666 null"
                       " && truncate -s 8M sparse && printf middle | dd of=sparse bs=1 seek=4194304"
                       " conv=notrunc status=none"),
              0);
    MakeSocket(root + "/socket");
    if (extended) {
        ASSERT_EQ(RunShell("cd " + q + " && setfattr -n user.binary -v 0x00ff00 theirs"
                           " && setfacl -m u:1234:rw one/first && setfacl -d -m g:2345:rx one"),
                  0);
    }
    ASSERT_EQ(RunShell("cd " + q + " && touch -h -d '2001-02-03 04:05:06' . * one/* two/* one two"),
              0);
}

TEST(Backups, EveryKindComesBackAsTarRestoresIt) {
    if (geteuid() != 0) GTEST_SKIP() << "owners, set-ID bits and devices come back only for root";
    ScratchDir scratch;
    const bool extended = TakesExtendedAttributes(scratch.path());
    MakeEveryKind(scratch.Path("src"), extended);
    fs::create_directories(scratch.Path("by-varkel"));
    fs::create_directories(scratch.Path("by-tar"));

    const Ended packed = RunProgram({"-c", "x.vka", "src"}, scratch.path());
    EXPECT_EQ(packed.Describe(), "exit 0") << packed.errors;
    const Ended unpacked = RunProgram({"-C", "by-varkel", "x.vka"}, scratch.path());
    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
    const std::string tar = "tar --xattrs --xattrs-include='*' --acls -p -S";
    ASSERT_EQ(RunShell("cd " + ShellQuoted(scratch.path()) + " && " + tar +
                       " -cf t.tar src 2>/dev/null; " + tar + " -xf t.tar -C by-tar"),
              0);

    // Neither makes a socket: that is the program's that listens on it. The
    // device is compared as a node; diff would read it.
    EXPECT_EQ(TreeDifferences(scratch.Path("by-varkel/src"), scratch.Path("by-tar/src")), "");
    struct stat setuid {};
    ASSERT_EQ(lstat(scratch.Path("by-varkel/src/setuid").c_str(), &setuid), 0);
    EXPECT_EQ(setuid.st_mode & 07777, 04755u);
    struct stat third {};
    ASSERT_EQ(lstat(scratch.Path("by-varkel/src/third").c_str(), &third), 0);
    EXPECT_EQ(third.st_nlink, 3u);
    // The sparse file takes the disk its one block of data takes, not 8 MiB.
    struct stat sparse {};
    ASSERT_EQ(stat(scratch.Path("by-varkel/src/sparse").c_str(), &sparse), 0);
    EXPECT_EQ(sparse.st_size, 8 << 20);
    EXPECT_LE(sparse.st_blocks * 512, 64 * 1024);
    if (!extended) GTEST_SKIP() << "this file system takes no user.* attributes or ACLs";
}

}  // namespace
