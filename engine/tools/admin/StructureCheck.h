// The structure tools the database open calls: the structure check and
// repair tool and the format upgrade of an older structure.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include "platform/toolbox/Files.h"

#include <array>
#include <string>
#include <vector>

// The structure format this engine writes (the properties' byte 4).
constexpr uint8_t kCurrentStructureFormat = 12;

// At open, on the structure header ('PRQZ' 0): formats below 10 are
// refused; 13 and above are shown string list 400 item 12 and go on as
// they are; 10 and 11 are converted when the user accepts ("ConvertConfirm",
// string list 1012 item 2) and the structure is not compiled ("VART" 0;
// else item 14 and refused): with writing allowed the format becomes 12 and
// the stored data file path "STR " 13000 goes. Formats 10 to 12 then get
// "INQZ" 0 renewed as a copy of "INQZ" 1. True when the open may go on.
bool UpgradeStructureFormat(Handle header, uint8_t allowWriting);

// --- The check log ---
// The log of the structure check and of the conversion of older databases:
// a text file in the structure's folder named by string list 8006 item 1
// (made when missing, creator "ttxt", type "TEXT"), opened for appending
// with two empty lines, the heading (item 2, the structure's name, ", ",
// the long date and the time) and an empty line. Lines are written in the
// Windows character set, cut to 253 characters, each with CR LF.
OSErr OpenCheckLogFile();
void CloseCheckLogFile();
bool CheckLogFileOpen();
// One line more: counted, kept in the conversion's memory log while fewer
// than 256 were kept (the 256th becomes "..."), and written to the file
// when it is open.
void WriteCheckLogLine(const uint8_t* text);
// The memory log's lines (tests and the conversion's report).
const std::vector<std::string>& CheckLogLines();
void ResetCheckLog();

// --- Step 1: the password resources ---
// Whether an unscrambled password resource image walks whole (the mark and
// 112-byte users, or older counts and 96-byte users; counts not below 0;
// each group's count equal to its record's; the walk ending at the end).
// The first user record (the designer, as 112 bytes) is copied out when
// asked and present.
bool CheckPasswordImage(const uint8_t* bytes, int32_t size, uint8_t* designer);
// What a repair writes in place of damaged password resources (both
// unscrambled): one user with the kept designer's name and stored password
// (copied as they are), an empty start-up method whose other 15 bytes are
// random, both rectangles -1 and counters 0; and the empty second tables.
std::vector<uint8_t> RebuiltDesignerResource(const uint8_t* designer);
std::vector<uint8_t> EmptyUsersResource();

// --- The structure check and repair tool ---

struct GrowableBuffer;

// A type the run is limited to, with its sub-type ("CCQZ" of "FIQZ",
// "FOQZ", "TFQZ" or "TPQZ" selects that group).
struct StructureCheckType {
    FourCharCode type;
    FourCharCode subType;
};
struct StructureCheckRequest {
    // Start the run without waiting for the user.
    uint8_t autoStart = 0;
    // Set: orphan method code is never made into project methods.
    uint8_t keepOrphans = 0;
    int32_t operation = 1; // 1 check, 2 repair
    std::vector<StructureCheckType> types; // empty: every type
    GrowableBuffer* report = nullptr;      // receives the status lines
    uint8_t verbose = 0;
    // The repair's new file; an empty name asks with the save dialog.
    FSSpec newFile{};
    // Step 9 selected by the user (when steps 4, 5 and 8 all run).
    uint8_t recoverOrphans = 0;
};
// The database open's request: a check, or a repair when Shift is held.
StructureCheckRequest OpenStructureCheckRequest();
// Runs the tool over the open structure: 0, -1 (the structure is not
// sound), -128 (stopped) or an error.
int16_t CheckStructureResources(const StructureCheckRequest& request);

// One entry of the run's resource catalogue: 76 bytes.
struct StructureCatalogueEntry {
    FourCharCode type;
    int16_t id;
    int16_t visited;
    int16_t state; // 1 loaded, 2 cannot be loaded
    int16_t bad;
    uint8_t name[64];
};
static_assert(sizeof(StructureCatalogueEntry) == 76);

// What the last run did (the dialog's lists, the tests).
struct StructureCheckOutcome {
    int16_t result = 0;    // as CheckStructureResources answers
    int32_t internal = 0;  // the run's own result code
    bool sound = true;
    bool passwordsRebuilt = false;
    std::array<int32_t, 12> modes{};
    std::array<bool, 12> ran{};
    std::array<std::array<int16_t, 4>, 12> stats{};
    std::vector<StructureCatalogueEntry> catalogue;
    std::string log;    // the run's log, lines ending in CR
    std::string errors; // what "vErrors" shows
    std::string stats_text;
    std::string status1, status2;
    FSSpec newFile{};
};
const StructureCheckOutcome& LastStructureCheck();
// The progress call's stop (tests and the dialog's stop button): asked at
// each progress call with the running step; non-zero stops the run with
// -128.
using StructureCheckStopProc = int16_t (*)(int32_t step, int32_t done, int32_t total);
void SetStructureCheckStopProc(StructureCheckStopProc proc);
