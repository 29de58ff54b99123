/*
 * Unit tests for the host layer: error text, conversion between backslash program paths and slash
 * host paths, changing and creating directories, sorted listings, paths longer than PATH_MAX,
 * folder descriptors that refuse links, whole-file and positional file calls, descriptor release
 * and duplication, unique, nameless and guarded temporary files, identity and attribute lookups,
 * the call names carried by errors, and console detaching. The helpers ListAll and ExpectRefused
 * turn Result and Status values into strings and errno checks that rows of cases can be compared
 * against. Fixtures build their scratch trees in SetUp and hold a ScratchDir of their own, so no
 * state passes from one test to the next. Tests that change the umask or the current directory
 * restore it before they assert, or hold a ScopedCurrentDirectory that does so at scope end.
 */
#include "host/console.h"
#include "host/listing.h"
#include "host/temporary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::PatternBytes;
using testing_support::ProgramForm;
using testing_support::ReadBytes;
using testing_support::ScopedCurrentDirectory;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// Leaves a bound Unix socket at the path, the way a running service would.
void MakeSocket(const std::string& host_path) {
    // The descriptor is closed right after bind, but the socket node bind creates stays on disk,
    // which is all the listing test needs from it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so this check keeps the strcpy below in
    // bounds; a failed ASSERT here returns from this helper only, not from the calling test.
    ASSERT_LT(host_path.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, host_path.c_str());
    // bind creates the socket node at host_path and fails if any name already exists there.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
}

// Maps a kind to the word ListAll prints; the return after the switch is reached only by a value
// outside the three enumerators.
std::string KindName(host::EntryKind kind) {
    switch (kind) {
        case host::EntryKind::Directory: return "directory";
        case host::EntryKind::RegularFile: return "file";
        case host::EntryKind::Other: return "other";
    }
    return "?";
}

// Every entry of a directory as "name kind size", in byte order, with the
// failed call of an entry that could not be examined.
std::vector<std::string> ListAll(const std::string& host_directory) {
    // A failed open or read is recorded by EXPECT and an empty vector is returned, so the caller's
    // comparison fails too while the test runs on.
    auto directory = host::DirectoryReader::Open(host_directory);
    EXPECT_TRUE(directory.ok()) << directory.error().Text();
    std::vector<std::string> lines;
    if (!directory) return lines;
    auto names = directory.value().ReadNames();
    EXPECT_TRUE(names.ok()) << names.error().Text();
    if (!names) return lines;
    // std::string compares characters as unsigned char, so this is plain byte order: 'B' (0x42)
    // sorts before '_' (0x5F), before 'a' (0x61), before the lead byte 0xC3.
    std::sort(names.value().begin(), names.value().end());
    for (const std::string& name : names.value()) {
        // Describe looks at one name in the open directory; when that look fails, entry.error is
        // set and its "call: message" text is appended to the line.
        const host::DirEntry entry = directory.value().Describe(name);
        // A line reads like "B file 3", or "a directory 0" for a directory.
        lines.push_back(entry.name + " " + KindName(entry.kind) + " " + std::to_string(entry.size) +
                        (entry.error ? " " + entry.error->Text() : ""));
    }
    return lines;
}

// A path that an operation must refuse, and the errno it must give.
struct FailingPath {
    std::string path;
    int code;
};

// Each path must be refused with its errno, and the failed call named.
void ExpectRefused(host::Status (*operation)(const std::string&),
                   const std::vector<FailingPath>& rows) {
    // Each row runs under a SCOPED_TRACE of its path, so a failure names the row; ASSERT_FALSE
    // stops the remaining rows once one path is wrongly accepted.
    for (const FailingPath& row : rows) {
        SCOPED_TRACE(row.path);
        const host::Status status = operation(row.path);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, row.code);
        // error.call is a C string, so STRNE checks that some call name was recorded rather than
        // an empty one.
        EXPECT_STRNE(status.error().call, "");
    }
}

// ---- Errors and paths ----------------------------------------------------------

TEST(HostError, TextIsCallColonMessage) {
    // Text joins the call name, ": " and the strerror message; Message gives the strerror message
    // alone.
    EXPECT_EQ((host::Error{ENOENT, "mkdir"}.Text()), "mkdir: No such file or directory");
    EXPECT_EQ((host::Error{ENOTDIR, "open"}.Text()), "open: Not a directory");
    EXPECT_EQ((host::Error{ENOENT, "fstatat"}.Message()), "No such file or directory");
    // A Refusal carries its own message instead of an errno text.
    EXPECT_EQ(host::Refusal("a link on the way").Message(), "a link on the way");
}

TEST(HostPaths, ConvertBetweenProgramAndHostForm) {
    // Each row must map both ways: every backslash becomes '/', and back again; a trailing
    // separator is kept and the empty string stays empty.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"(\home\me\data)", "/home/me/data"},
        {R"(photos\a.jpg)", "photos/a.jpg"},
        {R"(dir\)", "dir/"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [program, host_form] : rows) {
        SCOPED_TRACE(program);
        EXPECT_EQ(host::ToHostPath(program), host_form);
        EXPECT_EQ(host::FromHostPath(host_form), program);
    }
    // Both backslashes of the doubled pair become slashes and the existing slash stays, so
    // "a\\b/c" gives "a//b/c"; only this direction is checked, since '\' and '/' both end up as
    // '/'.
    EXPECT_EQ(host::ToHostPath(R"(a\\b/c)"), "a//b/c");
}

TEST(HostPaths, OwnExecutablePathIsTheTestBinaryInProgramForm) {
    // The test expects the running binary's own path whatever argument is passed, given in program
    // form: it starts with a backslash and holds no '/'.
    const std::string path = host::OwnExecutablePath("ignored");
    const std::string suffix = R"(\varkel_tests)";
    ASSERT_GT(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
    EXPECT_EQ(path.front(), '\\');
    EXPECT_EQ(path.find('/'), std::string::npos);
}

// ---- Directories -----------------------------------------------------------------

TEST(HostDirectory, ChangeDirectoryMovesOnlyWhenTheTargetIsADirectory) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("file"), "x");
    mkdir(scratch.Path("sub").c_str(), 0755);
    // Restores the working directory at scope end, so the directory changes below do not leak into
    // later tests.
    ScopedCurrentDirectory restore(scratch.path());
    // canonical resolves any symbolic links in the scratch path, so the expected value matches the
    // resolved path that CurrentDirectory reports.
    const std::string real_scratch = std::filesystem::canonical(scratch.path()).string();

    ASSERT_TRUE(host::ChangeDirectory(scratch.ProgramPath("sub")).ok());
    auto current = host::CurrentDirectory();
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(current.value(), ProgramForm(real_scratch + "/sub"));

    // "file\sub" passes through a regular file, giving ENOTDIR; after both refusals the working
    // directory must still be "sub", as checked next.
    ExpectRefused(host::ChangeDirectory, {{scratch.ProgramPath("missing"), ENOENT},
                                          {scratch.ProgramPath(R"(file\sub)"), ENOTDIR}});
    EXPECT_EQ(std::filesystem::current_path(), real_scratch + "/sub");
}

TEST(HostDirectory, CreateDirectoryMakesOneLevelAndReportsWhy) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("file"), "x");
    EXPECT_TRUE(host::CreateDirectory(scratch.ProgramPath("new")).ok());
    EXPECT_TRUE(std::filesystem::is_directory(scratch.Path("new")));

    // Only one level is made: "a\b" fails with ENOENT because "a" does not exist, and making "new"
    // a second time fails with EEXIST.
    ExpectRefused(host::CreateDirectory, {{scratch.ProgramPath("new"), EEXIST},
                                          {scratch.ProgramPath(R"(a\b)"), ENOENT},
                                          {scratch.ProgramPath(R"(file\sub)"), ENOTDIR}});
}

TEST(HostListing, ByteOrderWithKindsAndNoDotEntries) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("B"), "bbb");
    WriteBytes(scratch.Path("\xC3\xA4"), "12345");  // a-umlaut in UTF-8
    mkdir(scratch.Path("a").c_str(), 0755);
    WriteBytes(scratch.Path("a/inner"), "not listed");
    // A FIFO and a socket are neither directories nor regular files, so the listing reports both
    // as "other" with size 0.
    mkfifo(scratch.Path("_x").c_str(), 0644);
    MakeSocket(scratch.Path("sock"));
    // The expected lines show a link to a file listed as a file with its target's size, while a
    // link to a directory, a dangling link and a link to itself are each "other 0" with no error
    // text.
    symlink("B", scratch.Path("link_file").c_str());
    symlink("a", scratch.Path("link_dir").c_str());
    symlink("nothing", scratch.Path("broken").c_str());
    symlink("loop", scratch.Path("loop").c_str());
    WriteBytes(scratch.Path("a\\b"), "1");  // a backslash is part of the name

    // Byte order: upper case before '_' before lower case before UTF-8 bytes.
    const std::vector<std::string> expected = {
        "B file 3",         "_x other 0",   "a directory 0",  "a\\b file 1",
        "broken other 0",   "link_dir other 0", "link_file file 3", "loop other 0",
        "sock other 0",     "\xC3\xA4 file 5",
    };
    // "a/inner" is absent from the expected lines because a listing covers one level only.
    EXPECT_EQ(ListAll(scratch.path()), expected);
}

TEST(HostListing, EmptyDirectoryHasNoEntries) {
    ScratchDir scratch;
    EXPECT_EQ(ListAll(scratch.path()), std::vector<std::string>{});
}

// A trailing slash on a regular file's path still gives ENOTDIR, the same as without one.
TEST(HostListing, MissingDirectoryOrRegularFileCannotBeListed) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("file"), "x");
    const std::vector<FailingPath> refused = {
        {scratch.Path("missing"), ENOENT},
        {scratch.Path("file"), ENOTDIR},
        {scratch.Path("file/"), ENOTDIR},
    };
    for (const FailingPath& row : refused) {
        SCOPED_TRACE(row.path);
        auto listing = host::DirectoryReader::Open(row.path);
        ASSERT_FALSE(listing.ok());
        EXPECT_EQ(listing.error().code, row.code);
        EXPECT_STRNE(listing.error().call, "");
    }
}

// ---- Paths beyond PATH_MAX -------------------------------------------------------

class HostLongPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chain is built one level at a time from descriptors, because the whole path is too
        // long for any single path-based call; the returned descriptor of the deepest level is
        // closed below.
        const int deepest = testing_support::MakeDirectoryChain(scratch.path(), kLevel, kDepth);
        testing_support::WriteBytesAt(deepest, "file", "deep");
        ASSERT_EQ(mkdirat(deepest, "sub", 0755), 0);
        // "link" points at "." and so leads back into the deepest directory itself, which the link
        // tests below depend on.
        ASSERT_EQ(symlinkat(".", deepest, "link"), 0);
        close(deepest);
        // Guards that the path really is longer than PATH_MAX; with 30 levels of 201 bytes it is
        // about 6030 bytes, so every call below has to walk it level by level.
        ASSERT_GT(Deep().size(), static_cast<std::size_t>(PATH_MAX));
    }
    // Host path of the deepest directory, ending in '/'.
    std::string Deep() const { return scratch.Path(testing_support::ChainPath(kLevel, kDepth)); }
    // 16 bytes are enough for "deep"; a failed read returns text that can never match, so the
    // comparison shows the failure.
    static std::string ReadAll(host::File& file) {
        std::string bytes(16, '\0');
        auto got = file.ReadFull(bytes.data(), bytes.size());
        return got ? bytes.substr(0, got.value()) : "read failed";
    }

    static inline const std::string kLevel = std::string(200, 'd');
    static constexpr int kDepth = 30;  // 30 levels of 201 bytes: about 6000 bytes
    ScratchDir scratch;
};

TEST_F(HostLongPathTest, ListingsAndFilesAreReachedOneLevelAtATime) {
    // "link" points at a directory, so it is listed as "other 0", just as link_dir is in the
    // short-path listing.
    EXPECT_EQ(ListAll(Deep()),
              (std::vector<std::string>{"file file 4", "link other 0", "sub directory 0"}));
    EXPECT_EQ(ListAll(Deep() + "sub"), std::vector<std::string>{});

    // ProgramForm turns the long host path into its backslash form, so the conversion and the
    // level-by-level walk are tested together.
    auto by_program_path = host::File::OpenForReading(ProgramForm(Deep() + "file"));
    ASSERT_TRUE(by_program_path.ok()) << by_program_path.error().Text();
    EXPECT_EQ(ReadAll(by_program_path.value()), "deep");
    // A folder is reached by its program form as by its host form.
    auto folder_by_program_path = host::Folder::Open(ProgramForm(Deep()));
    ASSERT_TRUE(folder_by_program_path.ok()) << folder_by_program_path.error().Text();
    auto found = host::File::OpenForReading(folder_by_program_path.value(), host::HostPath{"file"});
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_EQ(ReadAll(found.value()), "deep");

    // With the scratch directory current, the relative chain is still longer than PATH_MAX, so
    // both absolute and relative long paths are exercised in the loop.
    ScopedCurrentDirectory inside(scratch.path());
    const std::string relative = testing_support::ChainPath(kLevel, kDepth);
    for (const std::string& directory : {Deep(), relative}) {
        SCOPED_TRACE(directory.substr(0, 40));
        auto opened = host::File::OpenForReading(host::HostPath{directory + "file"});
        ASSERT_TRUE(opened.ok()) << opened.error().Text();
        EXPECT_EQ(ReadAll(opened.value()), "deep");
        // The directory held open, and the file found from it.
        auto folder = host::Folder::Open(host::HostPath{directory});
        ASSERT_TRUE(folder.ok()) << folder.error().Text();
        auto in_folder = host::File::OpenForReading(folder.value(), host::HostPath{"file"});
        ASSERT_TRUE(in_folder.ok()) << in_folder.error().Text();
        EXPECT_EQ(ReadAll(in_folder.value()), "deep");
    }
}

TEST_F(HostLongPathTest, NoDirectoryBeyondTheFirstCallIsALink) {
    // Through "link" (a link to its own directory) the file would be found
    // by a path short enough for one call; down here a link is refused.
    ASSERT_EQ(mkdir((Deep() + "sub/inner").c_str(), 0755), -1) << "too long for one call";
    // Each path goes through "link"; whichever call meets the link may report ELOOP or ENOTDIR, so
    // either code is accepted.
    for (const std::string& path : {Deep() + "link/file", Deep() + "link/sub", Deep() + "link/"}) {
        SCOPED_TRACE(path.substr(path.size() - 20));
        auto listing = host::DirectoryReader::Open(path);
        ASSERT_FALSE(listing.ok());
        EXPECT_TRUE(listing.error().code == ELOOP || listing.error().code == ENOTDIR)
            << listing.error().Text();
        auto opened = host::File::OpenForReading(host::HostPath{path});
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().code == ELOOP || opened.error().code == ENOTDIR)
            << opened.error().Text();
        auto folder = host::Folder::Open(host::HostPath{path});
        ASSERT_FALSE(folder.ok());
        EXPECT_TRUE(folder.error().code == ELOOP || folder.error().code == ENOTDIR)
            << folder.error().Text();
    }
    // A missing name in the long directory gives ENOENT, so the refusals above are not a blanket
    // failure for long paths.
    auto missing = host::File::OpenForReading(ProgramForm(Deep() + "missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(HostLongPathTest, FolderBeneathIsReachedWhateverTheLengthAndNeverThroughALink) {
    // An empty program path names the scratch directory itself.
    auto top = host::Folder::Open(scratch.ProgramPath(""));
    ASSERT_TRUE(top.ok());
    const std::string chain = testing_support::ChainPath(kLevel, kDepth);
    // OpenBeneath walks the long relative chain from the open folder, so the result does not
    // depend on the path's total length.
    auto sub = top.value().OpenBeneath(chain + "sub");
    ASSERT_TRUE(sub.ok()) << sub.error().Text();
    EXPECT_TRUE(sub.value().MakeFolder("made").ok());
    EXPECT_TRUE(top.value().OpenBeneath(chain + "sub/made").ok());
    // The same chain with "link" in it is refused, even though "link" leads back into the chain.
    auto through_link = top.value().OpenBeneath(chain + "link/sub");
    ASSERT_FALSE(through_link.ok());
    EXPECT_TRUE(through_link.error().code == ELOOP || through_link.error().code == ENOTDIR)
        << through_link.error().Text();
}

// ---- Folders held open -----------------------------------------------------------

// A tree beneath a folder descriptor: levels opened never through a link,
// files created never through one.
class HostFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch.Path("top/a/b"));
        std::filesystem::create_directories(scratch.Path("outside"));
        // Both links point out of "top", into "outside", so opening through either would escape
        // the tree beneath top_.
        std::filesystem::create_directory_symlink(scratch.Path("outside"), scratch.Path("top/link"));
        std::filesystem::create_directory_symlink(scratch.Path("outside"), scratch.Path("top/a/link"));
        WriteBytes(scratch.Path("top/a/file"), "file");
        auto top = host::Folder::Open(scratch.ProgramPath("top"));
        ASSERT_TRUE(top.ok());
        // The opened folder is moved into the fixture, and every test works through this
        // descriptor.
        top_ = std::move(top.value());
    }
    ScratchDir scratch;
    host::Folder top_;
};

TEST_F(HostFolderTest, LevelsAreOpenedOnlyWhenTheyAreRealDirectoriesBeneath) {
    struct Case {
        const char* path;
        int error;  // 0: opened
    };
    // A link or a file on the way is refused: ELOOP or ENOTDIR, depending on
    // whether the kernel opened the path in one call; both read ELOOP here.
    const auto code = [](const host::Result<host::Folder>& opened) {
        if (opened.ok()) return 0;
        return opened.error().code == ENOTDIR ? ELOOP : opened.error().code;
    };
    // Repeated slashes and "." parts are accepted; "..", an absolute path and even "a/../a", which
    // would land back inside, all give EXDEV; a missing level gives ENOENT.
    const std::vector<Case> cases = {
        {"a", 0}, {"a/b", 0}, {"a//b/", 0}, {"./a/./b", 0},
        {"link", ELOOP}, {"a/link", ELOOP}, {"a/link/x", ELOOP},
        {"a/file", ELOOP}, {"missing/b", ENOENT},
        {"a/../a", EXDEV}, {"..", EXDEV}, {"/tmp", EXDEV},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(code(top_.OpenBeneath(row.path)), row.error);
    }
    // OpenFolder opens a single name, and the test expects "a/file" to give ENOENT there rather
    // than the ELOOP that OpenBeneath gives.
    for (const Case& row : {Case{"a", 0}, Case{"link", ELOOP}, Case{"a/file", ENOENT}}) {
        SCOPED_TRACE(std::string("one level: ") + row.path);
        auto opened = top_.OpenFolder(row.path);
        if (row.error == 0) {
            EXPECT_TRUE(opened.ok());
        } else {
            ASSERT_FALSE(opened.ok());
            // Refusals from the single-level open must carry "openat" as their call name.
            EXPECT_EQ(std::string(opened.error().call), "openat");
        }
    }
}

TEST_F(HostFolderTest, FilesAndFoldersAreMadeInTheDescriptorsFolder) {
    auto a = top_.OpenFolder("a");
    ASSERT_TRUE(a.ok());
    // The folder moves away and a link takes its name: work still lands in it.
    std::filesystem::rename(scratch.Path("top/a"), scratch.Path("top/moved"));
    std::filesystem::create_directory_symlink(scratch.Path("outside"), scratch.Path("top/a"));
    ASSERT_TRUE(a.value().MakeFolder("new").ok());
    auto made = a.value().MakeFolder("new");
    ASSERT_FALSE(made.ok());
    // Making the same folder twice fails in mkdirat with EEXIST.
    EXPECT_EQ(made.error().Text(), "mkdirat: File exists");
    auto file = a.value().CreateNewFile("created");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value().WriteAll("x", 1).ok());
    EXPECT_EQ(ReadBytes(scratch.Path("top/moved/created")), "x");
    EXPECT_TRUE(std::filesystem::is_directory(scratch.Path("top/moved/new")));
    // "outside" stays empty, showing nothing was made through the link now named "top/a".
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("outside")));
    // A name already taken, by a file or by a link, is never opened.
    for (const char* taken : {"created", "link"}) {
        SCOPED_TRACE(taken);
        auto again = a.value().CreateNewFile(taken);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().code, EEXIST);
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("outside")));
    ScopedCurrentDirectory back(scratch.path());
    // MakeCurrent changes directory through the descriptor, so the working directory becomes
    // "top/moved", not the link now at "top/a".
    ASSERT_TRUE(a.value().MakeCurrent().ok());
    EXPECT_EQ(std::filesystem::current_path(), scratch.Path("top/moved"));
}

// ---- Files ---------------------------------------------------------------------

class HostFileTest : public ::testing::Test {
protected:
    // On failure the EXPECT is recorded and a default File is returned, so the test continues with
    // a closed file instead of stopping.
    host::File OpenToRead(const std::string& name) {
        auto file = host::File::OpenForReading(scratch.ProgramPath(name));
        EXPECT_TRUE(file.ok()) << name;
        return file ? std::move(file.value()) : host::File();
    }
    host::File Create(const std::string& name) {
        auto file = host::File::CreateForWriting(scratch.ProgramPath(name));
        EXPECT_TRUE(file.ok()) << name;
        return file ? std::move(file.value()) : host::File();
    }

    ScratchDir scratch;
};

TEST_F(HostFileTest, WrittenBytesReadBackWithTheirSize) {
    const std::string bytes = PatternBytes(200000);  // more than one 64 KiB buffer
    host::File out = Create("data");
    ASSERT_TRUE(out.WriteAll(bytes.data(), bytes.size()).ok());
    ASSERT_TRUE(out.Close().ok());
    EXPECT_EQ(ReadBytes(scratch.Path("data")), bytes);

    host::File in = OpenToRead("data");
    auto size = in.Size();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value(), 200000);
    // The buffer is larger than the file: ReadFull stops at end of file and reports 200000 bytes,
    // after which the string is cut down to that size.
    std::string back(250000, '\0');
    auto got = in.ReadFull(back.data(), back.size());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 200000u);
    back.resize(got.value());
    EXPECT_EQ(back, bytes);
    // Once at end of file, a further Read succeeds and returns 0 bytes.
    auto at_end = in.Read(back.data(), 10);
    ASSERT_TRUE(at_end.ok());
    EXPECT_EQ(at_end.value(), 0u);
}

TEST_F(HostFileTest, CreateForWritingTruncatesAnExistingFile) {
    WriteBytes(scratch.Path("old"), "a long old content");
    host::File out = Create("old");
    ASSERT_TRUE(out.WriteAll("new", 3).ok());
    ASSERT_TRUE(out.Close().ok());
    // Three bytes written over an 18-byte file leave only "new", so the old content was truncated
    // away on opening.
    EXPECT_EQ(ReadBytes(scratch.Path("old")), "new");
}

TEST_F(HostFileTest, OpeningFailsWithTheReason) {
    WriteBytes(scratch.Path("file"), "x");
    auto missing = host::File::OpenForReading(scratch.ProgramPath("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    auto through_file = host::File::CreateForWriting(scratch.ProgramPath(R"(file\new)"));
    ASSERT_FALSE(through_file.ok());
    EXPECT_EQ(through_file.error().code, ENOTDIR);
    mkdir(scratch.Path("dir").c_str(), 0755);
    host::File directory = OpenToRead("dir");
    // A directory can be opened for reading, but Size refuses it.
    EXPECT_FALSE(directory.Size().ok()) << "a directory has no file size";
}

TEST_F(HostFileTest, AFifoWithoutWriterOpensAtOnceAndHasNoSize) {
    mkfifo(scratch.Path("fifo").c_str(), 0644);
    // The open returns even though no writer has the FIFO open.
    host::File fifo = OpenToRead("fifo");
    EXPECT_FALSE(fifo.Size().ok());
    char byte = 0;
    auto got = fifo.Read(&byte, 1);
    ASSERT_TRUE(got.ok());
    // With no writer present, the read returns 0 bytes at once instead of blocking.
    EXPECT_EQ(got.value(), 0u);
}

TEST_F(HostFileTest, TruncateAndSeekToCutAFileBack) {
    host::File out = Create("cut");
    ASSERT_TRUE(out.WriteAll("keep+drop", 9).ok());
    // Truncate(4) cuts "keep+drop" to "keep" but leaves the position at 9; without SeekTo(4), "!"
    // would land at offset 9 and leave a gap of zero bytes after "keep".
    ASSERT_TRUE(out.Truncate(4).ok());
    ASSERT_TRUE(out.SeekTo(4).ok());
    ASSERT_TRUE(out.WriteAll("!", 1).ok());
    ASSERT_TRUE(out.Close().ok());
    EXPECT_EQ(ReadBytes(scratch.Path("cut")), "keep!");
}

TEST_F(HostFileTest, PositionalCallsLeaveThePositionAndTheKernelCopyMovesIt) {
    WriteBytes(scratch.Path("source"), "0123456789");
    host::File in = OpenToRead("source");
    host::File out = Create("copy");
    char two[2] = {};
    // Reads "45" from offset 4 without moving the position, which stays at 0.
    auto read = in.ReadAt(two, 2, 4);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(std::string(two, read.value()), "45");
    // Skip(3) moves to offset 3, so the in-kernel copy takes "3456", leaving the source at 7 and
    // the copy at 4.
    ASSERT_TRUE(in.Skip(3).ok());
    auto moved = out.CopyInKernelFrom(in, 4);
    ASSERT_TRUE(moved.ok()) << moved.error().Text();
    EXPECT_EQ(moved.value(), 4u);
    EXPECT_EQ(in.Position().value(), 7);
    EXPECT_EQ(out.Position().value(), 4);
    // WriteAt overwrites offsets 1 and 2 of "3456", giving "3ab6", and the position stays at 4.
    auto written = out.WriteAt("ab", 2, 1);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(out.Position().value(), 4);
    // The file from CreateForWriting is reported as not appending at the end.
    EXPECT_FALSE(out.AppendsAtEnd().value());
    ASSERT_TRUE(out.Close().ok());
    EXPECT_EQ(ReadBytes(scratch.Path("copy")), "3ab6");

    // Each call that fails names itself.
    host::File read_only = OpenToRead("source");
    struct Row {
        const char* call;
        host::Error error;
    };
    // Every row fails with EBADF: a pwrite to a read-only file, a pread from a write-only file,
    // and a copy into the read-only file.
    const std::vector<Row> rows = {
        {"pwrite", read_only.WriteAt("x", 1, 0).error()},
        {"pread", Create("write-only").ReadAt(two, 1, 0).error()},
        {"copy_file_range", read_only.CopyInKernelFrom(in, 1).error()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_STREQ(row.error.call, row.call);
        EXPECT_EQ(row.error.code, EBADF);
    }
}

TEST_F(HostFileTest, ReleasedDescriptorsAreClosedByTheirNumbers) {
    WriteBytes(scratch.Path("source"), "x");
    std::vector<int> numbers;
    for (int i = 0; i < 3; ++i) {
        host::File file = OpenToRead("source");
        // ReleaseDescriptor hands the number out and leaves the File closed, so its destructor
        // closes nothing.
        numbers.push_back(file.ReleaseDescriptor());
        EXPECT_FALSE(file.is_open());
    }  // the files went away and closed nothing
    // F_GETFD succeeds only on an open descriptor, so this shows all three numbers are still open.
    for (int fd : numbers) EXPECT_NE(fcntl(fd, F_GETFD), -1);
    // A range from numbers[0] to numbers[0] closes just that one descriptor.
    ASSERT_TRUE(host::CloseDescriptors(numbers[0], numbers[0]).ok());
    ASSERT_TRUE(host::CloseDescriptor(numbers[1]).ok());
    ASSERT_TRUE(host::CloseDescriptor(numbers[2]).ok());
    for (int fd : numbers) EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    // Closing an already closed number fails with EBADF and the call name "close".
    auto closed_twice = host::CloseDescriptor(numbers[2]);
    ASSERT_FALSE(closed_twice.ok());
    EXPECT_EQ(closed_twice.error().Text(), "close: Bad file descriptor");

    auto folder = host::Folder::Open(host::HostPath{scratch.path()});
    ASSERT_TRUE(folder.ok());
    // The test expects a usable duplicate and a descriptor limit of at least 300.
    auto above = folder.value().Duplicate(300);
    ASSERT_TRUE(above.ok()) << above.error().Text();
    EXPECT_TRUE(above.value().is_open());
    auto found = host::File::OpenForReading(above.value(), host::HostPath{"source"});
    ASSERT_TRUE(found.ok());
    EXPECT_GE(host::DescriptorLimit().value(), 300u);
}

TEST_F(HostFileTest, HostPathKeepsItsBackslashes) {
    // A HostPath is used as it stands, without conversion, so "x\y" is one directory name and not
    // two levels.
    const host::HostPath directory{scratch.Path("x\\y")};
    ASSERT_TRUE(host::CreateDirectory(directory).ok());
    auto folder = host::Folder::Open(directory);
    ASSERT_TRUE(folder.ok()) << folder.error().Text();
    auto created = folder.value().CreateNewFile("a\\b");
    ASSERT_TRUE(created.ok()) << created.error().Text();
    ASSERT_TRUE(created.value().WriteAll("1", 1).ok());
    ASSERT_TRUE(created.value().Close().ok());
    const host::HostPath file{directory.text + "/a\\b"};
    EXPECT_TRUE(host::IdentityOf(file).ok());
    auto opened = host::File::OpenForReading(file);
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    // One directory named "x\y" holding one file named "a\b": nothing else.
    EXPECT_EQ(ReadBytes(scratch.Path("x\\y/a\\b")), "1");
    // No directory "x" and no "a" beneath "x\y" were made, so neither backslash was read as a
    // separator.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("x")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("x\\y/a")));
}

TEST_F(HostFileTest, UniqueFilesAreNewAndGetTheModeOfAnyNewFile) {
    auto folder = host::Folder::Open(host::HostPath{scratch.path()});
    ASSERT_TRUE(folder.ok());
    // With umask 027, a new file asked for with mode 0666 gets 0666 & ~027 = 0640, the value
    // checked below.
    const mode_t mask = umask(027);
    std::string first_name;
    std::string second_name;
    auto first = folder.value().CreateUnique("archive.vk.tmp", first_name);
    auto second = folder.value().CreateUnique("archive.vk.tmp", second_name);
    // The old umask is restored before any ASSERT, so a failure cannot leave it changed for later
    // tests.
    umask(mask);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first_name, second_name);
    // rfind with position 0 returns 0 only when the name starts with the given prefix.
    EXPECT_EQ(first_name.rfind("archive.vk.tmp", 0), 0u) << first_name;

    ASSERT_TRUE(first.value().WriteAll("abc", 3).ok());
    ASSERT_TRUE(first.value().Close().ok());
    EXPECT_EQ(ReadBytes(scratch.Path(first_name)), "abc");
    struct stat info {};
    ASSERT_EQ(stat(scratch.Path(first_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "not the mode a new file gets";
    // No file is created under the bare prefix itself.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("archive.vk")));
}

// A nameless file shows in no listing until it is linked; a link never
// replaces what holds a name, and the unique link takes a free name.
TEST_F(HostFileTest, ANamelessFileGetsANameOnlyWhereNothingHoldsOne) {
    auto folder = host::Folder::Open(host::HostPath{scratch.path()});
    ASSERT_TRUE(folder.ok());
    const mode_t mask = umask(027);
    auto nameless = folder.value().CreateNameless();
    umask(mask);
    ASSERT_TRUE(nameless.ok()) << nameless.error().Text();
    ASSERT_TRUE(nameless.value().WriteAll("abc", 3).ok());
    // The nameless file holds data, yet the directory still lists no entry.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    // Reopen gives a second handle on the same nameless file, which reads the written bytes from
    // offset 0.
    auto again = nameless.value().Reopen();
    ASSERT_TRUE(again.ok()) << again.error().Text();
    char read[4] = {};
    EXPECT_EQ(again.value().ReadFull(read, 3).value(), 3u);
    EXPECT_EQ(std::string(read), "abc");

    WriteBytes(scratch.Path("taken"), "theirs");
    // Linking onto a taken name fails in linkat with EEXIST and leaves the existing file's content
    // as it was.
    const host::Status refused = folder.value().Link(nameless.value(), "taken");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().Text(), "linkat: File exists");
    EXPECT_EQ(ReadBytes(scratch.Path("taken")), "theirs");

    ASSERT_TRUE(folder.value().Link(nameless.value(), "archive.vk").ok());
    EXPECT_EQ(ReadBytes(scratch.Path("archive.vk")), "abc");
    struct stat info {};
    ASSERT_EQ(stat(scratch.Path("archive.vk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "not the mode a new file gets";

    auto second = folder.value().CreateNameless();
    ASSERT_TRUE(second.ok());
    std::string name;
    host::TemporaryFileGuard guard;
    // LinkUniqueTemporary chooses a free name starting with the prefix, fills in name and guard,
    // and makes the file visible under that name.
    ASSERT_TRUE(folder.value().LinkUniqueTemporary(second.value(), "archive.vk.tmp", name, guard).ok());
    EXPECT_EQ(name.rfind("archive.vk.tmp", 0), 0u) << name;
    EXPECT_TRUE(std::filesystem::exists(scratch.Path(name)));
}

// A temporary file is made only where an interrupt would remove it: once
// every place the signal handler reads is taken, the next is refused and
// nothing is left behind, and a guard given back makes room again.
TEST(HostFolder, TemporaryFilesAreRefusedRatherThanLeftUnguarded) {
    ScratchDir scratch;
    auto folder = host::Folder::Open(scratch.path());
    ASSERT_TRUE(folder.ok());
    std::vector<host::TemporaryFileGuard> guards;
    // Takes guards until Protects reports that no place is left; the 4096 cap keeps the loop
    // bounded if that never happens.
    for (;;) {
        host::TemporaryFileGuard guard(folder.value(), "held" + std::to_string(guards.size()));
        if (!guard.Protects()) break;
        guards.push_back(std::move(guard));
        ASSERT_LT(guards.size(), 4096u);
    }
    std::string name;
    host::TemporaryFileGuard guard;
    auto refused = folder.value().CreateUniqueTemporary("x.vka.tmp", name, guard);
    ASSERT_FALSE(refused.ok());
    // With every place taken, CreateUniqueTemporary refuses with an EMFILE message under the call
    // name "temporary file guard".
    EXPECT_EQ(refused.error().Text(), "temporary file guard: Too many open files");
    // The refused call leaves no file behind in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    auto nameless = folder.value().CreateNameless();
    ASSERT_TRUE(nameless.ok());
    // Giving a nameless file a temporary name is refused in the same way, and again no name
    // appears.
    const host::Status unlinked = folder.value().LinkUniqueTemporary(nameless.value(), "x.vka.tmp", name, guard);
    ASSERT_FALSE(unlinked.ok());
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

    // Releasing one guard frees one place, so the next temporary file is made and is protected.
    guards.pop_back();
    auto made = folder.value().CreateUniqueTemporary("x.vka.tmp", name, guard);
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(guard.Protects());
}

// The look OpenAndLook hands over is the one of the file it opened; the
// file keeps none, and asked again it looks again.
TEST_F(HostFileTest, OpeningHandsOverTheLookOfTheFileOpened) {
    WriteBytes(scratch.Path("data"), "twelve bytes");
    auto opened = host::File::OpenAndLook(scratch.ProgramPath("data"));
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    const host::FileInfo& look = opened.value().info;
    EXPECT_EQ(look.kind, host::EntryKind::RegularFile);
    // "twelve bytes" is 12 bytes long.
    EXPECT_EQ(look.size, 12);
    auto identity = host::IdentityOf(scratch.ProgramPath("data"));
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(look.identity, identity.value());
    // The new content is 24 bytes; Info must report that size, not the 12 taken when the file was
    // opened.
    WriteBytes(scratch.Path("data"), "longer than twelve bytes");
    auto now = opened.value().file.Info();
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(now.value().size, 24) << "a second look is taken now, not kept from the first";
}

// Opening never waits for a FIFO's writer. Opened by path, anything but a
// regular file gets blocking reads back; opened in a folder the program
// made its own files in, the flag stays (see folder.h).
TEST_F(HostFileTest, OpeningByPathGivesAFifoBlockingReadsBackAndAFolderKeepsThemNonBlocking) {
    mkfifo(scratch.Path("fifo").c_str(), 0644);
    WriteBytes(scratch.Path("file"), "x");
    auto folder = host::Folder::Open(scratch.path());
    ASSERT_TRUE(folder.ok());
    struct Row {
        const char* what;
        std::function<host::Result<host::File>()> open;
        bool non_blocking;
    };
    const std::vector<Row> rows = {
        {"a FIFO by path",
         [&] { return host::File::OpenForReading(scratch.ProgramPath("fifo")); }, false},
        {"a FIFO in a folder by path",
         [&] { return host::File::OpenForReading(folder.value(), host::HostPath{"fifo"}); }, false},
        {"a FIFO by the folder's own open",
         [&] { return folder.value().OpenForReading("fifo"); }, true},
        {"a regular file by the folder's own open",
         [&] { return folder.value().OpenForReading("file"); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto opened = row.open();
        ASSERT_TRUE(opened.ok()) << opened.error().Text();
        // The path's last component, after its final '/', is parsed as the descriptor number of
        // the opened file.
        const std::string path = opened.value().PathForChildren();
        const int fd = std::stoi(path.substr(path.rfind('/') + 1));
        const int flags = fcntl(fd, F_GETFL);
        ASSERT_GE(flags, 0);
        // Opens by path, in a folder or not, must clear O_NONBLOCK again; the folder's own
        // OpenForReading keeps it set.
        EXPECT_EQ((flags & O_NONBLOCK) != 0, row.non_blocking);
    }
}

// Which file a name is: host::IdentityOf follows a link, as opening it
// would; Folder::IdentityOfName tells the name itself.
TEST_F(HostFileTest, IdentityByPathFollowsALinkAndByNameInAFolderDoesNot) {
    WriteBytes(scratch.Path("file"), "x");
    ASSERT_EQ(symlink("file", scratch.Path("link").c_str()), 0);
    auto folder = host::Folder::Open(scratch.path());
    ASSERT_TRUE(folder.ok());
    auto file = host::IdentityOf(scratch.ProgramPath("file"));
    auto through_link = host::IdentityOf(scratch.ProgramPath("link"));
    auto file_by_name = folder.value().IdentityOfName("file");
    auto link_itself = folder.value().IdentityOfName("link");
    ASSERT_TRUE(file.ok() && through_link.ok() && file_by_name.ok() && link_itself.ok());
    // Identity by path follows the link, so the link and the file give the same identity.
    EXPECT_EQ(through_link.value(), file.value());
    EXPECT_EQ(file_by_name.value(), file.value());
    // By name in a folder the link is not followed, so its identity is that of the link itself.
    EXPECT_NE(link_itself.value(), file.value());
}

// What a folder tells of a name itself, never following it: its size and
// identity, a link's target as written, and the extended attributes of the
// name (a link's own, not its target's).
TEST_F(HostFileTest, AFolderTellsANameItselfWithoutFollowingIt) {
    WriteBytes(scratch.Path("file"), "12345");
    ASSERT_EQ(symlink("file", scratch.Path("link").c_str()), 0);
    // "second" is a hard link, so it shares the file's identity.
    ASSERT_EQ(link(scratch.Path("file").c_str(), scratch.Path("second").c_str()), 0);
    // The value holds an embedded NUL, 3 bytes in all; when the file system refuses user
    // attributes, the attribute checks are skipped below.
    const bool user_attributes =
        setxattr(scratch.Path("file").c_str(), "user.note", "a\0b", 3, 0) == 0;
    auto folder = host::Folder::Open(scratch.path());
    ASSERT_TRUE(folder.ok());
    const host::Folder& here = folder.value();
    auto file = here.ExamineName("file");
    auto second = here.ExamineName("second");
    auto link = here.ExamineName("link");
    ASSERT_TRUE(file.ok() && second.ok() && link.ok());
    EXPECT_EQ(file.value().size, 5);
    EXPECT_EQ(file.value().identity, second.value().identity);
    EXPECT_TRUE(link.value().is_link);
    EXPECT_EQ(link.value().size, 0);
    EXPECT_NE(link.value().identity, file.value().identity);
    auto target = here.ReadLinkOf("link");
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target.value(), "file");
    auto link_names = here.AttributeNamesOf("link");
    ASSERT_TRUE(link_names.ok());
    // The link reports no attribute names, although its target has one, which shows the lookup
    // stays on the name itself.
    EXPECT_TRUE(link_names.value().empty());
    // The skip comes after the link checks, so those still run on file systems without user
    // attributes.
    if (!user_attributes) GTEST_SKIP() << "this file system keeps no user.* attributes";
    auto names = here.AttributeNamesOf("file");
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), std::vector<std::string>{"user.note"});
    auto value = here.AttributeValueOf("second", "user.note");
    ASSERT_TRUE(value.ok());
    // The whole 3-byte value, its NUL included, is read back through the hard link "second".
    EXPECT_EQ(value.value(), std::string("a\0b", 3));
}

// ---- Call names ----------------------------------------------------------------

// The error of a failed step, whatever the step returns.
template <typename T>
host::Error FailureOf(const host::Result<T>& result) {
    // A success is turned into code 0 and "(succeeded)", so a row that wrongly succeeds fails on
    // both its call name and its code.
    return result ? host::Error{0, "(succeeded)"} : result.error();
}
host::Error FailureOf(const host::Status& status) {
    return status ? host::Error{0, "(succeeded)"} : status.error();
}

// Each failure names the function of the C library that failed: the
// descriptor-relative forms by their own names.
TEST(HostCallNames, EachFailureNamesTheCallItMade) {
    ScratchDir scratch;
    WriteBytes(scratch.Path("file"), "x");
    std::filesystem::create_directory(scratch.Path("dir"));
    WriteBytes(scratch.Path("dir/inside"), "x");
    ASSERT_EQ(symlink("file", scratch.Path("link").c_str()), 0);
    auto folder = host::Folder::Open(scratch.path());
    ASSERT_TRUE(folder.ok());
    const host::Folder& here = folder.value();
    std::string name;
    struct Row {
        const char* what;
        std::function<host::Error()> fail;
        int code;
        const char* call;
    };
    // Each row causes one failure and names the call expected to report it; for example, removing
    // a directory gives EISDIR from unlinkat, and reading a regular file as a link gives EINVAL
    // from readlinkat.
    const std::vector<Row> rows = {
        {"File::OpenForReading",
         [&] { return FailureOf(host::File::OpenForReading(scratch.ProgramPath("missing"))); },
         ENOENT, "openat"},
        {"File::OpenAndLook in a folder",
         [&] { return FailureOf(host::File::OpenAndLook(here, host::HostPath{"missing"})); },
         ENOENT, "openat"},
        {"Folder::Open",
         [&] { return FailureOf(host::Folder::Open(scratch.ProgramPath("missing"))); },
         ENOENT, "openat"},
        {"Folder::Holding",
         [&] { return FailureOf(host::Folder::Holding(scratch.ProgramPath("missing\\x"), name)); },
         ENOENT, "openat"},
        {"DirectoryReader::Open",
         [&] { return FailureOf(host::DirectoryReader::Open(scratch.Path("file"))); },
         ENOTDIR, "openat"},
        {"Folder::OpenForReading",
         [&] { return FailureOf(here.OpenForReading("link")); },
         ELOOP, "openat"},
        {"Folder::CreateNewFile",
         [&] { return FailureOf(here.CreateNewFile("file")); },
         EEXIST, "openat"},
        {"Folder::Rename",
         [&] { return FailureOf(here.Rename("missing", "other")); },
         ENOENT, "renameat"},
        {"Folder::Remove", [&] { return FailureOf(here.Remove("dir")); }, EISDIR, "unlinkat"},
        {"Folder::MakeFolder",
         [&] { return FailureOf(here.MakeFolder("dir")); },
         EEXIST, "mkdirat"},
        {"Folder::MakeHardLink",
         [&] { return FailureOf(here.MakeHardLink("file", here, "link")); },
         EEXIST, "linkat"},
        {"Folder::IdentityOfName",
         [&] { return FailureOf(here.IdentityOfName("missing")); },
         ENOENT, "fstatat"},
        {"Folder::ExamineName",
         [&] { return FailureOf(here.ExamineName("missing")); },
         ENOENT, "fstatat"},
        {"ExamineName",
         [&] { return FailureOf(host::ExamineName(host::HostPath{scratch.Path("missing")})); },
         ENOENT, "fstatat"},
        {"ReadLink",
         [&] { return FailureOf(host::ReadLink(host::HostPath{scratch.Path("file")})); },
         EINVAL, "readlinkat"},
        {"Folder::ReadLinkOf", [&] { return FailureOf(here.ReadLinkOf("file")); }, EINVAL,
         "readlinkat"},
        {"Folder::AttributeNamesOf",
         [&] { return FailureOf(here.AttributeNamesOf("missing")); },
         ENOENT, "llistxattr"},
        {"Folder::AttributeValueOf",
         [&] { return FailureOf(here.AttributeValueOf("missing", "user.x")); },
         ENOENT, "lgetxattr"},
        {"IdentityOf",
         [&] { return FailureOf(host::IdentityOf(scratch.ProgramPath("missing"))); },
         ENOENT, "stat"},
        {"CreateDirectory",
         [&] { return FailureOf(host::CreateDirectory(scratch.ProgramPath("dir"))); },
         EEXIST, "mkdir"},
        {"RemoveFile",
         [&] { return FailureOf(host::RemoveFile(scratch.ProgramPath("missing"))); },
         ENOENT, "unlink"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const host::Error error = row.fail();
        EXPECT_EQ(std::string(error.call), row.call);
        EXPECT_EQ(error.code, row.code) << error.Text();
    }
}

// ---- Console -------------------------------------------------------------------

TEST(HostConsole, DetachedOutputGoesNowhereUntilAttached) {
    // An ASSERT that fails inside the lambda returns from the lambda only, and the capture then
    // ends early.
    const std::string seen = CaptureStdout([] {
        host::Print("before ");
        ASSERT_TRUE(host::DetachOutput().ok());
        host::Print("hidden ");
        // A second detach must also succeed, and output stays hidden.
        ASSERT_TRUE(host::DetachOutput().ok());  // detaching twice is harmless
        host::Print("still hidden ");
        ASSERT_TRUE(host::AttachOutput().ok());
        host::Print("after");
        ASSERT_TRUE(host::AttachOutput().ok());  // and so is attaching twice
        // The flush comes before the capture ends, so "after" reaches the captured text.
        host::FlushOutput();
    });
    EXPECT_EQ(seen, "before after");
}

}  // namespace
