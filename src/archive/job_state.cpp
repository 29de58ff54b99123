/*
 * Holds the job's global state: the action list of files to pack with their sizes and counters,
 * and the job settings with their start values. Each added file becomes an entry whose texts lie
 * in an arena of blocks, addressed by block index and offset, while its directory string is kept
 * once and shared by index. A stored name that can be made again from the end of the source path
 * is not kept; it is rebuilt when read. Files come in through NewEntry, which puts the size at
 * position actions_size and empties the store when that count is 0. Sorting by size moves entries
 * and sizes together, and ResetJobState restores the start values.
 */
#include "archive/job_state.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "archive/format.h"
#include "archive/names.h"
#include "host/console.h"
#include "paths/path_helpers.h"
#include "report/report.h"

ActionList Action_Mem;
// Action_Size[i] is the size of Action_Mem entry i; both use the same positions, and Reorder moves
// them together so they stay paired.
std::vector<std::int32_t> Action_Size;
// Entries at or past actions_size may be left from an earlier list; the next add overwrites them
// in place.
std::int32_t actions_size = 0;
std::int32_t actions_point = 0;

namespace {

// The job settings' values at program start, written here only: the
// definitions below and ResetJobState both take them from here. The
// directories start empty.
struct StartSettings {
    bool compression = false;
    Compressor job_compressor = Compressor::Bzip2;
    bool preserve_directory_tree = true;
    bool store_attributes = false;
    bool one_file_system = false;
    bool store_checksums = false;
    unsigned job_threads = 0;
    std::int32_t refresh_draw = 10;
    std::int32_t dot_draw = 0;
};
// Both the global definitions and ResetJobState read these values, so a start value is changed
// here alone.
constexpr StartSettings kStart{};

}  // namespace

std::string DIR_IN;
std::string DIR_OUT;
std::string INIT_DIR;
bool compression = kStart.compression;
Compressor job_compressor = kStart.job_compressor;
bool preserve_directory_tree = kStart.preserve_directory_tree;
bool store_attributes = kStart.store_attributes;
bool one_file_system = kStart.one_file_system;
bool store_checksums = kStart.store_checksums;
unsigned job_threads = kStart.job_threads;
std::int32_t refresh_draw = kStart.refresh_draw;
std::int32_t dot_draw = kStart.dot_draw;

namespace {

namespace fmt = archive_format;

// Lengths in the arena: seven bits a byte, low bits first, the top bit set
// on every byte but the last. A bare name takes one byte of length.
std::size_t LengthBytes(std::size_t length) {
    // For example, 300: one shift by 7 leaves 2, a second leaves 0, so it takes two bytes.
    std::size_t bytes = 1;
    while (length >>= 7) ++bytes;
    return bytes;
}

char* PutLength(char* at, std::size_t length) {
    // For 300, the first byte is 44 (its low seven bits) with the top bit set, and the second byte
    // is 2.
    while (length >= 0x80) {
        *at++ = static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    *at++ = static_cast<char>(length);
    return at;
}

const char* GetLength(const char* at, std::size_t& length) {
    length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        // A byte below 0x80 is the last one; for the bytes above, 44 | (2 << 7) gives 300 again.
        if (byte < 0x80) return at;
    }
}

// The stored name made from a source path from byte `stored_from` on.
void DerivedStoredName(std::string_view source, std::size_t stored_from, std::string& stored_name) {
    const std::string_view exact = source.substr(stored_from);
    stored_name = names::FieldFor(exact);
}

}  // namespace

// ---- The action list's store ---------------------------------------------------

std::string ActionList::Row::operator[](std::size_t index) const {
    std::string text;
    if (row_ == 0) {
        list_.SourceInto(index, text);
    } else {
        list_.StoredNameInto(index, text);
    }
    return text;
}

void ActionList::Put(std::size_t index, std::string_view host_directory, std::string_view name,
                     std::size_t stored_from) {
    PutEntry(index, {Keep({name}), DirectoryIndex(host_directory),
                     static_cast<std::uint32_t>(stored_from)});
}

void ActionList::Put(std::size_t index, std::string_view source, std::string_view stored_name) {
    // rfind returns npos when there is no '/', and npos + 1 wraps to 0, so the whole source is
    // then the name and the directory is empty.
    const std::size_t name_start = source.rfind('/') + 1;  // 0 when there is no '/'
    const std::string_view directory = source.substr(0, name_start);
    const std::string_view name = source.substr(name_start);
    // A stored name that follows from the source path is made again when it
    // is read; its program form is as long as the end of the path it is made from.
    const std::size_t program_length = fmt::SplitStoredName(stored_name).program.size();
    // A program form longer than the source cannot be its end, and the subtraction below would
    // wrap. For example, a 9-byte source with a 7-byte program form is tried from byte 2 on.
    if (program_length <= source.size()) {
        const std::size_t stored_from = source.size() - program_length;
        std::string derived;
        DerivedStoredName(source, stored_from, derived);
        // The value kStoredAsGiven in the field marks an entry whose stored name is kept whole, so
        // a derivable start must lie below it.
        if (derived == stored_name && stored_from < kStoredAsGiven) {
            Put(index, directory, name, stored_from);
            return;
        }
    }
    // Keep writes the name and then the stored name next to each other; StoredNameInto reads them
    // in that order.
    PutEntry(index, {Keep({name, stored_name}), DirectoryIndex(directory), kStoredAsGiven});
}

void ActionList::PutEntry(std::size_t index, const Entry& entry) {
    // An index below the size reuses an entry left from an earlier list rather than growing the
    // vector.
    if (index < entries_.size()) {
        entries_[index] = entry;
    } else {
        entries_.push_back(entry);
    }
}

void ActionList::SourceInto(std::size_t index, std::string& source) const {
    const Entry& entry = entries_[index];
    std::uint64_t at = entry.text;
    source = directories_[entry.directory];
    source += TextAt(at);
}

void ActionList::StoredNameInto(std::size_t index, std::string& stored_name) const {
    const Entry& entry = entries_[index];
    std::uint64_t at = entry.text;
    const std::string_view name = TextAt(at);
    if (entry.stored_from == kStoredAsGiven) {
        // The first TextAt call has already moved `at` past the name, so this second call reads
        // the stored name that was kept whole.
        stored_name = TextAt(at);
        return;
    }
    std::string source = directories_[entry.directory];
    source += name;
    DerivedStoredName(source, entry.stored_from, stored_name);
}

void ActionList::Reorder(std::vector<std::uint32_t>& order, std::vector<std::int32_t>& sizes) {
    // Follows each cycle of the permutation, moving every entry once; a
    // position that has its entry is marked by order[i] == i.
    for (std::size_t start = 0; start < order.size(); ++start) {
        // With order [2,0,1], the loop gives position 0 entry 2, position 2 entry 1, then position
        // 1 the saved entry 0. Every position it fills is marked as done.
        if (order[start] == start) continue;
        const Entry first = entries_[start];
        const std::int32_t first_size = sizes[start];
        std::size_t to = start;
        while (order[to] != start) {
            const std::size_t from = order[to];
            entries_[to] = entries_[from];
            sizes[to] = sizes[from];
            order[to] = static_cast<std::uint32_t>(to);
            to = from;
        }
        entries_[to] = first;
        sizes[to] = first_size;
        order[to] = static_cast<std::uint32_t>(to);
    }
}

void ActionList::Clear() {
    // Swapping with an empty vector frees its capacity; clear alone would keep the memory.
    std::vector<Entry>().swap(entries_);
    blocks_.clear();
    block_size_ = 0;
    block_used_ = 0;
    directory_index_.clear();
    directories_.clear();
    last_directory_ = 0;
}

std::uint32_t ActionList::DirectoryIndex(std::string_view host_directory) {
    // Files from one directory usually come one after another, so this check skips the map lookup
    // for them.
    if (last_directory_ < directories_.size() && directories_[last_directory_] == host_directory) {
        return last_directory_;
    }
    auto found = directory_index_.find(host_directory);
    if (found == directory_index_.end()) {
        const auto index = static_cast<std::uint32_t>(directories_.size());
        directories_.emplace_back(host_directory);
        found = directory_index_.emplace(directories_.back(), index).first;
    }
    last_directory_ = found->second;
    return last_directory_;
}

std::uint64_t ActionList::Keep(std::initializer_list<std::string_view> texts) {
    std::size_t needed = 0;
    for (std::string_view text : texts) needed += LengthBytes(text.size()) + text.size();
    // Both counters start at 0, so the first Keep always opens a block. A run of texts larger than
    // kBlockSize gets a block of exactly its own size.
    if (needed > block_size_ - block_used_) {
        block_size_ = std::max(kBlockSize, needed);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        block_used_ = 0;
    }
    // The reference holds the block index in its high 32 bits and the offset within the block in
    // its low 32 bits.
    const std::uint64_t start = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | block_used_;
    char* at = blocks_.back().get() + block_used_;
    for (std::string_view text : texts) {
        at = PutLength(at, text.size());
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    block_used_ += needed;
    return start;
}

std::string_view ActionList::TextAt(std::uint64_t& at) const {
    const char* block = blocks_[at >> 32].get();
    const char* text = block + (at & 0xFFFFFFFF);
    std::size_t length = 0;
    text = GetLength(text, length);
    // This moves `at` past the text, so the next call reads the text that follows it in the same
    // block.
    at = (at & ~std::uint64_t{0xFFFFFFFF}) | static_cast<std::uint64_t>(text + length - block);
    return {text, length};
}

// ---- Adding and ordering ---------------------------------------------------------

namespace {

// The entry the next file goes into, with its size in place; nothing for a
// negative size. A list emptied by its counters starts afresh, its memory freed.
bool NewEntry(std::int32_t size, std::size_t& index) {
    if (size < 0) return false;
    index = static_cast<std::size_t>(actions_size);
    // Position 0 means the counters have emptied the list, so the old arena and sizes are freed
    // before the list is reused.
    if (index == 0) {
        Action_Mem.Clear();
        std::vector<std::int32_t>().swap(Action_Size);
    }
    if (index < Action_Size.size()) {
        Action_Size[index] = size;
    } else {
        Action_Size.push_back(size);
    }
    return true;
}

}  // namespace

void system_add_file(std::string source, std::string stored_name, std::int32_t size) {
    std::size_t index = 0;
    if (!NewEntry(size, index)) return;
    Action_Mem.Put(index, source, stored_name);
    ++actions_size;
}

void system_add_listed_file(std::string_view host_directory, std::string_view name,
                            std::size_t stored_from, std::int32_t size) {
    std::size_t index = 0;
    if (!NewEntry(size, index)) return;
    Action_Mem.Put(index, host_directory, name, stored_from);
    ++actions_size;
}

void Toggle_Compressed(bool on) {
    compression = on;
    // Turning compression on brings back Bzip2, while turning it off leaves the chosen compressor
    // as it is.
    if (on) job_compressor = Compressor::Bzip2;
}

void CompressWith(Compressor compressor) {
    compression = true;
    job_compressor = compressor;
}

void SetStartDir(std::string dir) {
    INIT_DIR = std::move(dir);
    FixDir(INIT_DIR);
}

void Sort_Files_Small_First() {
    report::Line("Slow sorting.. TODO -> Upgrade to QuickSort..\n");
    const auto count = static_cast<std::size_t>(actions_size);
    if (count < 2) return;
    // A stable sort of the entry order, then one move of every entry: the
    // same order as pairwise swapping of neighbours, without its cost.
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so files of equal size keep the order in which they were added.
    std::stable_sort(order.begin(), order.end(),
                     [](std::uint32_t a, std::uint32_t b) { return Action_Size[a] < Action_Size[b]; });
    Action_Mem.Reorder(order, Action_Size);
}

void ResetJobState() {
    // Clears the list and its memory, empties the directories and restores every setting from
    // kStart.
    Action_Mem.Clear();
    std::vector<std::int32_t>().swap(Action_Size);
    actions_size = 0;
    actions_point = 0;
    DIR_IN.clear();
    DIR_OUT.clear();
    INIT_DIR.clear();
    compression = kStart.compression;
    job_compressor = kStart.job_compressor;
    preserve_directory_tree = kStart.preserve_directory_tree;
    store_attributes = kStart.store_attributes;
    one_file_system = kStart.one_file_system;
    store_checksums = kStart.store_checksums;
    job_threads = kStart.job_threads;
    refresh_draw = kStart.refresh_draw;
    dot_draw = kStart.dot_draw;
}
