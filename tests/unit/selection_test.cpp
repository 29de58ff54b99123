// What exclusion patterns leave out and which records the names of a command
// line choose.
#include "archive/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/names.h"

namespace {

using selection::ExclusionList;
using selection::MemberChoice;
using selection::PathExclusions;

ExclusionList Exclusions(const std::vector<std::string>& patterns) {
    ExclusionList list;
    for (const std::string& pattern : patterns) list.Add(pattern);
    return list;
}

PathExclusions TypedExclusions(const std::vector<std::string>& typed) {
    PathExclusions exclusions;
    for (const std::string& pattern : typed) exclusions.Add(pattern);
    return exclusions;
}

// Whether the choice takes the record of this stored name.
bool Takes(MemberChoice& choice, std::string_view program, std::string_view exact = {}) {
    return choice.Takes(names::PathOf(program, exact));
}

TEST(Exclusions, NamePatternsSeeTheOwnNamePathPatternsTheRelativePath) {
    struct Case {
        std::string pattern;
        std::string own_name;
        std::string relative_path;
        bool excluded;
    };
    const std::vector<Case> cases = {
        {"*.o", "main.o", "src/main.o", true},
        {"*.o", "main.O", "main.O", false},  // letter case matters
        {"*.o", "o", "o", false},
        {".git", ".git", "sub/.git", true},
        {"build", "build.txt", "build.txt", false},
        {"build/*", "x.c", "build/obj/x.c", true},  // '*' crosses separators
        {"build/*", "build", "build", false},
        {"build\\*", "x.c", "build/x.c", true},  // '\' is a separator too
        {"src/gen", "gen", "src/gen", true},
        {"src/gen", "gen", "other/src/gen", false},
        {"[ab]?.c", "a1.c", "a1.c", true},
        {"*/x.c", "x.c", "x.c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " on " + c.relative_path);
        EXPECT_EQ(Exclusions({c.pattern}).Excludes(c.own_name, c.relative_path), c.excluded);
    }
}

TEST(PathExclusions, ARecordIsLeftOutWithAnyDirectoryItLiesIn) {
    PathExclusions list = TypedExclusions({"node_modules", "build/*"});
    EXPECT_TRUE(list.ExcludesRecord("node_modules"));
    EXPECT_TRUE(list.ExcludesRecord("a/node_modules/m/i.js"));
    EXPECT_TRUE(list.ExcludesRecord("build/obj/x.c"));
    EXPECT_FALSE(list.ExcludesRecord("src/build"));
    EXPECT_FALSE(list.ExcludesRecord("a/node_modules.txt"));
    EXPECT_FALSE(PathExclusions().ExcludesRecord("anything"));
}

// The patterns of --exclude as tar reads them, against the stored paths of
// one tree: the path itself and every part of it after a '/'. A record is
// also left out with a folder it lies in; an entry met while packing is
// not, its folder having been left out before it was reached.
TEST(PathExclusions, MatchThePathAndEveryPartAfterASlash) {
    struct Case {
        std::string pattern;
        std::string path;
        bool entry;   // Excludes: the path itself
        bool record;  // ExcludesRecord: with the folders it lies in
    };
    const std::vector<Case> cases = {
        {"p/a", "p/a", true, true},
        {"p/a", "p/q/p/a", true, true},
        {"p/a", "p/a/x.o", false, true},
        {"p/a", "p/ab", false, false},
        {"a", "p/q/a", true, true},
        {"a", "p/a/y.txt", false, true},
        {"a", "p/q/a.d", false, false},
        {"*.o", "p/a/x.o", true, true},
        {"*.o", "p/a.o/y", false, true},
        {"p/*.o", "p/q/z.o", true, true},  // '*' crosses separators
        {"p/*.o", "q/z.o", false, false},
        {"./p/a", "p/a", false, false},
        {"p/", "p/a", false, false},  // no stored path ends in '/'
        {"p/a/", "p/a", false, false},
        {"p/a/*", "p/a", false, false},
        {"p/a/*", "p/a/y.txt", true, true},
        {"p/a/*", "p/q/p/a/w.txt", true, true},
        {"q/p", "p/q/p/a/w.txt", false, true},
        {"*/a", "p/q/a.d/v", false, false},
        {"?/a", "p/a", true, true},
        {"P/a", "p/a", false, false},  // letter case matters
        {"p", "p", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " on " + c.path);
        EXPECT_EQ(TypedExclusions({c.pattern}).Excludes(c.path), c.entry);
        EXPECT_EQ(TypedExclusions({c.pattern}).ExcludesRecord(c.path), c.record);
    }
}

// Each pattern that matches is marked, though an earlier one already left
// the path out; the others are the ones said to have matched nothing.
TEST(PathExclusions, EveryPatternThatMatchesIsMarked) {
    PathExclusions list = TypedExclusions({"*.o", "a.*", "none", "a\\b"});
    EXPECT_TRUE(list.Excludes("src/a.o"));
    EXPECT_FALSE(list.Excludes("src/b.c"));
    EXPECT_EQ(list.Unmatched(), (std::vector<std::string>{"none", "a\\b"}));
    EXPECT_TRUE(PathExclusions().Unmatched().empty());
}

// On the command line a pattern is typed as a Linux path: a backslash is
// part of a name ("\\\\" typed), not a separator as in a job.
TEST(PathExclusions, TypedPatternsKeepABackslashInsideAName) {
    struct Case {
        std::string typed;
        std::string path;
        bool excluded;
    };
    const std::vector<Case> cases = {
        {"g", "g\\h", false},
        {"g\\\\h", "g\\h", true},
        {"g\\h", "g\\h", true},  // "\\h" starts no escape: the backslash is itself
        {"g/h", "g\\h", false},
        {"*\\\\*", "a\\b", true},
        {"a\\\\b", "a/b", false},
        {"tab\\there", "tab\there", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " on " + c.path);
        EXPECT_EQ(TypedExclusions({c.typed}).ExcludesRecord(c.path), c.excluded);
    }
}

TEST(MemberChoice, NamesChooseTheirRecordTheirDirectoryAndTheirMatches) {
    struct Case {
        std::string name;
        std::string program;
        std::string exact;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"docs/a.txt", "docs\\a.txt", "", true},
        {"docs\\a.txt", "docs\\a.txt", "", false},  // typed, a backslash is in a name
        {"docs", "docs\\a.txt", "", true},
        {"docs/", "docs\\sub\\b.txt", "", true},
        {"doc", "docs\\a.txt", "", false},
        {"docs/a", "docs\\a.txt", "", false},
        {"*.txt", "docs\\a.txt", "", true},
        {"d?cs/*", "docs\\a.txt", "", true},
        {"a.txt", "docs\\a.txt", "", false},
        // With an exact name, only the exact name counts.
        {"b\\c", "b\\c", "b\\c", true},
        {"b\\\\c", "b\\c", "b\\c", true},
        {"b", "b\\c", "b\\c", false},
        {"B", "b\\c", "b\\c", false},
        {"k/l", "k\\l\\m", "k/l\\m", false},
        {"k/l", "k\\l\\m", "", true},
        {"C:", "C:\\b", "C:/b", true},
        {"/", "docs\\a.txt", "", true},  // the root holds everything
        {"", "docs\\a.txt", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " on " + c.program);
        MemberChoice choice({c.name}, PathExclusions());
        EXPECT_EQ(Takes(choice, c.program, c.exact), c.taken);
        EXPECT_EQ(choice.NotFound().empty(), c.taken);
    }
}

TEST(MemberChoice, ExcludedRecordsAreNotTakenAndDoNotCountAsFound) {
    MemberChoice choice({"docs", "gone"}, TypedExclusions({"*.o"}));
    EXPECT_TRUE(Takes(choice, "docs\\a.txt"));
    EXPECT_FALSE(Takes(choice, "docs\\a.o"));
    EXPECT_FALSE(Takes(choice, "other.txt"));
    EXPECT_EQ(choice.NotFound(), std::vector<std::string>{"gone"});

    MemberChoice only_excluded({"a.o"}, TypedExclusions({"*.o"}));
    EXPECT_FALSE(Takes(only_excluded, "a.o"));
    EXPECT_EQ(only_excluded.NotFound(), std::vector<std::string>{"a.o"});

    MemberChoice everything({}, TypedExclusions({"*.o"}));
    EXPECT_TRUE(Takes(everything, "x\\y.c"));
    EXPECT_FALSE(Takes(everything, "x\\y.o"));
    EXPECT_TRUE(everything.NotFound().empty());
}

}  // namespace
