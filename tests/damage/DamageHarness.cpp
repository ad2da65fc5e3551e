// The damage harness: the demo's files damaged as disks and copies damage
// them, and the program run on each copy.
//
// The demo is made once (the builder's application, its first run filling
// the data file) and run once more undamaged: that run's summary is the
// right answer, and the records it stores are the only ones a run may
// change. Each trial then copies the filled application, applies one damage
// chosen by its seed from the table below, runs the program on it headless
// under a time limit and checks the invariant:
//   - the run reports the damage with a non-zero status, or gives exactly
//     the right summary and reports nothing (a damaged-record message or a
//     start-up method that cannot be read, with status 0, is a failure);
//   - it ends within the limit, and not by a signal or a sanitizer's report;
//   - no stored record it did not save changes by a byte (each live
//     record's bytes, found with this harness's own reader of the address
//     tables, compared before and after the run).
// It prints a table of damage kinds and outcomes and the seed of every
// failure; the status is 1 when a trial failed.
//
//   damage_harness [trials (60)] [first seed (1)] [parallel runs (2)]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A damaged file costs a report (and its alert) per damaged read, and the
// sanitizer build on two loaded cores is slow: a run that reports hundreds of
// damaged reads is not a hung one.
constexpr int kTimeLimitSeconds = 120;
constexpr int32_t kPage = 4096;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string ReadText(const fs::path& path) {
    Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// --- The harness's own reader of a data file's record addresses ---
// Native byte order, one segment: the header's table directory address
// (+8), the directory's entries (42-byte head, 32 bytes a table: record
// count, page list address, page count), each page list's record address
// pages (4096 entries of address and length). Whatever does not lie inside
// the file is passed over. A deleted record (a link, length 0) is kept with
// offset -1.

struct Spot {
    int32_t offset;
    int32_t length;
    bool operator==(const Spot&) const = default;
};
using RecordMap = std::map<std::pair<int, int32_t>, Spot>; // (table, record) -> where

bool Long(const Bytes& file, int64_t at, int32_t* value) {
    if (at < 0 || at + 4 > int64_t(file.size())) return false;
    std::memcpy(value, file.data() + at, 4);
    return true;
}
int64_t OffsetOf(int32_t address) { return address & ~63; }

RecordMap ReadRecordMap(const Bytes& file) {
    RecordMap map;
    int32_t directory = 0;
    if (!Long(file, 8, &directory) || directory <= 0) return map;
    int64_t dir = OffsetOf(directory);
    if (dir + 42 > int64_t(file.size())) return map;
    int16_t tables = 0;
    std::memcpy(&tables, file.data() + dir, 2);
    for (int t = 1; t <= tables; ++t) {
        int64_t entry = dir + 42 + 32 * int64_t(t - 1);
        int32_t count = 0, list = 0, pages = 0;
        if (!Long(file, entry, &count) || !Long(file, entry + 4, &list) || !Long(file, entry + 8, &pages)) break;
        for (int32_t p = 0; p < pages && p < 4096; ++p) {
            int32_t page = 0;
            if (!Long(file, OffsetOf(list) + 4 * p, &page) || page <= 0) continue;
            for (int32_t i = 0; i < 4096; ++i) {
                int32_t record = p * 4096 + i;
                if (record >= count) break;
                int32_t address = 0, length = 0;
                if (!Long(file, OffsetOf(page) + 8 * i, &address) || !Long(file, OffsetOf(page) + 8 * i + 4, &length))
                    break;
                if (address > 0 && length > 0) map[{t, record}] = Spot{int32_t(OffsetOf(address)), length};
                else if (address < 0 && length == 0) map[{t, record}] = Spot{-1, 0}; // deleted
            }
        }
    }
    return map;
}

// Whether the stored bytes at a spot are a record of that number and table
// (the header's mark and its record number x 256 + table).
bool HoldsRecord(const Bytes& file, const Spot& spot, std::pair<int, int32_t> id) {
    int32_t mark = 0, identity = 0;
    if (!Long(file, spot.offset, &mark) || !Long(file, spot.offset + 6, &identity)) return false;
    uint16_t m = uint16_t(mark);
    return (m == 0x5555 || m == 0x4444 || m == 0x4447) && identity == int32_t(uint32_t(id.second) * 256u + uint32_t(id.first));
}

// --- Running the program ---

struct RunResult {
    int status = -1;    // the exit status; -1 killed by a signal
    int signal = 0;
    bool hung = false;  // killed at the time limit
    std::string errors; // its error stream
};

pid_t StartProgram(const fs::path& structure, const fs::path& folder) {
    fs::create_directories(folder / "config");
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
        int err = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 1);
        execl(QZ_ENGINE, QZ_ENGINE, "--headless", structure.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for the program, killing it at the limit.
RunResult Finish(pid_t pid, const fs::path& folder, int limitSeconds) {
    RunResult r;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
            r.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.errors = ReadText(folder / "err.txt");
    return r;
}

RunResult Run(const fs::path& structure, const fs::path& folder, int limitSeconds) {
    return Finish(StartProgram(structure, folder), folder, limitSeconds);
}

// --- The damages ---

enum Kind {
    kTruncate,
    kHeaderZeroed,
    kBitmapDirectoryZeroed,
    kPagesSwapped,
    kPageZeroed,
    kBytesFlipped,
    kMapIdsSwapped,
    kMapExtentsSwapped,
    kMapIdTaken,
    kKinds
};
const char* const kKindNames[kKinds] = {"truncated",         "header zeroed",       "bitmap directory zeroed",
                                        "pages swapped",     "page zeroed",         "bytes flipped",
                                        "map ids swapped",   "map extents swapped", "map id taken"};

// --- The structure's resource map ---
// The container's header (native order): +8 the map's offset, +16 its size.
// The map: a 16-bit type count, then per type a 16-bit entry count, the
// type code and 20-byte entries (+4 data offset, +8 stored size, +14 id).
// The file offset of the entries of the type's list and their count; -1
// when the map cannot be read.
int64_t FindTypeList(const Bytes& file, uint32_t type, int16_t* count) {
    int32_t map = 0, size = 0;
    *count = 0;
    if (!Long(file, 8, &map) || !Long(file, 16, &size) || map < 0 || size < 2 ||
        int64_t(map) + size > int64_t(file.size()))
        return -1;
    int16_t types = 0;
    std::memcpy(&types, file.data() + map, 2);
    int64_t at = map + 2;
    for (int16_t t = 0; t < types; ++t) {
        if (at + 6 > int64_t(map) + size) return -1;
        int16_t n = 0;
        uint32_t code = 0;
        std::memcpy(&n, file.data() + at, 2);
        std::memcpy(&code, file.data() + at + 2, 4);
        if (n < 0 || at + 6 + 20 * int64_t(n) > int64_t(map) + size) return -1;
        if (code == type) {
            *count = n;
            return at + 6;
        }
        at += 6 + 20 * int64_t(n);
    }
    return -1;
}

constexpr uint32_t kMethodCodeType = 0x4343515A; // 'CCQZ' as a native long

struct Damage {
    Kind kind;
    std::string file; // the file damaged, by name
    std::string what; // the damage in words, for a failure's report
};

// The files a damage may hit: the data file, the structure file and their
// companions (the structure's resources, the data file's resources).
std::vector<std::string> DamageableFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const char* name : {"Demo.QZD", "Demo.QZB", "Demo.RSR", "Demo.QZR"})
        if (fs::exists(folder / name) && fs::file_size(folder / name) > 0) names.push_back(name);
    return names;
}

Damage Apply(uint32_t seed, const fs::path& folder) {
    std::mt19937 random(seed);
    auto pick = [&](int64_t n) { return n > 0 ? int64_t(random() % uint64_t(n)) : 0; };
    Kind kind = Kind(pick(kKinds));
    std::vector<std::string> files = DamageableFiles(folder);
    std::string name = "Demo.QZD";
    // The data file's own damages; the others hit any file, pages of the
    // data file or the structure.
    if (kind == kTruncate || kind == kHeaderZeroed || kind == kBytesFlipped) name = files[size_t(pick(int64_t(files.size())))];
    if (kind == kPagesSwapped) name = pick(2) ? "Demo.QZB" : "Demo.QZD";
    // The map's damages: two method-code entries pointing at each other's
    // data, or one taking another's id.
    if (kind == kMapIdsSwapped || kind == kMapExtentsSwapped || kind == kMapIdTaken) name = "Demo.QZB";
    fs::path path = folder / name;
    Bytes file = ReadFile(path);
    int64_t size = int64_t(file.size());
    char what[160] = {};
    switch (kind) {
    case kTruncate: {
        int64_t length = pick(size);
        file.resize(size_t(length));
        std::snprintf(what, sizeof what, "cut to %lld of %lld bytes", (long long)length, (long long)size);
        break;
    }
    case kHeaderZeroed: {
        int64_t n = std::min<int64_t>(size, name == "Demo.QZD" ? 64 : 256);
        std::fill(file.begin(), file.begin() + n, 0);
        std::snprintf(what, sizeof what, "first %lld bytes zeroed", (long long)n);
        break;
    }
    case kBitmapDirectoryZeroed: {
        // Segment 1 with 128-byte units keeps its page directory at 640.
        int64_t end = std::min<int64_t>(size, 640 + 64);
        if (end > 640) std::fill(file.begin() + 640, file.begin() + end, 0);
        std::snprintf(what, sizeof what, "bytes 640 to %lld zeroed", (long long)end);
        break;
    }
    case kPagesSwapped: {
        int64_t pages = size / kPage;
        int64_t a = pick(pages), b = pick(pages);
        if (pages > 1 && a == b) b = (a + 1) % pages;
        if (a != b)
            std::swap_ranges(file.begin() + a * kPage, file.begin() + (a + 1) * kPage, file.begin() + b * kPage);
        std::snprintf(what, sizeof what, "pages %lld and %lld swapped", (long long)a, (long long)b);
        break;
    }
    case kPageZeroed: {
        int64_t pages = size / kPage;
        int64_t a = pick(pages);
        if (pages > 0) std::fill(file.begin() + a * kPage, file.begin() + (a + 1) * kPage, 0);
        std::snprintf(what, sizeof what, "page %lld zeroed", (long long)a);
        break;
    }
    case kBytesFlipped: {
        int n = 1 + int(pick(16));
        int64_t at = pick(std::max<int64_t>(size - 16, 1));
        for (int i = 0; i < n && size > 0; ++i) {
            int64_t where = std::min<int64_t>(at + pick(16), size - 1);
            file[size_t(where)] ^= uint8_t(1 + pick(255));
        }
        std::snprintf(what, sizeof what, "%d bytes flipped near %lld", n, (long long)at);
        break;
    }
    case kMapIdsSwapped:
    case kMapExtentsSwapped:
    case kMapIdTaken: {
        int16_t count = 0;
        int64_t entries = FindTypeList(file, kMethodCodeType, &count);
        if (entries < 0 || count < 2) {
            std::snprintf(what, sizeof what, "no method-code list to damage");
            break;
        }
        int64_t a = pick(count), b = pick(count - 1);
        if (b >= a) ++b;
        uint8_t* first = file.data() + entries + 20 * a;
        uint8_t* second = file.data() + entries + 20 * b;
        int16_t idA = 0, idB = 0;
        std::memcpy(&idA, first + 14, 2);
        std::memcpy(&idB, second + 14, 2);
        if (kind == kMapIdsSwapped) {
            std::swap_ranges(first + 14, first + 16, second + 14);
            std::snprintf(what, sizeof what, "method codes %d and %d swapped their ids", idA, idB);
        } else if (kind == kMapExtentsSwapped) {
            std::swap_ranges(first + 4, first + 12, second + 4);
            std::snprintf(what, sizeof what, "method codes %d and %d swapped their data", idA, idB);
        } else {
            std::memcpy(first + 14, second + 14, 2);
            std::snprintf(what, sizeof what, "method code %d took the id %d", idA, idB);
        }
        break;
    }
    default: break;
    }
    WriteFile(path, file);
    return Damage{kind, name, what};
}

// --- The invariant ---

enum Outcome { kExact, kReported, kRefused, kFailed, kOutcomes };
const char* const kOutcomeNames[kOutcomes] = {"exact", "reported", "refused", "FAILED"};

// A line naming a damaged record: "... record N ... [Table]" (the database
// error report names both).
bool NamesADamagedRecord(const std::string& errors) {
    size_t at = 0;
    while ((at = errors.find("qzengine: ", at)) != std::string::npos) {
        size_t end = errors.find('\n', at);
        std::string line = errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find("damaged") != std::string::npos && line.find("record") != std::string::npos &&
            line.find('[') != std::string::npos)
            return true;
        if (end == std::string::npos) break;
        at = end;
    }
    return false;
}

struct Reference {
    std::string summary;        // the undamaged run's
    RecordMap before;           // the live records of the filled demo
    std::set<std::pair<int, int32_t>> saved; // the records the undamaged run changes
};

struct TrialResult {
    uint32_t seed;
    Damage damage;
    Outcome outcome;
    std::string why;
};

TrialResult Judge(uint32_t seed, const Damage& damage, const RunResult& run, const fs::path& folder,
                  const Bytes& damagedData, const Reference& ref) {
    TrialResult t{seed, damage, kExact, ""};
    auto fail = [&](const std::string& why) {
        t.outcome = kFailed;
        t.why = why;
        return t;
    };
    if (run.hung) return fail("no end within " + std::to_string(kTimeLimitSeconds) + " s");
    if (run.signal) return fail("ended by signal " + std::to_string(run.signal));
    // A run ends having freed what it took, also when it refused the files
    // half-way: a leak at its end is a fault like the others.
    for (const char* crash : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        if (run.errors.find(crash) != std::string::npos) return fail(std::string("a sanitizer's report (") + crash + ")");
    // Records the run did not save keep their bytes. A record whose bytes
    // changed is one the run saved only when the file says so: deleted (its
    // entry a link, its mark cleared), moved (its entry elsewhere, holding
    // its number), or rewritten where it was (its own number in the header):
    // a damaged file leads the application's methods down other paths.
    Bytes after = ReadFile(folder / "Demo.QZD");
    RecordMap now = ReadRecordMap(after);
    for (const auto& [id, spot] : ref.before) {
        if (ref.saved.count(id)) continue;
        int64_t end = int64_t(spot.offset) + spot.length;
        if (end > int64_t(damagedData.size())) continue; // lost to the damage before the run
        if (end <= int64_t(after.size()) &&
            std::equal(damagedData.begin() + spot.offset, damagedData.begin() + end, after.begin() + spot.offset))
            continue;
        auto entry = now.find(id);
        bool deleted = entry != now.end() && entry->second.offset < 0;
        bool saved = entry != now.end() && !deleted && HoldsRecord(after, entry->second, id);
        if (!deleted && !saved)
            return fail("record " + std::to_string(id.second) + " of table " + std::to_string(id.first) +
                        " changed");
    }
    std::string summary = ReadText(folder / "summary.txt");
    if (run.status != 0) {
        t.outcome = run.errors.find("cannot open") != std::string::npos ? kRefused : kReported;
        return t;
    }
    // Damage that a run reports is a failed run: ending with status 0 would
    // tell a script that all went well.
    if (NamesADamagedRecord(run.errors) || run.errors.find("start-up method") != std::string::npos)
        return fail("damage reported with status 0; errors: " + run.errors.substr(0, 300));
    if (summary == ref.summary) return t;
    return fail("status 0 with a wrong summary and no damage reported; errors: " + run.errors.substr(0, 300));
}

} // namespace

int main(int argc, char** argv) {
    int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    uint32_t firstSeed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
    int parallel = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;

    fs::path scratch = fs::temp_directory_path() / ("qz_damage_" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // The filled demo: the builder's application and its first run.
    fs::path base = scratch / "base";
    fs::copy(QZ_DEMO_DIR, base, fs::copy_options::recursive);
    RunResult first = Run(base / "Demo.QZB", scratch / "first", 600);
    if (first.status != 0) {
        std::fprintf(stderr, "damage_harness: the demo's first run failed (status %d):\n%s", first.status,
                     first.errors.c_str());
        return 1;
    }
    fs::remove(base / "summary.txt");
    // The right answer: an undamaged run.
    Reference ref;
    ref.before = ReadRecordMap(ReadFile(base / "Demo.QZD"));
    std::erase_if(ref.before, [](const auto& entry) { return entry.second.offset < 0; });
    {
        fs::path folder = scratch / "reference";
        fs::copy(base, folder, fs::copy_options::recursive);
        Bytes data = ReadFile(folder / "Demo.QZD");
        RunResult run = Run(folder / "Demo.QZB", folder, 600);
        if (run.status != 0) {
            std::fprintf(stderr, "damage_harness: the undamaged run failed (status %d):\n%s", run.status,
                         run.errors.c_str());
            return 1;
        }
        ref.summary = ReadText(folder / "summary.txt");
        Bytes after = ReadFile(folder / "Demo.QZD");
        RecordMap moved = ReadRecordMap(after);
        for (const auto& [id, spot] : ref.before) {
            auto now = moved.find(id);
            int64_t end = int64_t(spot.offset) + spot.length;
            bool same = now != moved.end() && now->second == spot && end <= int64_t(after.size()) &&
                        std::equal(data.begin() + spot.offset, data.begin() + end, after.begin() + spot.offset);
            if (!same) ref.saved.insert(id);
        }
        fs::remove_all(folder);
    }
    std::printf("damage_harness: %zu live records, %zu of them saved by a run; %d trials from seed %u\n",
                ref.before.size(), ref.saved.size(), trials, firstSeed);

    int counts[kKinds][kOutcomes] = {};
    std::vector<TrialResult> failures;
    struct Running {
        uint32_t seed;
        fs::path folder;
        Damage damage;
        Bytes damagedData;
        std::chrono::steady_clock::time_point start;
    };
    std::map<pid_t, Running> running;
    uint32_t next = firstSeed, end = firstSeed + uint32_t(trials);
    auto collect = [&](pid_t pid, int status) {
        Running r = running[pid];
        running.erase(pid);
        RunResult run;
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        run.hung = std::chrono::steady_clock::now() - r.start > std::chrono::seconds(kTimeLimitSeconds);
        if (run.hung) run.signal = 0;
        run.errors = ReadText(r.folder / "err.txt");
        TrialResult t = Judge(r.seed, r.damage, run, r.folder, r.damagedData, ref);
        ++counts[t.damage.kind][t.outcome];
        if (t.outcome == kFailed) {
            failures.push_back(t);
            std::printf("seed %u: %s %s: %s\n", t.seed, t.damage.file.c_str(), t.damage.what.c_str(), t.why.c_str());
            std::fflush(stdout);
        } else {
            fs::remove_all(r.folder);
        }
    };
    while (next < end || !running.empty()) {
        while (next < end && int(running.size()) < parallel) {
            uint32_t seed = next++;
            fs::path folder = scratch / ("trial" + std::to_string(seed));
            fs::copy(base, folder, fs::copy_options::recursive);
            Damage damage = Apply(seed, folder);
            Bytes damaged = ReadFile(folder / "Demo.QZD");
            pid_t pid = StartProgram(folder / "Demo.QZB", folder);
            running[pid] = Running{seed, folder, damage, std::move(damaged), std::chrono::steady_clock::now()};
        }
        int status = 0;
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0 && running.count(done)) {
            collect(done, status);
            continue;
        }
        for (auto& [pid, r] : running)
            if (std::chrono::steady_clock::now() - r.start > std::chrono::seconds(kTimeLimitSeconds)) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::printf("\n%-26s", "damage");
    for (const char* o : kOutcomeNames) std::printf("%10s", o);
    std::printf("\n");
    for (int k = 0; k < kKinds; ++k) {
        std::printf("%-26s", kKindNames[k]);
        for (int o = 0; o < kOutcomes; ++o) std::printf("%10d", counts[k][o]);
        std::printf("\n");
    }
    std::printf("\n%zu of %d trials failed\n", failures.size(), trials);
    if (failures.empty()) fs::remove_all(scratch);
    else std::printf("their copies are in %s\n", scratch.c_str());
    return failures.empty() ? 0 : 1;
}
