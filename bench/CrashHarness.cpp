// The crash harness: random workloads killed at random points.
//
// Each trial makes a plan from its seed (a few rounds of new records,
// rewrites in place and records that grow and move, each round ending in a
// flush; every third trial instead saves records, then validates one
// transaction creating and rewriting records, flushed at once or later;
// every third an early one, armed from the start: the data file's creation,
// its first records saved, all of them erased and others saved), runs it in
// a child process, stops the child at a random fault point (any write to the
// data file, a record or index page write of the flush, a journal sync, a
// save, the segments' sync, marker 0, the journal's deletion, the end of a
// flush) and kills it. The data file is then reopened, which replays the
// journal, and checked: it must open without damage and hold exactly the
// records of the last completed flush (or of the flush the kill interrupted
// after it completed); killed before the first flush of the new file, it
// may be missing or the empty file its creation laid out. The check then
// goes on as the next run would: it saves records into the file, flushes,
// reopens it and reads every record back. The harness prints how many trials
// lost data (the goal is 0), a tally by moment and fault point, and the seed
// of every failure.
//
//   crash_harness [trials (1000)] [first seed (1)]
#include "engine/services/EngineResources.h"
#include "engine/db/tests/CrashWorkload.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "framework/foundation/FrameworkStartup.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct KillPoint {
    const char* name;
    int most; // occurrences to draw from
};

const KillPoint kPoints[] = {
    {"write", 120},         {"records written", 8},  {"index page written", 12},
    {"journal synced", 8},  {"record saved", 60},    {"segments synced", 2},
    {"marker 0", 2},        {"journal deleted", 2},  {"flush done", 2},
};

// The early trials' points: the creation's writes and its first flushes.
const KillPoint kEarlyPoints[] = {
    {"write", 60},         {"journal synced", 4}, {"record saved", 30},    {"records written", 3},
    {"index page written", 3}, {"segments synced", 3}, {"marker 0", 3}, {"journal deleted", 3},
    {"flush done", 3},
};

// Records the check's next run saves.
constexpr int kNextRunRecords = 150;

// The validation's own points, drawn in the transaction trials.
const KillPoint kTransactionPoints[] = {
    {"validation holds the data file", 1}, {"transaction record written back", 60},
    {"validation entry written", 1},       {"write", 120},
    {"records written", 8},                {"index page written", 12},
};

} // namespace

int main(int argc, char** argv) {
    int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    uint32_t firstSeed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;

    TbxMaxApplZone();
    int16_t engineFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, std::cerr);
    if (engineFile < 0) return 1;
    InitFramework(nullptr);
    ClockUseManual(1000);
    if (!gUtil.byteSwap && LoadByteSwapDescriptions("") != 0) {
        std::fprintf(stderr, "crash_harness: no byte-swap descriptions\n");
        return 1;
    }
    StartTestScheduler();

    char pattern[] = "/tmp/qzcrash.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string folder = pattern;

    int killed = 0, lost = 0, failed = 0, newer = 0, transactions = 0, early = 0, beforeCreated = 0;
    // Kills by moment: during the creation (before it reported its first
    // flush), between that and the first records' flush, and later.
    std::map<std::string, int> byMoment;
    // Per fault point: kills, and kills that left the interrupted flush.
    std::map<std::string, std::pair<int, int>> byPoint;
    std::vector<uint32_t> failures;
    for (int trial = 0; trial < trials; ++trial) {
        uint32_t seed = firstSeed + uint32_t(trial);
        std::mt19937 random(seed);
        int rounds = 2 + int(random() % 4);
        int steps = 20 + int(random() % 100);
        bool transaction = seed % 3 == 0;
        bool earlyTrial = seed % 3 == 1;
        crash::Plan plan;
        const KillPoint* point;
        if (earlyTrial) {
            rounds = 3;
            plan = crash::MakePlan(seed, rounds, 1 + int(random() % 30), true);
            point = &kEarlyPoints[random() % (sizeof kEarlyPoints / sizeof kEarlyPoints[0])];
        } else if (transaction) {
            rounds = 2;
            plan = crash::MakeTransactionPlan(seed, steps, 10 + int(random() % 60), int(random() % 20));
            plan.flushAfterValidation = random() % 2;
            point = &kTransactionPoints[random() % (sizeof kTransactionPoints / sizeof kTransactionPoints[0])];
        } else {
            plan = crash::MakePlan(seed, rounds, steps);
            point = &kPoints[random() % (sizeof kPoints / sizeof kPoints[0])];
        }
        crash::FaultSpec fault;
        fault.name = point->name;
        fault.occurrence = 1 + int(random() % uint32_t(point->most));
        fault.armAfter = earlyTrial ? -1 : int(random() % uint32_t(rounds));

        crash::ChildOutcome outcome = crash::RunChild(folder, plan, fault);
        std::string why = outcome.error;
        int matched = -1;
        if (why.empty()) {
            killed += outcome.stopped;
            transactions += transaction;
            early += earlyTrial;
            // A kill inside a flush that had completed leaves that flush.
            std::vector<std::vector<crash::Row>> states = {crash::StateAfterRound(plan, outcome.lastFlushed)};
            if (outcome.stopped && outcome.lastFlushed < rounds)
                states.push_back(crash::StateAfterRound(plan, outcome.lastFlushed + 1));
            why = crash::CheckDataFile(folder, states, &matched, outcome.lastFlushed < 0, kNextRunRecords);
            if (why.empty() && matched == 1) ++newer;
            if (why.empty() && matched == -2) ++beforeCreated;
            if (outcome.stopped) {
                ++byPoint[fault.name].first;
                byPoint[fault.name].second += matched == 1;
                ++byMoment[outcome.lastFlushed < 0   ? "creating the data file"
                           : outcome.lastFlushed < 1 ? "first records (before their flush)"
                                                     : "later rounds"];
            }
            crash::CloseDataFile();
        }
        if (!why.empty()) {
            ++failed;
            if (outcome.error.empty()) ++lost;
            failures.push_back(seed);
            std::printf("seed %u (%s #%d after flush %d): %s\n", seed, fault.name.c_str(), fault.occurrence,
                        fault.armAfter, why.c_str());
        }
        for (const char* name : {"/Base.QZD", "/Base.QZD.QZJ", "/Base.QZR"}) std::remove((folder + name).c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::printf("crash harness: %d trials (seeds %u to %u), %d killed at their point, %d holding the flush the kill "
                "interrupted after it completed\n",
                trials, firstSeed, firstSeed + uint32_t(trials) - 1, killed, newer);
    for (const auto& [name, counts] : byPoint)
        std::printf("  %-32s %4d killed, %4d holding the interrupted flush\n", name.c_str(), counts.first,
                    counts.second);
    std::printf("kills by moment:\n");
    for (const auto& [moment, count] : byMoment) std::printf("  %-36s %4d\n", moment.c_str(), count);
    std::printf("transaction trials: %d; early trials: %d (%d left no data file: killed while it was made)\n",
                transactions, early, beforeCreated);
    std::printf("trials that lost data: %d; failed trials: %d\n", lost, failed);
    if (!failures.empty()) {
        std::printf("failed seeds:");
        for (uint32_t seed : failures) std::printf(" %u", seed);
        std::printf("\n");
    }
    ShutdownFramework();
    TbxCloseResFile(engineFile);
    return failed ? 1 : 0;
}
