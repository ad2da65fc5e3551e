// The check log: the structure tool's and the conversion's text file, and
// the conversion's memory copy of its first lines.
#include "engine/tools/admin/StructureCheck.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/CharacterSets.h"
#include "engine/services/text/DateTimeText.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Files.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kLogStrings = 8006;
// Longer texts are cut to this many bytes before conversion; the rest of the line does not reach
// the file.
constexpr int32_t kLongestLine = 253;
constexpr size_t kKeptLines = 256;

struct CheckLogState {
    // While this is 0, WriteRaw drops its text, so lines can be logged with no file open.
    int16_t file = 0; // 0: not open
    int32_t lines = 0;
    std::vector<std::string> kept;
};
CheckLogState gLog;

void WriteRaw(const uint8_t* text, int32_t length) {
    if (!gLog.file) return;
    // Room for three output bytes per input byte plus CR LF: 253 * 3 + 2 = 761 bytes.
    uint8_t out[kLongestLine * 3 + 2];
    int32_t n = ConvertMacToWindows(text, out, std::min<int32_t>(length, kLongestLine), kLongestLine);
    out[n++] = 13;
    out[n++] = 10;
    int32_t count = n;
    TbxFSWrite(gLog.file, &count, out);
}

void WriteText(const std::string& text) {
    WriteRaw(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

} // namespace

OSErr OpenCheckLogFile() {
    // A second call keeps the open file and writes no second heading.
    if (gLog.file) return noErr;
    uint8_t name[256] = {0};
    GetIndexedString(name, kLogStrings, 1);
    if (name[0] == 0) return paramErr;
    FSSpec log{};
    const OSErr made = TbxFSMakeFSSpec(gDatabase.structure.vRefNum, gDatabase.structure.parID, name, &log);
    // A file not found is the normal first run: the specification is then used to create the file,
    // while other errors end the call.
    if (made == fnfErr) TbxFSpCreate(&log, MakeFourCharCode("ttxt"), MakeFourCharCode("TEXT"), 0);
    else if (made != noErr) return made;
    int16_t ref = 0;
    OSErr error = TbxFSpOpenDF(&log, fsRdWrPerm, &ref);
    if (error != noErr) return error;
    int32_t end = 0;
    TbxGetEOF(ref, &end);
    // Starts at the end, so earlier sessions' text is kept and this one is appended.
    TbxSetFPos(ref, fsFromStart, end);
    // Set before the heading is written, because WriteRaw does nothing while the field is 0.
    gLog.file = ref;
    WriteText("");
    WriteText("");
    uint8_t heading[256] = {0}, date[256] = {0}, time[256] = {0};
    GetIndexedString(heading, kLogStrings, 2);
    uint32_t now = 0;
    TbxGetDateTime(&now);
    TbxIUDatePString(now, longDate, date, 0);
    // The remainder is the seconds since midnight: 90000 gives 3600, one hour into the day.
    SecondsToTimeText(int32_t(now % 86400), time, 1);
    WriteText(Text(heading) + Text(gDatabase.structureName) + ", " + Text(date) + " " + Text(time));
    WriteText("");
    return noErr;
}

void CloseCheckLogFile() {
    if (gLog.file) TbxFSClose(gLog.file);
    gLog.file = 0;
}

bool CheckLogFileOpen() { return gLog.file != 0; }

void WriteCheckLogLine(const uint8_t* text) {
    ++gLog.lines;
    // The 256th kept line is "...", so at most 255 real lines are held; with 255 stored, 255 + 1
    // equals kKeptLines. Later lines still raise the count and go to the file.
    if (gLog.kept.size() < kKeptLines) gLog.kept.push_back(gLog.kept.size() + 1 == kKeptLines ? "..." : Text(text));
    WriteRaw(text + 1, text[0]);
}

// This refers to the live list: later log lines extend it and ResetCheckLog empties it, so copy it
// to keep a result.
const std::vector<std::string>& CheckLogLines() { return gLog.kept; }

void ResetCheckLog() {
    // Closing comes first, since the assignment below clears the file reference needed for it.
    CloseCheckLogFile();
    gLog = CheckLogState{};
}
