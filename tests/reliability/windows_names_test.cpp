// Archives between Linux and the Windows program: a UTF-8 tree packed for
// Windows in a code page keeps program forms that Windows reads as the same
// names, the exact Linux names only where a program form cannot say them,
// and every file comes back under its exact name.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/format.h"
#include "reliability_support.h"

namespace {

using namespace reliability;

// The program form in Windows-1252 as UTF-8, backslashes as slashes: what
// the Windows program shows of a record.
std::string WindowsShows(const std::string& program_form) {
    iconv_t converter = iconv_open("UTF-8", "CP1252");
    std::string in = program_form;
    std::string out(in.size() * 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t from_left = in.size();
    std::size_t to_left = out.size();
    const std::size_t done = iconv(converter, &from, &from_left, &to, &to_left);
    iconv_close(converter);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << program_form;
    out.resize(out.size() - to_left);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

TEST(WindowsNames, TreePackedForWindowsReadsTheSameThereAndComesBackExactly) {
    for (const bool attributes : {false, true}) {
        SCOPED_TRACE(attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF");
        testing_support::ScratchDir scratch;
        // Names Windows-1252 holds, one it does not, and a backslash inside a name.
        const std::vector<std::string> held = {"src/Données/été.txt", "src/Ünïcödé",
                                               "src/plain.txt"};
        const std::vector<std::string> not_held = {"src/日本.txt", "src/a\\b"};
        fs::create_directories(scratch.Path("src/Données"));
        for (const std::string& name : held) WriteBytes(scratch.Path(name), name);
        for (const std::string& name : not_held) WriteBytes(scratch.Path(name), name);
        const Ended packed = RunJob(
            scratch.path(), {"NAMES=CP1252", attributes ? "ATTRIBUTES=ON" : "ATTRIBUTES=OFF",
                             "ADDDIR=src", "PACK=x.vka"});
        EXPECT_EQ(packed.Describe(), "exit 0") << packed.output << packed.errors;
        EXPECT_NE(packed.errors.find("src/日本.txt: the Windows program sees `src\\__.txt'"),
                  std::string::npos)
            << packed.errors;

        const auto archive = archive_layout::ParseArchiveFile(scratch.Path("x.vka"));
        ASSERT_EQ(archive.spans.size(), held.size() + not_held.size() + (attributes ? 1 : 0));  // and Données/
        std::vector<std::string> shown_on_windows;
        for (const auto& record : archive.spans) {
            const auto parts = archive_format::SplitStoredName(record.name);
            const std::string shown = WindowsShows(std::string(parts.program));
            if (std::string(parts.exact).find_first_of("\\") != std::string::npos ||
                shown.find('_') != std::string::npos) {
                EXPECT_FALSE(parts.exact.empty()) << shown;
                continue;
            }
            // Without attributes, a name Windows reads right carries no exact form.
            if (!attributes) {
                EXPECT_TRUE(parts.exact.empty()) << shown;
            }
            shown_on_windows.push_back(shown);
        }
        for (const std::string& name : held) {
            EXPECT_NE(std::find(shown_on_windows.begin(), shown_on_windows.end(), name),
                      shown_on_windows.end())
                << name;
        }

        fs::create_directories(scratch.Path("out"));
        const Ended unpacked = RunProgram({"--names=CP1252", "-C", "out", "x.vka"}, scratch.path());
        EXPECT_EQ(unpacked.Describe(), "exit 0") << unpacked.output << unpacked.errors;
        EXPECT_EQ(std::system(("diff -r '" + scratch.Path("src") + "' '" +
                               scratch.Path("out/src") + "'").c_str()),
                  0);
    }
}

}  // namespace
