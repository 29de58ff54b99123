// Round trips with ATTRIBUTES=ON of what lies beside a file's bytes: hard
// links (in one folder and across folders), user.* attributes with binary
// values, ACLs and a file capability. The restored tree is compared with
// getfattr, getfacl and the link counts of the source; a normal user gets
// back what a normal user may set; a file system that refuses a family is
// told once; a first name left out leaves its second names out too.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using namespace reliability;

bool HaveTools() {
    return RunShell("command -v getfattr setfattr getfacl setfacl setcap >/dev/null 2>&1") == 0;
}

// Whether the file system of `folder` takes user.* attributes.
bool TakesUserAttributes(const std::string& folder) {
    const std::string probe = folder + "/.probe";
    WriteBytes(probe, "");
    const bool taken = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return taken;
}

// Every entry below `root`, sorted, with its mode, link count and extended
// attributes (hex values, ACLs included) and its ACL as getfacl shows it,
// owners aside.
std::string Described(const std::string& root) {
    const std::string file = root + ".described";
    EXPECT_EQ(RunShell("cd " + ShellQuoted(root) +
                    " && find . -mindepth 1 -printf '%M %n %p\\n' | sort > " + ShellQuoted(file) +
                    " && find . -mindepth 1 | sort | xargs -d '\\n' getfattr -h -d -m - -e hex"
                    " --absolute-names >> " + ShellQuoted(file) +
                    " && find . -mindepth 1 ! -type l | sort | xargs -d '\\n' getfacl -p 2>/dev/null"
                    " | grep -v '^# owner\\|^# group' >> " + ShellQuoted(file)),
              0);
    return ReadBytes(file);
}

std::string CapabilityOf(const std::string& path) {
    char value[256];
    const ssize_t got = lgetxattr(path.c_str(), "security.capability", value, sizeof value);
    return got < 0 ? std::string() : std::string(value, static_cast<std::size_t>(got));
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 &&
           first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

// source/: d1/a, its second names d2/b (another folder) and c; bin with
// user.* values holding NUL bytes and an empty one; d1 with a default ACL,
// a user.* attribute and a trusted.* one, as an overlay file system keeps; acl with an access ACL; cap with a capability;
// a read-only file and folder with user.* attributes (which a normal user
// may set only while they can be written).
void MakeTree(const std::string& root) {
    const std::string q = ShellQuoted(root);
    ASSERT_EQ(RunShell("mkdir -p " + q + "/d1 " + q + "/d2 && cd " + q +
                    " && printf hello > d1/a && ln d1/a d2/b && ln d1/a c"
                    " && printf data > bin && setfattr -n user.bin -v 0x00ff0000410a bin"
                    " && setfattr -n user.empty bin && setfattr -n 'user.a name' -v 1 bin"
                    " && setfattr -n user.text -v folder d1 && setfacl -d -m u:nobody:rx d1"
                    " && setfattr -n trusted.overlay.opaque -v y d1"
                    " && printf x > acl && setfacl -m u:nobody:rw,g:nogroup:r acl"
                    " && printf '#!/bin/sh\\n' > cap && chmod 755 cap"
                    " && setcap cap_net_raw+ep cap && ln -s d1/a symlink"
                    " && printf r > ro && setfattr -n user.k -v 1 ro && chmod 444 ro"
                    " && mkdir rodir && setfattr -n user.d -v 2 rodir && chmod 555 rodir"),
              0);
}

TEST(LinksAndXattrs, TreesComeBackWithHardLinksXattrsAclsAndCapabilities) {
    if (!HaveTools()) GTEST_SKIP() << "getfattr, setfacl or setcap missing (scripts/setup.sh)";
    struct Case {
        const char* label;
        std::vector<std::string> pack;
        std::vector<std::string> unpack;
    };
    const std::vector<Case> cases = {
        {"a job", {"job.vkjob"}, {"-C", "restored", "x.vka"}},
        {"the command line, compressed", {"-cj", "x.vka", "source"}, {"-C", "restored", "x.vka"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        ScratchDir scratch;
        if (!TakesUserAttributes(scratch.path())) GTEST_SKIP() << "no user.* attributes here";
        MakeTree(scratch.Path("source"));
        WriteBytes(scratch.Path("job.vkjob"),
                   "ATTRIBUTES=ON\nADDDIR=source\nPACK=x.vka\n");

        const Ended packed = RunProgram(row.pack, scratch.path());
        const Ended unpacked = RunProgram(row.unpack, scratch.path());
        const Ended listed = RunProgram({"--list", "-v", "x.vka"}, scratch.path());

        EXPECT_EQ(packed.Describe() + ", " + unpacked.Describe(), "exit 0, exit 0")
            << packed.errors << unpacked.errors;
        const std::string restored = scratch.Path("restored/source");
        EXPECT_EQ(Described(restored), Described(scratch.Path("source")));
        EXPECT_TRUE(SameFile(restored + "/d1/a", restored + "/d2/b"));
        EXPECT_TRUE(SameFile(restored + "/d1/a", restored + "/c"));
        EXPECT_EQ(ReadBytes(restored + "/d2/b"), "hello");
        EXPECT_FALSE(CapabilityOf(restored + "/cap").empty());
        EXPECT_EQ(CapabilityOf(restored + "/cap"), CapabilityOf(scratch.Path("source/cap")));
        // The second names, whichever the walk met first.
        EXPECT_NE(listed.output.find(" link to source/"), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find("-rw-rw-r--+ root/root "), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find("drwxr-xr-x+ root/root "), std::string::npos) << listed.output;
        EXPECT_EQ(unpacked.errors, "");
    }
}

// A normal user gets back the hard links, user.* attributes and ACLs, and
// is told once that the capability stays behind.
TEST(LinksAndXattrs, ANormalUserGetsWhatANormalUserMaySet) {
    if (!HaveTools()) GTEST_SKIP() << "getfattr, setfacl or setcap missing (scripts/setup.sh)";
    const auto copy = ProgramForNobody();
    if (!copy.ready()) GTEST_SKIP() << copy.why_not();
    ScratchDir scratch;
    if (!TakesUserAttributes(scratch.path())) GTEST_SKIP() << "no user.* attributes here";
    MakeTree(scratch.Path("source"));
    ASSERT_EQ(RunProgram({"-c", "x.vka", "source"}, scratch.path()).Describe(), "exit 0");
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    // What comes back: neither the capability nor the trusted.* attribute.
    ASSERT_EQ(RunShell("setcap -r " + ShellQuoted(scratch.Path("source/cap")) +
                       " && setfattr -x trusted.overlay.opaque " + ShellQuoted(scratch.Path("source/d1"))),
              0);
    fs::create_directory(scratch.Path("restored"));
    ASSERT_EQ(chown(scratch.Path("restored").c_str(), kNobody, kNobody), 0);
    Limits as_nobody;
    as_nobody.user = kNobody;

    const Ended unpacked =
        RunProgram({"-C", "restored", "x.vka"}, scratch.path(), as_nobody, copy.path());

    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
    EXPECT_EQ(unpacked.errors,
              "varkel: source/cap: security.* attributes not restored, here or elsewhere: only "
              "root may set them\n"
              "varkel: source/d1: trusted.* attributes not restored, here or elsewhere: only "
              "root may set them\n");
    const std::string restored = scratch.Path("restored/source");
    EXPECT_TRUE(SameFile(restored + "/d1/a", restored + "/d2/b"));
    EXPECT_TRUE(CapabilityOf(restored + "/cap").empty());
    EXPECT_EQ(Described(restored), Described(scratch.Path("source")));
}

// source/d1/FIRST holding "hello", and source/d2/SECOND, a second name of it.
void MakeTwoNames(const ScratchDir& scratch, const std::string& first, const std::string& second) {
    fs::create_directories(scratch.Path("source/d1"));
    fs::create_directories(scratch.Path("source/d2"));
    WriteBytes(scratch.Path("source/d1/" + first), "hello");
    ASSERT_EQ(link(scratch.Path("source/d1/" + first).c_str(),
                   scratch.Path("source/d2/" + second).c_str()),
              0);
}

// A first name the pack leaves out makes the next name the first; a first
// name the unpack does not choose leaves its second names out, each said
// with both names.
TEST(LinksAndXattrs, AFirstNameLeftOutLeavesNoLinkBehind) {
    ScratchDir scratch;
    MakeTwoNames(scratch, "a", "b");

    const Ended excluded = RunJob(scratch.path(), {"ATTRIBUTES=ON", "EXCLUDE=a", "CHDIR_IN=source",
                                                   "ADDDIR=source", "CHDIR_IN=.", "PACK=x.vka"});
    const Ended listed = RunProgram({"--list", "-v", "x.vka"}, scratch.path());
    EXPECT_EQ(excluded.Describe(), "exit 0") << excluded.output;
    EXPECT_EQ(listed.output.find(" link to "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(" 5 "), std::string::npos) << listed.output;  // b has the data

    ASSERT_EQ(RunProgram({"-c", "x.vka", "source"}, scratch.path()).Describe(), "exit 0");
    const Ended chosen = RunProgram({"-C", "out", "x.vka", "source/d2/b"}, scratch.path());
    EXPECT_EQ(chosen.Describe(), "exit 2");
    EXPECT_EQ(chosen.output, "");
    EXPECT_EQ(chosen.errors,
              "varkel: source/d2/b: cannot write: a hard link to `source/d1/a', which this unpack "
              "has not restored\n");
    EXPECT_FALSE(fs::exists(scratch.Path("out/source/d2/b")));
}

// Two names of one file that a flattened tree stores under one name are
// still names stored twice: the pack says so and fails, and the unpack
// keeps the file's data.
TEST(LinksAndXattrs, TwoNamesFlattenedIntoOneAreStoredTwice) {
    ScratchDir scratch;
    MakeTwoNames(scratch, "x", "x");

    const Ended packed = RunJob(scratch.path(), {"ATTRIBUTES=ON", "PRESERVE_DIRECTORY_TREE=OFF",
                                                 "ADDDIR=source", "PACK=x.vka"});
    const Ended unpacked = RunProgram({"-C", "out", "x.vka"}, scratch.path());

    EXPECT_EQ(packed.Describe(), "exit 2");
    EXPECT_EQ(packed.errors,
              "varkel: job.vkjob:4: x: stored twice in x.vka; unpacking keeps only the last\n");
    EXPECT_EQ(unpacked.Describe(), "exit 2");
    EXPECT_EQ(ReadBytes(scratch.Path("out/x")), "hello");
}

// A file system mounted for the test that takes no extended attributes
// (ramfs): each family is said once for it, however many files carry one.
TEST(LinksAndXattrs, AFamilyTheFileSystemRefusesIsSaidOnce) {
    ScratchDir scratch;
    if (!TakesUserAttributes(scratch.path())) GTEST_SKIP() << "no user.* attributes here";
    fs::create_directories(scratch.Path("source"));
    for (const char* name : {"one", "two", "three"}) {
        const std::string path = scratch.Path(std::string("source/") + name);
        WriteBytes(path, name);
        ASSERT_EQ(setxattr(path.c_str(), "user.x", "v", 1, 0), 0);
    }
    ASSERT_EQ(RunProgram({"-c", "x.vka", "source"}, scratch.path()).Describe(), "exit 0");
    fs::create_directories(scratch.Path("ram"));
    if (mount("none", scratch.Path("ram").c_str(), "ramfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "ramfs cannot be mounted here";
    }
    if (TakesUserAttributes(scratch.Path("ram"))) {
        umount2(scratch.Path("ram").c_str(), MNT_DETACH);
        GTEST_SKIP() << "ramfs takes user.* attributes here";
    }

    const Ended unpacked = RunProgram({"-C", "ram/out", "x.vka"}, scratch.path());
    umount2(scratch.Path("ram").c_str(), MNT_DETACH);

    EXPECT_EQ(unpacked.Describe(), "exit 2");
    EXPECT_EQ(unpacked.errors,
              "varkel: source/one: user.* attributes not restored on its file system: fsetxattr: "
              "Operation not supported\n");
}

// Attributes a name field cannot hold (16,384 bytes) are left out of it,
// said with the file's name; the record itself stays readable.
TEST(LinksAndXattrs, AttributesBeyondTheNameFieldAreLeftOut) {
    ScratchDir scratch;
    fs::create_directories(scratch.Path("big"));
    if (mount("none", scratch.Path("big").c_str(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const std::string file = scratch.Path("big/f");
    WriteBytes(file, "data");
    const std::string value(5000, 'v');
    bool taken = true;
    for (const char* name : {"user.one", "user.two", "user.three"}) {
        taken = taken && setxattr(file.c_str(), name, value.data(), value.size(), 0) == 0;
    }
    // Packed and unpacked on the tmpfs, which holds values this large.
    const std::string big = scratch.Path("big");
    const Ended packed = taken ? RunProgram({"-c", "x.vka", "f"}, big) : Ended{};
    const Ended tested = RunProgram({"--test", "x.vka"}, big);
    const Ended unpacked = RunProgram({"-C", "out", "x.vka"}, big);
    const std::string restored = big + "/out/f";
    const std::string data = ReadBytes(restored);
    int kept = 0;  // two of the three, in the order the file system lists them
    for (const char* name : {"user.one", "user.two", "user.three"}) {
        kept += lgetxattr(restored.c_str(), name, nullptr, 0) == 5000 ? 1 : 0;
    }
    umount2(big.c_str(), MNT_DETACH);
    if (!taken) GTEST_SKIP() << "tmpfs takes no large user.* attributes here";

    EXPECT_EQ(packed.Describe(), "exit 2");
    EXPECT_EQ(packed.errors,
              "varkel: f: 1 extended attributes not packed: a name field holds 16384 bytes at "
              "most\n");
    EXPECT_EQ(tested.Describe(), "exit 0") << tested.output;
    EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.errors;
    EXPECT_EQ(data, "data");
    EXPECT_EQ(kept, 2);
}

}  // namespace
