// The database parameter command: per-table settings in the running
// process's table contexts, per-process words, engine globals and the small
// structure resources that carry some settings across sessions.
#include "engine/db/DatabaseParameters.h"

#include "engine/db/Cache.h"
#include "engine/db/Indexes.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/web/WebServer.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {
// Answers and changes numbered settings through one entry point, DatabaseParameterCommand. The
// selector decides where a setting lives: a table context, the current process record, an engine
// global, the web settings or a small resource. With set at 0 a call is a plain query; with it
// nonzero most cases fetch the old value first, then store the new one and return the old.
// Scheduler settings travel as one packed long, which one helper builds and another takes apart.
constexpr FourCharCode kWprs = MakeFourCharCode("wprs");
constexpr FourCharCode kTim = MakeFourCharCode("tim!");
constexpr FourCharCode kWebl = MakeFourCharCode("webl");
constexpr FourCharCode kCset = MakeFourCharCode("cset");
constexpr int32_t kPropertiesWebPort = 68;

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }

// The scheduler settings of a kind packed in one long: b' << 16 | c' << 8 | a'.
int32_t PackedSchedulerSettings(int16_t kind) {
    int16_t a = 0, b = 0, c = 0;
    ReadSchedulerSettings(kind, &a, &b, &c);
    // a sits in the low bits of its word, while b and c sit in the high byte of theirs. With a =
    // 3, b = 0x0500 and c = 0x0A00 the result is 0x050A03.
    int32_t a1 = std::min<int32_t>(a & 0x7F, 20);
    int32_t c1 = std::min<int32_t>((c >> 8) & 0x7F, 100);
    // b is also held to c1, so the packed middle byte is at least as large as the upper one
    // whatever was stored.
    int32_t b1 = std::min<int32_t>(std::min<int32_t>((b >> 8) & 0x7F, 100), c1);
    return b1 << 16 | c1 << 8 | a1;
}

void SetSchedulerSettings(int16_t kind, int32_t value) {
    int16_t a = 0, b = 0, c = 0;
    // The values -3, -2 and -1 are not packed settings: they ask for the defaults of kinds 0, 1
    // and 2. The defaults asked for need not belong to the kind being set, so -3 with kind 2
    // stores the defaults of kind 0 there.
    if (value >= -3 && value <= -1) {
        GetDefaultSchedulerSettings(int16_t(value + 3), &a, &b, &c);
    } else {
        a = int16_t(std::min(value & 0x7F, 20));
        // The cap of 100 keeps the shifted value at 25600 or less, which fits a signed 16-bit
        // word.
        c = int16_t(std::min((value >> 8) & 0x7F, 100) << 8);
        b = int16_t(std::min((value >> 16) & 0x7F, 100) << 8);
        if (b > c) b = gScheduler.maxTime;
    }
    SaveSchedulerSettings(kind, a, b, c);
    // Each kind is saved, but the running scheduler takes the new words only when the kind is the
    // one it currently uses.
    if (kind == GetSchedulerResourceId()) {
        gScheduler.ticksBetween = a;
        gScheduler.minTime = b;
        gScheduler.maxTime = c;
    }
}

// Returns the value from before the change, or 0 when the table has no context. Selector 5 arrives
// at the default branch and works on thirdSetting; selector 4 is handled by the caller and does
// not get here.
int32_t TableSetting(TableContext* context, int32_t selector, uint8_t set, int32_t value) {
    if (!context) return 0;
    switch (selector) {
    case 1: {
        int32_t previous = context->indexUseThreshold;
        if (set) context->indexUseThreshold = Clamp(value, 0, 100000);
        return previous;
    }
    case 2: {
        int32_t previous = context->fastAccess;
        if (set) context->fastAccess = value != 0;
        return previous;
    }
    case 3: {
        int32_t previous = context->secondSetting;
        if (set) context->secondSetting = Clamp(value, 0, 100000);
        return previous;
    }
    default: {
        int32_t previous = context->thirdSetting;
        if (set) context->thirdSetting = Clamp(value, 0, 100000);
        return previous;
    }
    }
}
} // namespace

int32_t DatabaseParameterCommand(int16_t table, int32_t selector, uint8_t set, int32_t value, uint8_t* unknown) {
    if (unknown) *unknown = 0;
    WebServerSettings& web = GetWebServerSettings();
    ProcessRecord* process = CurrentProcessRecord();
    switch (selector) {
    case 1:
    case 2:
    case 3:
    case 5: return TableSetting(GetTableContext(table), selector, set, value);
    case 4: {
        int32_t previous = CompactIdlePagesSetting;
        if (set) CompactIdlePagesSetting = value != 0;
        return previous;
    }
    case 6:
    case 7: {
        // The selector doubles as the resource id, so renumbering these cases would move the
        // stored settings.
        int16_t id = int16_t(5 - selector); // -1 for 6, -2 for 7
        int32_t& global = selector == 6 ? web.processLimit : web.secondLimit;
        int32_t previous = ReadLongResource(kWprs, id, selector == 6 ? 0 : 10);
        if (set) {
            // The clamped value goes to both the global and the resource, so the two agree after a
            // set. The value returned comes from the resource, not from the global.
            global = Clamp(value, 0, 32767);
            WriteLongResource(kWprs, id, global);
        }
        return previous;
    }
    case 8: {
        if (!process) return 0;
        int32_t previous = process->webMode;
        // A mode outside 0 to 3 is not refused but replaced by 2.
        if (set) process->webMode = value < 0 || value > 3 ? 2 : value;
        return previous;
    }
    case 9: return gCache.areaSize;
    case 10:
    case 11:
    case 12: {
        int16_t kind = int16_t(selector - 10);
        int32_t previous = PackedSchedulerSettings(kind);
        if (set) SetSchedulerSettings(kind, value);
        return previous;
    }
    case 13:
    case 14: {
        // A negative value applies to the current process alone and is kept as a positive number:
        // -30 stores 30. This path returns 0 rather than the old value and leaves the resource
        // untouched.
        if (set && value < 0) {
            if (process) process->networkTimeout = -value;
            return 0;
        }
        int32_t previous = ReadLongResource(kTim, 0, 2);
        if (set) WriteLongResource(kTim, 0, value);
        return previous;
    }
    case 15: {
        Handle p = gStructure.properties;
        // The port takes two bytes at offset 68, so the handle must hold at least 70 bytes before
        // it is read or written.
        if (!p || TbxGetHandleSize(p) < kPropertiesWebPort + 2) return 0;
        int16_t port = 0;
        std::memcpy(&port, TbxDeref(p) + kPropertiesWebPort, 2);
        if (set) {
            int16_t stored = int16_t(value == 0 ? 80 : value);
            std::memcpy(TbxDeref(p) + kPropertiesWebPort, &stored, 2);
        }
        return port;
    }
    case 16: {
        const uint8_t* b = web.settings;
        int32_t previous = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        if (set) {
            // The low byte goes first, matching the read above on any processor: 0x01020304 is
            // stored as 04 03 02 01.
            for (int i = 0; i < 4; ++i) web.settings[i] = uint8_t(uint32_t(value) >> (8 * i));
            WriteResourceData(kWebl, -1, web.settings, 4, 0);
        }
        return previous;
    }
    case 17: {
        int32_t previous = web.characterSet;
        // Only the resource is written here; the field in web, which supplies the returned value,
        // is not assigned.
        if (set) WriteLongResource(kCset, -1, value);
        return previous;
    }
    case 18: {
        int32_t previous = web.timeoutSetting;
        if (set) WriteLongResource(kWprs, -3, Clamp(value, 10, 32000));
        return previous;
    }
    default:
        // The flag lets a caller tell an unknown selector from a setting whose value is 0.
        if (unknown) *unknown = 1;
        return 0;
    }
}
