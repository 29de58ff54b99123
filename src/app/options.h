// The options of the command line. They are recognised only when the first
// argument is one of them; then options may come anywhere until "--", and
// short ones bundle ("-tv"). Any other command line is a job script or an
// archive name, joined from all arguments as it always was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "io/compressors.h"

enum class Course {
    Classic,  // no option: the arguments name a job script or an archive
    Help,     // -h, --help
    Version,  // --version
    Create,   // -c ARCHIVE PATH...: pack from the command line
    Unpack,   // -x, or ARCHIVE [NAME...] with options (-C DIR, --exclude, -v, ...)
    List,     // -t ARCHIVE [NAME...], --list ARCHIVE [NAME...]
    Test,     // --test ARCHIVE [NAME...]
    Compare,  // -d, --compare, --diff ARCHIVE [NAME...]: the disk held against the archive
    Usage,    // an option unknown, or with a missing operand
};

// A path to pack, as typed, and the folder it is read from: the -C folders
// before it joined as they were given (empty: the current folder).
struct PackSource {
    std::string folder;
    std::string path;
};

struct CommandLine {
    Course course = Course::Classic;
    std::vector<std::string> names;  // Classic: the arguments to join (after a leading "--")
    // Classic: the first word looks like an option ("-x", "--x") and no "--"
    // came before it; it is still a name, as it always was.
    bool option_like = false;

    std::string archive;                // Create, Unpack, List, Test: as typed
    bool archive_named = false;         // -x or -f: the archive is one even if it ends in .vkjob
    std::vector<std::string> members;   // Unpack, List, Test, Compare: the names after the archive
    std::vector<PackSource> sources;    // Create
    std::string directory;              // Unpack: -C DIR, where to unpack (empty: here);
                                        // Compare: the folder compared with
    std::vector<std::string> excluded;  // --exclude=PATTERN, in order
    // --strip-components=N: unpacking and -d take N leading components off
    // each path; -t and --test list and judge the archive as stored.
    std::size_t strip_components = 0;
    // --threads=N: how many threads a compressor may run (a job's THREADS=
    // at its start); 0, the default, every core the process may use.
    unsigned threads = 0;
    // -j/--bzip2, -z/--gzip, -J/--xz, --zstd, -I/--use-compress-program:
    // what -c compresses the archive with; -I also reads back data that no
    // compressor is known by.
    Compressor compressor = Compressor::None;
    std::string compress_program;       // -I PROG
    bool auto_compress = false;         // -a: with -c, by the archive's suffix
    bool sort_by_size = false;          // --sort=size
    bool attributes = true;             // Create: --no-attributes turns it off
    bool verbose = false;               // -v, --verbose
    bool keep_old_files = false;        // -k, --keep-old-files
    bool to_stdout = false;             // -O, --to-stdout
    bool one_file_system = false;       // --one-file-system
    bool no_same_owner = false;         // --no-same-owner: root restores no owners
    bool checksums = false;             // --checksum
    std::string names_code_page;        // --names=CODEPAGE (empty: not given)
    std::string usage;                  // Usage: the line that says what was wrong
    // What tar prints instead of the Windows program's lines: set by any of
    // -c, -x, -t, --test, -d, -C, -O, -k, -v, -f. Without them (`varkel`,
    // `varkel JOB`, `varkel ARCHIVE [NAME...]`, with or without --names or
    // --exclude) the original's lines are printed as they always were.
    bool tar_output = false;
};

CommandLine ParseCommandLine(int argc, char** argv);

// Whether a word is one of the options, so that a command line starting with
// it is read as options.
bool IsOption(const std::string& word);

// The option a person mistyped in a word that begins like one: in a
// bundle ("-xvq"), its first letter that is no option ("-q"); else the word.
std::string UnknownOptionName(const std::string& word);

// The text of --help and of --version.
std::string HelpText();
std::string VersionText();
