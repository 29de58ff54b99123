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

ExclusionList Exclusions(const std::vector<std::string>& patterns) {
    ExclusionList list;
    for (const std::string& pattern : patterns) list.Add(pattern);
    return list;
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

TEST(Exclusions, AStoredPathIsLeftOutWithAnyDirectoryItLiesIn) {
    const ExclusionList list = Exclusions({"node_modules", "build/*"});
    EXPECT_TRUE(list.ExcludesPath("node_modules"));
    EXPECT_TRUE(list.ExcludesPath("a/node_modules/m/i.js"));
    EXPECT_TRUE(list.ExcludesPath("build/obj/x.c"));
    EXPECT_FALSE(list.ExcludesPath("src/build"));
    EXPECT_FALSE(list.ExcludesPath("a/node_modules.txt"));
    EXPECT_FALSE(ExclusionList().ExcludesPath("anything"));
}

// On the command line a pattern is typed as a Linux path: a backslash is
// part of a name ("\\\\" typed), not a separator as in a job.
TEST(Exclusions, TypedPatternsKeepABackslashInsideAName) {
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
        ExclusionList list;
        list.AddTyped(c.typed);
        EXPECT_EQ(list.ExcludesPath(c.path), c.excluded);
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
        MemberChoice choice({c.name}, ExclusionList());
        EXPECT_EQ(Takes(choice, c.program, c.exact), c.taken);
        EXPECT_EQ(choice.NotFound().empty(), c.taken);
    }
}

TEST(MemberChoice, ExcludedRecordsAreNotTakenAndDoNotCountAsFound) {
    MemberChoice choice({"docs", "gone"}, Exclusions({"*.o"}));
    EXPECT_TRUE(Takes(choice, "docs\\a.txt"));
    EXPECT_FALSE(Takes(choice, "docs\\a.o"));
    EXPECT_FALSE(Takes(choice, "other.txt"));
    EXPECT_EQ(choice.NotFound(), std::vector<std::string>{"gone"});

    MemberChoice only_excluded({"a.o"}, Exclusions({"*.o"}));
    EXPECT_FALSE(Takes(only_excluded, "a.o"));
    EXPECT_EQ(only_excluded.NotFound(), std::vector<std::string>{"a.o"});

    MemberChoice everything({}, Exclusions({"*.o"}));
    EXPECT_TRUE(Takes(everything, "x\\y.c"));
    EXPECT_FALSE(Takes(everything, "x\\y.o"));
    EXPECT_TRUE(everything.NotFound().empty());
}

}  // namespace
