/*
 * Turns argv into a CommandLine. ParseCommandLine looks only at the first word: if IsOption
 * accepts it, OptionReader reads every word in option mode, and otherwise the words are kept whole
 * as classic names. OptionReader walks the words once, sends long words to TakeLong and bundles to
 * TakeShort, and keeps every other word as an operand tagged with the -C folder in force. The
 * first failure stops the walk and turns the whole result into a usage line. Finish then picks the
 * course, takes the archive from -f or the first operand, and makes the remaining operands either
 * the paths to pack or the member names.
 */
#include "app/options.h"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Short options that bundle as tar's do ("-tv", "-cj", "-xvf ARCHIVE", "-df
// ARCHIVE"); C, f and I take their operand: the rest of the word, or else
// the next word.
constexpr std::string_view kShortLetters = "ctxdCfjzJIavkOh";
// Each of these letters ends its bundle. UnknownLetterAt stops scanning at it and TakeShort
// returns after it, so in "-fq" the q is the archive's name, not an unknown letter.
constexpr std::string_view kLettersWithOperand = "CfI";

// Long options whose value is the rest of the word after '=' or, as tar
// takes them, the next word ("--sort=size", "--sort size"), and what a
// usage line calls the value when it is missing.
struct WithValue {
    std::string_view name;
    std::string_view value;
};
// ValueInWord and TakesValue search this table, and through them IsOption and TakeLong do too. The
// second string completes Operand's "needs ..." message when the next word is missing. TakeValue
// dispatches on the name, and "--names" is the entry it reaches by falling through.
constexpr WithValue kLongWithValue[] = {
    {"--directory", "a folder"}, {"--exclude", "a pattern"}, {"--sort", "an order"},
    {"--names", "a code page"},  {"--file", "an archive"},
    {"--use-compress-program", "a program"}, {"--strip-components", "a number"},
    {"--threads", "a number"},
};

// Long options that take no operand, and what each sets.
struct Flag {
    std::string_view name;
    // A pointer to a bool member: TakeLong sets `line_.*setting` to true. No word clears one of
    // these flags, and an "=value" form of a flag matches no entry.
    bool CommandLine::*setting;
};
constexpr Flag kLongFlags[] = {
    {"--verbose", &CommandLine::verbose},
    {"--keep-old-files", &CommandLine::keep_old_files},
    {"--to-stdout", &CommandLine::to_stdout},
    {"--one-file-system", &CommandLine::one_file_system},
    {"--no-same-owner", &CommandLine::no_same_owner},
    {"--checksum", &CommandLine::checksums},
    {"--auto-compress", &CommandLine::auto_compress},
};

// The options that choose a compressor, long and short.
struct CompressorOption {
    std::string_view name;
    char letter;  // 0: none
    Compressor compressor;
};
// TakeLong matches these by their long name, and TakeShort handles the letters in its own switch.
// CompressWith refuses a second compressor that differs from the first.
constexpr CompressorOption kCompressorOptions[] = {
    {"--bzip2", 'j', Compressor::Bzip2},
    {"--gzip", 'z', Compressor::Gzip},
    {"--xz", 'J', Compressor::Xz},
    {"--zstd", 0, Compressor::Zstd},
};
// Only IsOption reads this list, so that a first word naming a mode starts option mode. TakeLong
// handles each of these words itself, "--no-attributes" included, since it clears a setting
// instead of setting one.
constexpr std::string_view kModes[] = {"--create",  "--extract", "--get",
                                       "--list",    "--test",    "--compare",
                                       "--diff",    "--help",    "--version",
                                       "--no-attributes"};

bool StartsWith(std::string_view text, std::string_view prefix) {
    // `substr` clamps its length, so a text shorter than the prefix simply compares unequal.
    // Position 0 is always in range, so it never throws.
    return text.substr(0, prefix.size()) == prefix;
}

// Where a bundle of short options first has a letter that is none of them
// (npos: every letter is one); what follows a letter that takes an operand
// is that operand, not letters.
std::size_t UnknownLetterAt(std::string_view word) {
    // Index 0 is the '-' and is skipped. "-xvf" gives npos (x and v are known, f stops the scan),
    // "-xq" gives 2, and "-fq" gives npos because q is f's operand.
    for (std::size_t at = 1; at < word.size(); ++at) {
        if (kShortLetters.find(word[at]) == std::string_view::npos) return at;
        if (kLettersWithOperand.find(word[at]) != std::string_view::npos) break;
    }
    return std::string_view::npos;
}

bool IsBundleShaped(std::string_view word) {
    // A lone "-" (too short) and any word starting "--" are not bundles.
    return word.size() >= 2 && word[0] == '-' && word[1] != '-';
}

bool IsShortBundle(std::string_view word) {
    return IsBundleShaped(word) && UnknownLetterAt(word) == std::string_view::npos;
}

// The option of the value a long option word carries ("--sort" of
// "--sort=size"), with the value; nothing for a word with no '=' or one
// of an option that takes no value.
struct LongValue {
    std::string_view option;
    std::string value;
};
// "--sort=size" gives {"--sort", "size"}. "--sort" alone has no '=', and "--sortx=1" fails because
// the character after the name must be '='. "--exclude=" yields an empty value, which the setter
// then refuses. `option` points at the table's literal, so it outlives the word.
std::optional<LongValue> ValueInWord(std::string_view word) {
    for (const WithValue& option : kLongWithValue) {
        const std::size_t length = option.name.size();
        if (StartsWith(word, option.name) && word.size() > length && word[length] == '=') {
            return LongValue{option.name, std::string(word.substr(length + 1))};
        }
    }
    return std::nullopt;
}

// The option a word names alone, its value to come in the next word.
const WithValue* TakesValue(std::string_view word) {
    // Only an exact match counts here: "--sort" is found, but "--sort=size" and "--so" are not.
    for (const WithValue& option : kLongWithValue) {
        if (word == option.name) return &option;
    }
    return nullptr;
}

CommandLine Usage(const std::string& what) {
    // Only the course and the usage text are set; every other field keeps its default, so callers
    // act on nothing but the message.
    CommandLine line;
    line.course = Course::Usage;
    line.usage = what + " (try 'varkel --help')";
    return line;
}

// Reads the words of a command line in option mode.
class OptionReader {
public:
    // argv[0], the program's name, is skipped. ParseCommandLine builds a reader only when argc >
    // 1.
    OptionReader(int argc, char** argv) : words_(argv + 1, argv + argc) {}

    CommandLine Read() {
        // `next_` is a member so that Operand can advance past a word it consumes; the loop's ++
        // then steps over it. In "-f a.tar x", "-f" takes "a.tar" and the next turn sees "x". The
        // loop ends at the first failure.
        for (next_ = 0; next_ < words_.size() && failure_.empty(); ++next_) {
            const std::string& word = words_[next_];
            // After "--" every word is an operand, and so are a lone "-" (standard input or
            // output) and an empty word. Each operand records the -C folder in force when it is
            // read, so in "-c a.tar -C src x" the path x is read from src.
            if (operands_only_ || word == "-" || word.empty() || word[0] != '-') {
                operands_.push_back({folder_, word});
            } else if (word == "--") {
                operands_only_ = true;
            } else if (StartsWith(word, "--")) {
                TakeLong(word);
            } else {
                TakeShort(word);
            }
        }
        if (!failure_.empty()) return Usage(failure_);
        return Finish();
    }

private:
    void SetMode(Course course, const std::string& option) {
        // Classic means no mode yet. Repeating one course is allowed ("-d --compare"), and a
        // second course fails: "-c -x" gives "options -c and -x cannot be combined". The later
        // word becomes mode_option_, which later usage lines name.
        if (mode_ != Course::Classic && mode_ != course) {
            failure_ = "options " + mode_option_ + " and " + option + " cannot be combined";
            return;
        }
        mode_ = course;
        mode_option_ = option;
    }

    // The word after option `option` (its operand); empty and a failure when none.
    std::string Operand(const std::string& option, const std::string& missing) {
        // With no word left, the failure is set and an empty string comes back. The setters that
        // receive it refuse the empty value with the same message, so the first failure stays as
        // written.
        if (next_ + 1 >= words_.size()) {
            failure_ = "option " + option + " needs " + missing;
            return {};
        }
        return words_[++next_];
    }

    void ChangeFolder(const std::string& folder) {
        if (folder.empty()) {
            failure_ = "option -C needs a folder";
            return;
        }
        // As tar takes them: a relative -C goes on from the one before.
        folder_ = folder.front() == '/' || folder_.empty() ? folder : folder_ + "/" + folder;
        line_.directory = folder_;
    }

    void Exclude(const std::string& pattern) {
        if (pattern.empty()) {
            failure_ = "option --exclude needs a pattern";
            return;
        }
        // Patterns accumulate in command-line order; nothing is deduplicated.
        line_.excluded.push_back(pattern);
    }

    // -f ARCHIVE, --file=ARCHIVE: the archive, so that every other operand
    // is a member, or a path to pack.
    void NameArchive(const std::string& archive, const std::string& option) {
        if (archive.empty()) {
            failure_ = "option " + option + " needs an archive";
        } else if (archive_named_) {
            failure_ = "option " + option + " names a second archive, `" + archive + "'";
        } else {
            archive_ = archive;
            archive_named_ = true;
        }
    }

    // One compressor a run, as tar takes it: a second is a mistake.
    void CompressWith(Compressor compressor, const std::string& option) {
        // "-z --gzip" is accepted because both give Gzip, and "-z -j" fails. -I counts as
        // Compressor::Program, so "-z -I prog" fails, while two -I options both pass and the later
        // program wins.
        if (line_.compressor != Compressor::None && line_.compressor != compressor) {
            failure_ = "options " + compressor_option_ + " and " + option + " cannot be combined";
            return;
        }
        line_.compressor = compressor;
        compressor_option_ = option;
    }

    void UseProgram(const std::string& program, const std::string& option) {
        // A program made only of blanks and tabs counts as none.
        if (program.find_first_not_of(" \t") == std::string::npos) {
            failure_ = "option " + option + " needs a program";
            return;
        }
        CompressWith(Compressor::Program, option);
        line_.compress_program = program;
    }

    void Sort(const std::string& order) {
        if (order == "size") {
            line_.sort_by_size = true;
        } else if (order != "none") {
            failure_ = "option --sort takes size or none, not `" + order + "'";
        }
    }

    // A count of components: digits alone; one too large for any path
    // takes every component off, as the largest count does.
    void StripComponents(const std::string& count) {
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
            failure_ = "option --strip-components takes a number, not `" + count + "'";
            return;
        }
        constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
        std::size_t value = 0;
        for (const char digit : count) {
            const auto unit = static_cast<std::size_t>(digit - '0');
            // The new value fits only when value ≤ (kMost - unit) / 10, and otherwise it saturates
            // at kMost. Once at kMost it stays there, since every later digit fails the same test.
            // "007" gives 7.
            value = value > (kMost - unit) / 10 ? kMost : value * 10 + unit;
        }
        line_.strip_components = value;
    }

    // A count of threads: digits alone, at most kMostThreads.
    void Threads(const std::string& count) {
        // ThreadCount decides what is accepted; the failure text gives the range 0 to
        // kMostThreads.
        if (auto value = ThreadCount(count)) {
            line_.threads = *value;
        } else {
            failure_ = "option --threads takes a number from 0 to " +
                       std::to_string(kMostThreads) + ", not `" + count + "'";
        }
    }

    void TakeValue(std::string_view option, const std::string& value) {
        if (option == "--directory") return ChangeFolder(value);
        if (option == "--exclude") return Exclude(value);
        if (option == "--sort") return Sort(value);
        if (option == "--file") return NameArchive(value, "--file");
        if (option == "--use-compress-program") return UseProgram(value, "--use-compress-program");
        if (option == "--strip-components") return StripComponents(value);
        if (option == "--threads") return Threads(value);
        // Every other name has returned, so this is --names. The value is stored even when empty,
        // and the failure then replaces the whole result.
        line_.names_code_page = value;  // --names
        if (value.empty()) failure_ = "option --names needs a code page";
    }

    void TakeLong(const std::string& word) {
        // The order of tests is: exact flags, compressors, modes, --no-attributes, "name=value"
        // words, then a name whose value is the next word. A word that matches none of these is
        // unknown.
        for (const Flag& flag : kLongFlags) {
            if (word == flag.name) {
                line_.*flag.setting = true;
                return;
            }
        }
        for (const CompressorOption& option : kCompressorOptions) {
            if (word == option.name) return CompressWith(option.compressor, word);
        }
        if (word == "--create") return SetMode(Course::Create, word);
        if (word == "--extract" || word == "--get") return SetMode(Course::Unpack, word);
        if (word == "--list") return SetMode(Course::List, word);
        if (word == "--test") return SetMode(Course::Test, word);
        if (word == "--compare" || word == "--diff") return SetMode(Course::Compare, word);
        if (word == "--help") return SetMode(Course::Help, word);
        if (word == "--version") return SetMode(Course::Version, word);
        if (word == "--no-attributes") {
            line_.attributes = false;
            return;
        }
        if (std::optional<LongValue> given = ValueInWord(word)) {
            return TakeValue(given->option, given->value);
        }
        if (const WithValue* option = TakesValue(word)) {
            // For "--sort size", TakesValue finds "--sort" and Operand takes "size". With no next
            // word the failure reads "option --sort needs an order".
            const std::string value = Operand(word, std::string(option->value));
            if (failure_.empty()) TakeValue(option->name, value);
            return;
        }
        failure_ = "unknown option " + word;
    }

    void TakeShort(const std::string& word) {
        // Letters are taken one at a time until a failure: "-cvjf a.tar" sets Create, verbose and
        // Bzip2, then f names the archive.
        for (std::size_t at = 1; at < word.size() && failure_.empty(); ++at) {
            switch (word[at]) {
                case 'c': SetMode(Course::Create, "-c"); break;
                case 'x': SetMode(Course::Unpack, "-x"); break;
                case 't': SetMode(Course::List, "-t"); break;
                case 'd': SetMode(Course::Compare, "-d"); break;
                case 'h': SetMode(Course::Help, "-h"); break;
                case 'j': CompressWith(Compressor::Bzip2, "-j"); break;
                case 'z': CompressWith(Compressor::Gzip, "-z"); break;
                case 'J': CompressWith(Compressor::Xz, "-J"); break;
                case 'a': line_.auto_compress = true; break;
                case 'I':
                    // "-IPROG" or "-I PROG", as -C.
                    UseProgram(at + 1 < word.size() ? word.substr(at + 1)
                                                    : Operand("-I", "a program"),
                               "-I");
                    // The rest of the word was I's operand, so no letter after it is read as an
                    // option; 'C' and 'f' below return for the same reason.
                    return;
                case 'v': line_.verbose = true; break;
                case 'k': line_.keep_old_files = true; break;
                case 'O': line_.to_stdout = true; break;
                case 'C':
                    // "-Cdir" or "-C dir": the folder is the rest of the word or the next.
                    ChangeFolder(at + 1 < word.size() ? word.substr(at + 1)
                                                      : Operand("-C", "a folder"));
                    return;
                case 'f':
                    // "-xvf ARCHIVE", "-fARCHIVE": as -C, the rest of the word or the next.
                    NameArchive(at + 1 < word.size() ? word.substr(at + 1)
                                                     : Operand("-f", "an archive"),
                                "-f");
                    return;
                default:
                    // Only the offending letter is named: "-xq" gives "unknown option -q".
                    failure_ = "unknown option -" + std::string(1, word[at]);
                    return;
            }
        }
    }

    CommandLine Finish() {
        // In option mode, words with no mode option (for example "-v ARCHIVE" or "-f ARCHIVE")
        // unpack. So the Classic course only ever comes from ParseCommandLine's classic path.
        line_.course = mode_ == Course::Classic ? Course::Unpack : mode_;
        if (line_.course == Course::Help || line_.course == Course::Version) {
            // "--help x" or "--version -f a" is a usage error. A bare help or version line returns
            // before any archive is looked for.
            if (!operands_.empty() || archive_named_) {
                return Usage("option " + mode_option_ + " takes no operand");
            }
            return line_;
        }
        // -x and -f say the file is an archive: it is never run as a job.
        line_.archive_named = archive_named_ || mode_ == Course::Unpack;
        // True for any mode option, -f, -C, -O, -k or -v. It stays false when only options such as
        // --exclude or -j precede the archive.
        line_.tar_output = mode_ != Course::Classic || archive_named_ || !line_.directory.empty() ||
                           line_.to_stdout || line_.keep_old_files || line_.verbose;
        if (!archive_named_) {
            // With no -f, the first operand must be the archive: a bare "-v" gives "no archive
            // named", "-C d" gives the -C message, and "-t" gives "option -t needs an archive".
            if (operands_.empty()) {
                if (mode_ == Course::Classic) {
                    return Usage(line_.directory.empty()
                                     ? "no archive named"
                                     : "option -C needs an archive after the folder");
                }
                return Usage("option " + mode_option_ + " needs an archive");
            }
            // Only the path is kept as the archive; the -C folder recorded with that operand is
            // dropped.
            archive_ = operands_.front().path;
            operands_.erase(operands_.begin());
        }
        line_.archive = archive_;
        if (line_.course == Course::Create) {
            // -a: the suffix chooses, unless an option chose already.
            if (line_.auto_compress && line_.compressor == Compressor::None) {
                line_.compressor = CompressorOfName(line_.archive);
            }
            line_.sources = operands_;
            // "-c a.tar" fails with "option -c needs something to pack after the archive"; with -f
            // the last clause is left off.
            if (line_.sources.empty()) {
                return Usage("option " + mode_option_ + " needs something to pack" +
                             (archive_named_ ? "" : " after the archive"));
            }
            return line_;
        }
        // For every course but Create, each remaining operand is a member name, and its recorded
        // -C folder is not kept.
        for (const PackSource& operand : operands_) line_.members.push_back(operand.path);
        return line_;
    }

    std::vector<std::string> words_;
    // The index of the word in hand, shared by Read and Operand.
    std::size_t next_ = 0;
    CommandLine line_;
    // Classic stands for "no mode option seen"; Finish maps it to Unpack.
    Course mode_ = Course::Classic;
    std::string mode_option_;
    std::string folder_;  // the -C folder in force
    std::string compressor_option_;  // the option that chose the compressor
    std::vector<PackSource> operands_;
    std::string archive_;         // as -f named it, or the first operand
    bool archive_named_ = false;  // by -f or --file
    bool operands_only_ = false;
    // The first error. Once it is non-empty the loops stop and Read returns Usage(failure_).
    std::string failure_;
};

}  // namespace

// Decides whether the first word starts option mode. It must be a known flag, compressor, mode,
// value option (alone or with '=') or a bundle of known letters. "-q" and "--verbose=1" are none
// of these, so such a run stays classic.
bool IsOption(const std::string& word) {
    for (const Flag& flag : kLongFlags) {
        if (word == flag.name) return true;
    }
    for (const CompressorOption& option : kCompressorOptions) {
        if (word == option.name) return true;
    }
    for (std::string_view mode : kModes) {
        if (word == mode) return true;
    }
    return TakesValue(word) != nullptr || ValueInWord(word).has_value() || IsShortBundle(word);
}

std::string UnknownOptionName(const std::string& word) {
    // Long words and words that are not bundles are returned as they are. In a bundle, the first
    // unknown letter is named ("-xq" gives "-q"); a bundle of known letters is returned whole.
    if (!IsBundleShaped(word)) return word;
    const std::size_t at = UnknownLetterAt(word);
    return at == std::string::npos ? word : std::string{'-', word[at]};
}

CommandLine ParseCommandLine(int argc, char** argv) {
    // Option mode is chosen from argv[1] alone; later words play no part in the choice.
    if (argc > 1 && IsOption(argv[1])) return OptionReader(argc, argv).Read();
    CommandLine line;
    int next = 1;
    // "--" ends the options: what follows is a name, even one like an option.
    if (next < argc && std::string_view(argv[next]) == "--") {
        ++next;
    } else if (next < argc) {
        const std::string_view first = argv[next];
        // Only a word longer than one character counts, so a lone "-" is not option_like.
        line.option_like = first.size() > 1 && first.front() == '-';
    }
    // Every remaining word is kept as a name, including any later "--".
    for (; next < argc; ++next) line.names.emplace_back(argv[next]);
    return line;
}

std::string HelpText() {
    return "Usage: varkel [JOB.vkjob | ARCHIVE [NAME...]]\n"
           "       varkel -c [OPTION...] ARCHIVE [-C DIR] PATH...\n"
           "       varkel -t [-v] [OPTION...] ARCHIVE [NAME...]\n"
           "       varkel --test [OPTION...] ARCHIVE [NAME...]\n"
           "       varkel -d [-v] [-C DIR] [OPTION...] ARCHIVE [NAME...]\n"
           "       varkel [-x] [-C DIR] [OPTION...] ARCHIVE [NAME...]\n"
           "       varkel -x|-c|-t|-d [OPTION...] -f ARCHIVE [NAME|PATH...]\n"
           "       varkel -h | --help | --version\n"
           "\n"
           "Varkel gathers files into an archive and recreates them from it.\n"
           "\n"
           "  varkel               run the job script script.txt of the current folder\n"
           "  varkel JOB.vkjob     run that job script (ADDDIR, EXCLUDE, PACK, UNPACK, ...)\n"
           "  varkel ARCHIVE       unpack the archive into the current folder\n"
           "                       (a compressed one, bzip2, gzip, xz or zstd, is\n"
           "                       decompressed as it is read)\n"
           "  varkel ARCHIVE NAME  unpack only the members named: a file, a folder with\n"
           "                       all it holds, or a wildcard pattern ('*', '?', [...])\n"
           "\n"
           "When the first word is an option, options may come anywhere until '--', and\n"
           "short ones bundle as tar's do (-tv, -xvf ARCHIVE, -cvjf ARCHIVE PATH); a\n"
           "long option's value follows '=' or is the next word (--sort=size, --sort\n"
           "size). ARCHIVE '-' is standard input, or standard output with -c (the\n"
           "program's own lines then go to standard error); a file named - is ./-.\n"
           "  -c, --create ARCHIVE PATH...\n"
           "                       pack each PATH as tar -c does: a folder with all below\n"
           "                       it, stored under the path as typed, with modes,\n"
           "                       times, links, folders, hard links, extended\n"
           "                       attributes and ACLs\n"
           "  -x, --extract, --get unpack ARCHIVE (a name ending in .vkjob too)\n"
           "  -f, --file ARCHIVE   the archive; every other word is a NAME or PATH\n"
           "                       (-f alone unpacks)\n"
           "  -t, --list ARCHIVE   list what the archive holds: size and name, with mode\n"
           "                       and time where they are stored\n"
           "  --test ARCHIVE       read the whole archive and check it\n"
           "  -d, --compare, --diff ARCHIVE\n"
           "                       hold the files on disk against the archive, as\n"
           "                       tar -d does: a line for each difference (NAME: Size\n"
           "                       differs); files the archive does not hold are not\n"
           "                       looked at, and no link on disk is followed\n"
           "  -C, --directory DIR  unpack ARCHIVE into DIR, made when missing;\n"
           "                       with -c, read the PATHs after it from DIR;\n"
           "                       with -d, compare with the files in DIR\n"
           "  -j, --bzip2          with -c, compress the archive with bzip2 (lbzip2)\n"
           "  -z, --gzip           with -c, compress it with gzip (pigz when installed)\n"
           "  -J, --xz             with -c, compress it with xz\n"
           "  --zstd               with -c, compress it with zstd\n"
           "  -I, --use-compress-program=PROG\n"
           "                       with -c, compress it with PROG; read back with PROG -d\n"
           "  -a, --auto-compress  with -c, compress by the archive's suffix: .bz2, .gz,\n"
           "                       .xz, .zst\n"
           "  --exclude=PATTERN    leave out what matches, packing, unpacking or listing;\n"
           "                       repeatable\n"
           "  --strip-components=N when unpacking or with -d, take the first N names off\n"
           "                       each path, as tar does; a path of N names or fewer\n"
           "                       is passed over. NAMEs and --exclude match the path\n"
           "                       as stored. -t and --test show the archive as stored\n"
           "  --sort=ORDER         with -c, size: smallest files first; none: as found\n"
           "  --threads=N          run N threads: a pack's, which read its files, an\n"
           "                       unpack's, which make them, and the compressor's\n"
           "                       (0, the default: one for every core; packs and\n"
           "                       unpacks take one below 4 cores)\n"
           "  --no-attributes      with -c, store names and data only, as the Windows\n"
           "                       version did\n"
           "  --one-file-system    with -c, enter no folder on another file system\n"
           "  --names=CODEPAGE     names from Windows that are not UTF-8 are read in\n"
           "                       CODEPAGE (CP1252 unless given; raw: their bytes);\n"
           "                       with -c or a job, names are packed in it for the\n"
           "                       Windows program, and a job script that is not\n"
           "                       UTF-8 is read in it\n"
           "  --checksum           with -c, store each file's and each record's checksum\n"
           "                       (XXH3-64), which --test and unpacking verify\n"
           "  -v, --verbose        with -t, the long layout: MODE OWNER/GROUP SIZE DATE\n"
           "                       TIME NAME; with -c or unpacking, each name on\n"
           "                       standard error as it is packed or restored; with\n"
           "                       -d, each name on standard output as it is compared\n"
           "  -k, --keep-old-files when unpacking, leave an existing file alone (status 2)\n"
           "  -O, --to-stdout      when unpacking, write the members' data to standard\n"
           "                       output and nothing to disk\n"
           "  --no-same-owner      when unpacking as root, leave every entry root's:\n"
           "                       no stored owner, group or set-ID bit is restored\n"
           "  --                   what follows is a name, even one that starts with '-'\n"
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "\n"
           "A NAME that is in no record of the archive is reported, and the status is 2.\n"
           "Exit status: 0 all done, 1 a file changed while it was packed or --compare\n"
           "found a difference, 2 something was not done (with --compare: a file that\n"
           "could not be looked at or read, or a damaged archive).\n"
           "The manual: man varkel; the job language: "
           "/usr/share/doc/varkel/job-language.md\n";
}

std::string VersionText() {
    // VARKEL_VERSION comes from the build (cmake/Version.cmake).
    return "varkel " VARKEL_VERSION "\n"
           "MIT License, copyright the Varkel developers.\n";
}
