// The crash workload shared by the flush crash test and the crash harness.
//
// A child process makes a data file of one table (k long, indexed; r real;
// s alpha 20; t text), then runs a plan of rounds: each round saves new
// records (reusing deleted record numbers first), rewrites some in place
// (same size), grows some so that they move, deletes some, and ends with a
// flush; after each completed flush it reports the round's
// number through a pipe. A fault point armed in the child stops it there
// (SIGSTOP) and the parent kills it. The parent then replays the journal,
// reopens the data file and checks that it holds exactly the records of one
// completed flush.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace crash {

struct Row {
    int32_t k = 0;
    double r = 0;
    std::string s; // 20 characters
    std::string t; // text of any length
    bool live = true; // false: deleted (the other members empty)
    bool operator==(const Row&) const = default;
};

enum class Change { Create, InPlace, Move, Delete };

struct Step {
    Change change;
    int32_t record; // the record changed (Create: the number it gets)
    Row row;        // the record's contents after the step (Delete: not live)
};

// Round 0 is empty (the creation's flush); round n > 0 changes records and
// ends with flush n.
struct Plan {
    std::vector<std::vector<Step>> rounds;
    // Rounds run inside one transaction, validated before their flush (none
    // when shorter than rounds).
    std::vector<uint8_t> transactional;
    // Each validation flushes the cache (the structure's 'BBOX' byte 5).
    bool flushAfterValidation = false;
};

// A plan of `rounds` rounds of about `steps` steps each, from the seed.
// Early: the first moments of a new data file: round 1 only saves its first
// records, round 2 first erases every one of them, then saves others; the
// rounds after are of the random kind.
Plan MakePlan(uint32_t seed, int rounds, int steps, bool early = false);
// Round 1 creates `before` records; round 2, one transaction, creates
// `created` more and rewrites `modified` of the first ones in place.
Plan MakeTransactionPlan(uint32_t seed, int before, int created, int modified);
// The records after the flush of round n (index = record number, deleted
// ones not live).
std::vector<Row> StateAfterRound(const Plan& plan, int round);

// Where the child stops: the occurrence-th call of the fault point of that
// name once the flush of round armAfter completed ("" never stops).
struct FaultSpec {
    std::string name;
    int occurrence = 1;
    int armAfter = 0;
    // Once that flush completed, the count starts only after the fault point
    // of this name was passed ("" at once).
    std::string armAt{};
    // Every fault point the child passes, "write" marked "/5" or "/0" by
    // the in-progress marker, comes back in the outcome's trace.
    bool trace = false;
    // A flush run at the flushOccurrence-th call of the fault point of that
    // name, as another process would ask for one ("" none).
    std::string flushAt{};
    int flushOccurrence = 1;
};

struct ChildOutcome {
    int lastFlushed = -1; // the last round whose completed flush was reported
    bool stopped = false; // stopped at the fault point and killed
    bool finished = false; // ran the whole plan
    std::string error;    // the child's own failure, if any
    std::vector<std::string> trace;
    // RunBackupChild: the saver's completed steps when the copy was made.
    int copiedAtStep = -1;
};

// Forks a child that runs the plan in folder/Base.QZD and stops at the
// fault; kills it there. The caller's process has the engine started (cache
// area free, scheduler ready, resource file open).
ChildOutcome RunChild(const std::string& folder, const Plan& plan, const FaultSpec& fault);

// A child runs the plan in a user process (kind 1) that yields after every
// step; once the flush of round backupAfter completed it asks for a backup.
// The backup component's callback copies every segment of the quiet
// database into copyFolder while the saver waits paused, and reports how
// many steps the saver had completed. No fault point stops it.
ChildOutcome RunBackupChild(const std::string& folder, const std::string& copyFolder, const Plan& plan,
                            int backupAfter);
// The records after the first `steps` steps of the plan's rounds.
std::vector<Row> StateAfterSteps(const Plan& plan, int steps);

// Replays the journal and opens folder/Base.QZD, then checks it: marker 0,
// no journal left, the address table, deleted chain and allocation bitmap
// agree (the chain holds exactly the deleted records), the index is a sound
// tree holding exactly the records' keys, and every record reads back. ""
// when it holds exactly one of the states given (*matched set to its
// position), else what is wrong.
// beforeFirstFlush: the kill came before the new file's first flush
// completed. The file may then be missing (*matched -2: its creation never
// finished and left nothing), or be the empty file its creation laid out,
// whose table and indexes the check sets up as the next run would.
// more > 0: the check then goes on as the next run: it saves that many new
// records (into the space the file's bitmaps call free) and flushes, opens
// the file again, and requires every record, old and new, to read back.
std::string CheckDataFile(const std::string& folder, const std::vector<std::vector<Row>>& states, int* matched,
                          bool beforeFirstFlush = false, int more = 0);

// --- The pieces, which the records benchmark uses as well ---
// A cache area of that size (formatted again when it exists), the index,
// flush and journal state reset, and the structure of one table: k long
// (indexed), r real, s alpha 20, and t text when withText.
bool StartEngine(int32_t cacheBytes, bool withText);
// A new data file folder/Base.QZD for that structure: the table's directory
// entry, its one index (2 x halfMaxKeys keys a page) with its descriptor
// and page list placed; all of it goes out with the first flush. "" or what
// failed.
std::string CreateDataFile(const std::string& folder, uint8_t halfMaxKeys);
// Runs the work in a language process, as every command runs, with table
// contexts of its own; the caller's stack schedules until it is done.
void RunInProcess(std::function<void()> work);
// Sets the current record's fields of table 1 to the row (only those that
// differ from before, when given).
void SetRecordFields(const Row& row, const Row* before);
// Frees what the check or the benchmark opened (segments, cache area,
// structure).
void CloseDataFile();
// From the next StartEngine on, r is indexed too (index 2), and the check
// walks both indexes; false (one index) from the start.
void IndexTwoFields(bool two);

} // namespace crash
