#include "interp/interpreter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "archive/attributes.h"
#include "archive/code_page.h"
#include "archive/format.h"
#include "archive/job_paths.h"
#include "archive/job_state.h"
#include "archive/names.h"
#include "archive/reader.h"
#include "compress/bzip2_bridge.h"
#include "host/console.h"
#include "host/folder.h"
#include "interp/advice.h"
#include "interp/dir_walker.h"
#include "interp/job_requests.h"
#include "interp/pipelines.h"
#include "paths/path_helpers.h"
#include "report/report.h"
#include "script/line_store.h"
#include "script/word_separator.h"

namespace {

enum class Keyword {
    BeginList,
    PreserveDirectoryTree,
    Attributes,
    OneFileSystem,
    Checksums,
    Threads,
    Names,
    Verbose,
    Silent,
    AddFile,
    AddDir,
    AddOnlyDir,
    ChDir,
    ChDirOut,
    ChDirIn,
    Pack,
    Unpack,
    Compress,
    Optimize,
    Print,
    Exclude,
    None,
};

struct KeywordName {
    const char* text;
    Keyword keyword;
};

// In the order they are tried; letter case is ignored.
constexpr std::array<KeywordName, 21> kKeywords{{
    {"BEGINLIST", Keyword::BeginList},
    {"PRESERVE_DIRECTORY_TREE", Keyword::PreserveDirectoryTree},
    {"ATTRIBUTES", Keyword::Attributes},
    {"ONE_FILE_SYSTEM", Keyword::OneFileSystem},
    {"CHECKSUMS", Keyword::Checksums},
    {"THREADS", Keyword::Threads},
    {"NAMES", Keyword::Names},
    {"VERBOSE", Keyword::Verbose},
    {"SILENT", Keyword::Silent},
    {"ADDFILE", Keyword::AddFile},
    {"ADDDIR", Keyword::AddDir},
    {"ADDONLYDIR", Keyword::AddOnlyDir},
    {"CHDIR", Keyword::ChDir},
    {"CHDIR_OUT", Keyword::ChDirOut},
    {"CHDIR_IN", Keyword::ChDirIn},
    {"PACK", Keyword::Pack},
    {"UNPACK", Keyword::Unpack},
    {"COMPRESS", Keyword::Compress},
    {"OPTIMIZE", Keyword::Optimize},
    {"PRINT", Keyword::Print},
    {"EXCLUDE", Keyword::Exclude},
}};

// The keywords' texts alone, in the order they are tried, for advice.
constexpr std::array<const char*, kKeywords.size()> KeywordTexts() {
    std::array<const char*, kKeywords.size()> texts{};
    for (std::size_t i = 0; i < kKeywords.size(); ++i) texts[i] = kKeywords[i].text;
    return texts;
}
constexpr std::array<const char*, kKeywords.size()> kKeywordTexts = KeywordTexts();

// A line written as a command that is none (misspelt, or with a blank or
// ':' for its '=') did not do what the job asked: the run fails. The word
// is quoted, since blanks at its end may be what is wrong. Free text says
// nothing: it is how a job is commented.
void AdviseIfMistyped(const std::string& line, const std::string& word) {
    if (std::optional<std::string> mistake = MistypedCommand(line, word, kKeywordTexts)) {
        report::Error(report::Kind::Misused, "`" + word + "'", *mistake);
    }
}

// BEGINLIST, VERBOSE and SILENT take no value: one given is said, and the
// command runs all the same.
void NoteValueIgnored(const char* keyword) {
    const std::string value = get_memory(2);
    if (!value.empty()) report::Note(keyword, "takes no value", "`" + value + "' is ignored");
}

// An empty directory word is the root directory, which is rarely meant.
void AdviseIfRoot(const std::string& word) {
    if (word.empty()) report::Note("/", "an empty directory word means the root directory");
}

Keyword ParseKeyword(const std::string& word) {
    for (const KeywordName& name : kKeywords) {
        if (EqualIgnoreCase(word, name.text)) return name.keyword;
    }
    return Keyword::None;
}

// A path word typed on this host, in the program's form.
std::string PathWord(std::int32_t slot) { return host::FromHostPath(get_memory(slot)); }

// ON gives true, OFF false, anything else nothing.
std::optional<bool> OnOff(const std::string& word) {
    if (EqualIgnoreCase(word, "ON")) return true;
    if (EqualIgnoreCase(word, "OFF")) return false;
    return std::nullopt;
}

// An ON/OFF setting of the job; any other word changes nothing and is reported.
void SetOnOff(const char* keyword, bool& setting) {
    const std::string value = get_memory(2);
    if (auto on = OnOff(value)) {
        setting = *on;
    } else {
        report::Error(report::Kind::IncorrectValue,
                      std::string(keyword) + " has incorrect value (" + value);
    }
}

// THREADS=N: how many threads a compressor may run from now on (0: one
// for every core).
void SetThreads() {
    const std::string value = get_memory(2);
    if (auto count = ThreadCount(value)) {
        job_threads = *count;
    } else {
        report::Error(report::Kind::IncorrectValue, "THREADS has incorrect value (" + value);
    }
}

// ADDFILE's stored name as typed (program form): a leading "..", separator
// or drive prefix is not stored, and is said when the entry is added.
struct TypedStoredName {
    std::string typed;
    std::size_t removed = names::TypedPrefixLength(typed);

    // What is stored: the program form as typed (a backslash typed in a job
    // is a separator), and the same as a host path.
    std::string Stored() const { return typed.substr(removed); }
    std::string Path() const { return host::ToHostPath(Stored()); }
    // Says what is taken off; when nothing is left ("..", "C:\"), no file
    // could be made of the record: it is refused (true) and reported. A
    // name typed empty is stored as it always was.
    bool AnnounceAndRefuse(const std::string& source) const {
        AnnounceRemovedPrefix(typed, removed);
        if (removed == 0 || removed < typed.size()) return false;
        report::Error(report::Kind::EmptyName, source);
        return true;
    }
};

// ADDFILE with ATTRIBUTES on: a link is stored as the link, never followed;
// the writer takes each file's attributes as it packs it.
bool AddLinkWithAttributes(const std::string& source, const TypedStoredName& stored_name) {
    const host::HostPath host_source{host::ToHostPath(source)};
    auto info = host::ExamineName(host_source);
    if (!info || !info.value().is_link) return false;
    if (stored_name.AnnounceAndRefuse(source)) return true;
    system_add_file(host_source.text,
                    attributes::RequestField(stored_name.Path(), attributes::Kind::Link), 0);
    return true;
}

void RunAddFile() {
    const std::string source = PathWord(2);
    const TypedStoredName stored_name{PathWord(3)};
    if (store_attributes && AddLinkWithAttributes(source, stored_name)) return;
    auto file = host::File::OpenForReading(source);
    auto size = file ? file.value().Size() : host::Result<std::int64_t>(file.error());
    if (!size) {
        report::Error(report::Kind::CannotOpenFile, report::Subject::ProgramPath(source), "cannot open",
                      size.error());
    } else if (!stored_name.AnnounceAndRefuse(source)) {
        // Listed in host form; a backslash typed here was a separator.
        system_add_file(host::ToHostPath(source),
                        store_attributes
                            ? attributes::RequestField(stored_name.Path(), attributes::Kind::File)
                            : stored_name.Stored(),
                        archive_format::SizeForList(size.value()));
    }
}

void RunAddDir(bool recurse) {
    report::Line(recurse ? "\nAdding a Directory complete with it`s Sub-Directories!\n"
                        : "\nAdding a single Directory!\n");
    add_a_dir(DIR_IN, PathWord(2), recurse, WalkSettingsOfJob());
}

// EXCLUDE=pattern adds to what the directory walks leave out; EXCLUDE=
// with an empty word forgets every pattern.
void RunExclude() {
    const std::string pattern = get_memory(2);
    if (pattern.empty()) {
        ClearWalkExclusions();
    } else {
        ExcludeFromWalks(pattern);
    }
}

void RunChDir() {
    AdviseIfRoot(get_memory(2));
    const std::string directory = PathWord(2);
    report::Line("Change Working Directory " + directory + "\n");
    if (host::Status changed = host::ChangeDirectory(directory); !changed) {
        report::Error(report::Kind::CannotChangeDirectory, report::Subject::ProgramPath(directory),
                      "cannot enter",
                      changed.error());
    }
    DIR_IN = directory;
    DIR_OUT = directory;
    // Relative to the directory just entered, where later lines find them.
    AnchorInputDirectory();
    AnchorOutputDirectory();
}

void RunChDirOut() {
    AdviseIfRoot(get_memory(2));
    DIR_OUT = PathWord(2);
    FixDir(DIR_OUT);
    AnchorOutputDirectory();
    report::Line("Change Output Directory to " + DIR_OUT + "\n");
}

void RunChDirIn() {
    AdviseIfRoot(get_memory(2));
    DIR_IN = PathWord(2);
    FixDir(DIR_IN);
    AnchorInputDirectory();
    report::Line("Change Input Directory to " + DIR_IN + "\n");
}

// A name typed with a blank at its end is packed under that name, blank and
// all (the Windows program dropped it): a person is told, since the blank
// is easy to miss and the archive is then hard to name. PACK sets the dots'
// pace: one for every hundredth of the list.
void RunPack() {
    const std::string name = get_memory(2);
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        report::Note(report::Subject::ProgramPath("`" + name + "'"),
                     "the archive's name ends in a blank, which it keeps");
    }
    refresh_draw = actions_size / 100;
    (void)ApplyPackResult(PackArchive(PackRequestFromJob(PathWord(2))));
}

// An archive of bzip2 data is decompressed as it is read, whatever COMPRESS
// says: its first bytes tell. Any other archive is read as it is; with
// compression on, a person is told so.
void RunUnpack() {
    const std::string name = PathWord(2);
    report::Line("Unpacking file " + name + "\n");
    UnpackRequest request;
    request.read_back.threads = job_threads;
    UnpackArchive(InputArchivePath(name), UnpackCaller::Job, request);
}

// COMPRESS=GZIP, XZ or ZSTD: the system's compressor of that name, in
// any letter case as ON and OFF are taken.
std::optional<Compressor> SystemCompressorNamed(const std::string& value) {
    if (EqualIgnoreCase(value, "GZIP")) return Compressor::Gzip;
    if (EqualIgnoreCase(value, "XZ")) return Compressor::Xz;
    if (EqualIgnoreCase(value, "ZSTD")) return Compressor::Zstd;
    return std::nullopt;
}

// COMPRESS with a word other than ON or OFF changes nothing, as it always
// did; a person is told, and the run fails, since the job asked for
// something that was not done.
void RunCompress() {
    const std::string value = get_memory(2);
    if (auto on = OnOff(value)) {
        Toggle_Compressed(*on);
        return;
    }
    if (const std::optional<Compressor> compressor = SystemCompressorNamed(value)) {
        CompressWith(*compressor);
        return;
    }
    report::Error(report::Kind::Misused, "COMPRESS", "not changed",
                  "`" + value + "' is none of ON, OFF, GZIP, XZ and ZSTD");
}

void OptimizeBySize() {
    report::Line("Optimizing , filesizes\n");
    Sort_Files_Small_First();
}

// NAMES=CODEPAGE: the code page in which later UNPACKs read names that are
// not UTF-8 and carry no exact Linux name (RAW: their bytes as they are).
void RunNames() {
    const std::string code_page = get_memory(2);
    if (code_page::UseCodePage(code_page)) return;
    report::Error(report::Kind::Misused, "NAMES=" + code_page,
                  "names are read and packed as before",
                  "no code page iconv knows that keeps ASCII as it is (iconv -l lists them)");
}

// OPTIMIZE with a word other than SIZE sorts nothing, as it always did; a
// person is told, and the run fails, as for COMPRESS.
void RunOptimize() {
    const std::string value = get_memory(2);
    if (EqualIgnoreCase(value, "SIZE")) {
        OptimizeBySize();
        return;
    }
    report::Error(report::Kind::Misused, "OPTIMIZE", "not sorted", "`" + value + "' is not SIZE");
}

void RunLine(const std::string& line) {
    if (std::strlen(line.c_str()) > kMaxSplitLength) {
        report::Advice("line longer than " + std::to_string(kMaxSplitLength) +
                       " characters; the rest is not read");
    }
    seperate_words(line);
    switch (ParseKeyword(get_memory(1))) {
        case Keyword::BeginList:
            NoteValueIgnored("BEGINLIST");
            actions_point = actions_size = 0;
            break;
        case Keyword::PreserveDirectoryTree: SetOnOff("PRESERVE_DIRECTORY_TREE", preserve_directory_tree); break;
        case Keyword::Attributes: SetOnOff("ATTRIBUTES", store_attributes); break;
        case Keyword::OneFileSystem: SetOnOff("ONE_FILE_SYSTEM", one_file_system); break;
        case Keyword::Checksums: SetOnOff("CHECKSUMS", store_checksums); break;
        case Keyword::Threads: SetThreads(); break;
        case Keyword::Names: RunNames(); break;
        case Keyword::Verbose:
            NoteValueIgnored("VERBOSE");
            (void)host::AttachOutput();
            break;
        case Keyword::Silent:
            NoteValueIgnored("SILENT");
            (void)host::DetachOutput();
            break;
        case Keyword::AddFile: RunAddFile(); break;
        case Keyword::AddDir: RunAddDir(true); break;
        case Keyword::AddOnlyDir: RunAddDir(false); break;
        case Keyword::ChDir: RunChDir(); break;
        case Keyword::ChDirOut: RunChDirOut(); break;
        case Keyword::ChDirIn: RunChDirIn(); break;
        case Keyword::Pack: RunPack(); break;
        case Keyword::Unpack: RunUnpack(); break;
        case Keyword::Compress: RunCompress(); break;
        case Keyword::Optimize: RunOptimize(); break;
        case Keyword::Print: report::Line(get_memory(2) + "\n"); break;
        case Keyword::Exclude: RunExclude(); break;
        case Keyword::None: AdviseIfMistyped(line, get_memory(1)); break;  // free text, comments, mistakes
    }
}

void ReportCannotOpenScript(const std::string& path) {
    if (std::optional<host::Error> failure = GetScriptLoadFailure()) {
        report::Error(report::Kind::CannotOpenScript, report::Subject::ProgramPath(path),
                      "cannot open", *failure);
    } else {
        report::Error(report::Kind::CannotOpenScript, path);
    }
}

// Reports a script that could not be opened, was too large to load or was
// cut by the line store.
void ReportScriptLoad(const std::string& path, bool report_missing_script) {
    if (GetScriptSize() == 0) {  // a loaded script has at least one line
        if (GetScriptError() == kScriptTooLarge) {
            report::Error(report::Kind::ScriptTooLarge, path);
        } else if (report_missing_script) {
            ReportCannotOpenScript(path);
        }
    } else if (GetScriptSize() == kMaxScriptLines && GetScriptError() == kScriptTooLong) {
        report::Error(report::Kind::ScriptTooLong, kScriptTooLong);
    }
}

}  // namespace

bool IsJobKeyword(const std::string& word) { return ParseKeyword(word) != Keyword::None; }

void optimize_by_size() { OptimizeBySize(); }

void begin_job_run() {
    actions_point = 0;
    actions_size = 0;
    ClearWalkExclusions();  // every job starts with none
    // Directories the job has not set are taken from where it starts.
    AnchorInputDirectory();
    AnchorOutputDirectory();
}

// The code page a script names for itself: the value of NAMES when that is
// its first command. Free text and comments before it do not count.
std::optional<std::string> ScriptCodePage() {
    const auto loaded = commands.begin() + GetScriptSize();
    for (auto line = commands.begin(); line != loaded; ++line) {
        seperate_words(*line);
        const Keyword keyword = ParseKeyword(get_memory(1));
        if (keyword == Keyword::Names) return get_memory(2);
        if (keyword != Keyword::None) break;
    }
    return std::nullopt;
}

// A job script that is not UTF-8 was written on Windows: its lines are read
// as UTF-8 before any of them runs, in the code page of names (CP1252
// unless --names= says another), or in the one NAMES= names as the script's
// first command; NAMES=RAW keeps its bytes. Said once on standard error.
void DecodeScriptFromWindows(const std::string& path) {
    const auto loaded = commands.begin() + GetScriptSize();
    if (std::all_of(commands.begin(), loaded, names::IsUtf8)) return;
    // A code page no iconv knows is told when its line runs.
    if (std::optional<std::string> own = ScriptCodePage()) (void)code_page::UseCodePage(*own);
    if (std::none_of(commands.begin(), loaded, code_page::NeedsDecoding)) return;  // RAW
    for (auto line = commands.begin(); line != loaded; ++line) {
        *line = code_page::Decoded(*line, code_page::Use::Check);
    }
    report::Note(report::Subject::ProgramPath(path), "read in " + code_page::NamesCodePage(),
                 "it is not UTF-8");
}

void create_actions_from_script(std::string path, bool report_missing_script) {
    begin_job_run();
    ReadScript(path);
    ReportScriptLoad(path, report_missing_script);
    DecodeScriptFromWindows(path);
    while (!ScriptEOF()) {
        const std::string line = ReturnScriptLine();
        ContinueScript();
        report::EnterJobLine(path, GetScriptPointer());
        RunLine(line);
    }
    report::LeaveJob();
    host::FlushOutput();
}
