/*
 * Sets up the state the engine's modules share and takes it down again. InitEngineGlobals is the
 * start-up sequence: it opens the resource file, then fills gShell and globals of other modules,
 * with later steps reading what earlier ones left there. The font, constant, cache and preference
 * functions can also be called on their own, and they keep their results in gShell or in
 * file-local variables. Loaded constants go both into gShell.constants and into the language's
 * interprocess table. ResetShellGlobals undoes the gShell part: constants first, then the handles,
 * then the record itself.
 */
#include "engine/forms/looks/Looks.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/ClipboardConversion.h"
#include "engine/services/WindowKinds.h"
#include "engine/services/EventLog.h"
#include "engine/services/EngineMenus.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Environment.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/services/Printing.h"
#include "platform/toolbox/Printing.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/EventMethod.h"
#include "engine/services/EngineResources.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/lang/Commands.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "platform/win32/Input.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
#include "engine/services/EngineQuit.h"
#include "engine/db/Cache.h"
#include "engine/db/TableTitles.h"
#include "engine/db/WriteBack.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/Scheduler.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/core/Values.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Traps.h"
#include "platform/win32/Files.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

ShellGlobals gShell;

// Can be called more than once: every handle ends as zero, and a zero or stale handle is not
// disposed. The zero also matters to InitEngineGlobals, which makes the three gShell handles only
// when they are zero.
void ReleaseEngineGlobals() {
    for (Handle* h : {&gShell.resourceState, &gShell.menuSlotTable, &gShell.clearedHandle, &GlobalPrintRecord()}) {
        if (*h && TbxIsValidHandle(*h)) TbxDisposeHandle(*h);
        *h = 0;
    }
    // Made on the framework's heap, which is gone after the run.
    DestroyDebuggerObject();
    // The last database's users and groups go with the program.
    ClearUserGroupTables();
}

// The constants go first because their values can own handles. Assigning a fresh ShellGlobals
// drops the list without disposing those values.
void ResetShellGlobals() {
    FreeNamedConstants();
    ReleaseEngineGlobals();
    gShell = ShellGlobals{};
}

int32_t ReadEngineIniInt(const char* key, int32_t defaultValue) {
    return int32_t(win32::GetPrivateProfileIntA("QZ", key, defaultValue, "QZ.INI"));
}

// --- Plug-in folder names ---

uint8_t WindowsPluginFolderName[64] = {0};
uint8_t OtherPluginFolderName[64] = {0};

namespace {

// Writes a length-prefixed name to out, which needs room for 34 bytes: the length byte and at most
// 33 characters. An empty string in the list is replaced by the fallback.
void TakeFolderName(int16_t item, const char* fallback, uint8_t* out) {
    uint8_t text[256];
    GetIndexedString(text, 10135, item);
    if (!text[0]) {
        text[0] = uint8_t(std::strlen(fallback));
        std::memcpy(text + 1, fallback, text[0]);
    }
    if (text[0] > 33) text[0] = 33;
    std::memcpy(out, text, size_t(text[0]) + 1);
}

} // namespace

void LoadPluginFolderNames() {
    TakeFolderName(1, "MacQZX", OtherPluginFolderName);
    TakeFolderName(2, "WinQZX", WindowsPluginFolderName);
}

// Returns a reference so that LoadWildcardCharacter can assign through it. Before that runs,
// callers get '@'.
uint8_t& WildcardChar() {
    static uint8_t wildcard = '@';
    return wildcard;
}

// Takes the first character of the string only. An empty string sets '@' again, so a character
// loaded earlier does not survive.
void LoadWildcardCharacter() {
    uint8_t text[256];
    GetIndexedString(text, 106, 3);
    WildcardChar() = text[0] ? text[1] : uint8_t('@');
}

// --- Font settings ---

void NormalizeFontSettings(int16_t flag) {
    // The order of these tests counts: a list font of 3 first becomes 1, and in double-byte mode
    // that 1 then becomes 0.
    FontSettings& f = gShell.fonts;
    if (f.otherFont == 4) f.otherFont = 1;
    if (f.listFont == 3) f.listFont = 1;
    // The platform reports an NT-family system, where a double-byte script
    // has no list font 1.
    if (gUtil.DoubleByteMode && f.listFont == 1) f.listFont = 0;
    // A flag of 1 says the sizes are final. Any other value scales them by 4/3 in whole numbers,
    // so 9 becomes 12 and 10 becomes 13. Running this twice on the same settings with such a flag
    // would enlarge them twice.
    if (flag != 1) {
        f.listSize = int16_t(f.listSize * 4 / 3);
        f.listSecondSize = int16_t(f.listSecondSize * 4 / 3);
        f.otherSize = int16_t(f.otherSize * 4 / 3);
    }
}

namespace {
constexpr FourCharCode kFontResource = 0x78666F6E; // 'xfon'
// Fifteen 16-bit words, of which the first six are used: five settings and the flag for
// NormalizeFontSettings. The rest are written as zero.
constexpr int kFontResourceSize = 30;
} // namespace

// When the resource cannot be read, the settings in force and their line heights stay as they are.
// Otherwise the heights are measured last, because they depend on the sizes after normalizing.
void LoadFontSettings() {
    int16_t words[kFontResourceSize / 2] = {0};
    if (ReadResourceData(kFontResource, 0, words, kFontResourceSize, 1) != 0) return;
    gShell.fonts = FontSettings{words[0], words[1], words[2], words[3], words[4]};
    NormalizeFontSettings(words[5]);
    MeasureDefaultFonts();
}

OSErr StoreFontSettings() {
    int16_t words[kFontResourceSize / 2] = {0};
    const FontSettings& f = gShell.fonts;
    words[0] = f.listFont;
    words[1] = f.listSize;
    words[2] = f.listSecondSize;
    words[3] = f.otherFont;
    words[4] = f.otherSize;
    // Marks the sizes as already scaled. Without it a stored size of 12 would come back from
    // LoadFontSettings as 16, and grow again with each store and load.
    words[5] = 1;
    Handle h = GetResourceCurrentFile(kFontResource, 0);
    if (h) {
        // A longer resource keeps its length and the bytes after the first 30; only a shorter one
        // is resized.
        if (TbxGetHandleSize(h) < kFontResourceSize) TbxSetHandleSize(h, kFontResourceSize);
        if (TbxMemError() != noErr) return TbxMemError();
        std::memcpy(TbxDeref(h), words, kFontResourceSize);
        MarkResourceChanged(h);
        return ResourceManagerError();
    }
    h = TbxNewHandleClear(kFontResourceSize);
    if (!h) return memFullErr;
    std::memcpy(TbxDeref(h), words, kFontResourceSize);
    // From here the handle belongs to the resource file, so it must not be disposed here.
    AddResource(h, kFontResource, 0);
    return ResourceManagerError();
}

EngineFontSettingsRecord* EngineFontSettings() { return &gShell.fontRecord; }

void TakeInternationalFontSettings() {
    // The record's order: list font, second size, list size, other font,
    // other size.
    const std::vector<int16_t>& v = InternationalValues();
    // The indexes used here and for the font record run from 0 to 8, so InternationalValues must
    // hold at least nine values.
    gShell.fonts = {v[0], v[2], v[1], v[3], v[4]};
    // 1024 is simply not 1, so the sizes are scaled by 4/3. The font record below is filled from
    // the raw values and keeps the unscaled size.
    NormalizeFontSettings(1024);
    gShell.fontRecord = {v[0], v[2], v[5], v[6], v[7], v[8]};
}

// Reads the sizes in gShell.fonts, so it has to run again after they change; otherwise the line
// heights belong to the old sizes.
void MeasureDefaultFonts() {
    // The software screen's faces measure to a fixed metric: the line height
    // of a size is its ascent (size), descent (size / 4) and leading (1).
    auto height = [](int16_t size) { return int16_t(size + size / 4 + 1); };
    // With whole-number division, size 12 gives 12 + 3 + 1 = 16 and size 9 gives 9 + 2 + 1 = 12.
    gShell.otherLineHeight = height(gShell.fonts.otherSize);
    gShell.listLineHeight = height(gShell.fonts.listSize);
    gShell.thirdLineHeight = height(gShell.fonts.listSecondSize);
}

// --- Named constants ---

bool ParseConstantItem(const uint8_t* item, NamedConstant* constant) {
    // An item reads name:value:type and is split at its first two colons, so neither name nor
    // value can contain one. "Max:10:i" gives the name Max, the value 10 and the type i. Without
    // any colon the result is false and the constant is left untouched.
    const char* text = reinterpret_cast<const char*>(item + 1);
    int length = item[0];
    const char* colon = static_cast<const char*>(std::memchr(text, ':', size_t(length)));
    if (!colon) return false;
    int nameLength = int(colon - text);
    if (nameLength > 80) nameLength = 80;
    // Clears the resource id and item number too; the caller fills them in after parsing.
    std::memset(constant, 0, sizeof *constant);
    constant->name[0] = uint8_t(nameLength);
    std::memcpy(constant->name + 1, text, size_t(nameLength));
    const char* rest = colon + 1;
    int restLength = int(text + length - rest);
    const char* second = static_cast<const char*>(std::memchr(rest, ':', size_t(restLength)));
    int valueLength = second ? int(second - rest) : restLength;
    // The type stays long when the second colon is missing or is the last character, as in
    // "Max:10:". Only the first letter after that colon counts, in either case.
    char type = 'l';
    if (second && second + 1 < text + length) type = char(std::tolower(static_cast<unsigned char>(second[1])));
    std::string value(rest, size_t(valueLength));
    TypedValue& v = constant->value;
    switch (type) {
    case 'r': {
        // Either separator is read as the decimal separator in force.
        for (char& c : value)
            if (c == ',' || c == '.') c = '.';
        double real = std::strtod(value.c_str(), nullptr);
        v.type = kRealValue;
        std::memcpy(v.payload, &real, 8);
        break;
    }
    // The payload holds a 16-bit width of 80, a length byte and then the characters from offset 3.
    // Longer values are cut to 80.
    case 's': {
        size_t n = value.size() > 80 ? 80 : value.size();
        v.type = kStringValue;
        int16_t width = 80;
        std::memcpy(v.payload, &width, 2);
        v.payload[2] = uint8_t(n);
        std::memcpy(v.payload + 3, value.data(), n);
        break;
    }
    case 't': {
        v.type = kTextValue;
        // The limit keeps the length within 16 bits. Items read by LoadConstantLists are at most
        // 255 bytes long and do not reach it.
        int16_t n = int16_t(value.size() > 32000 ? 32000 : value.size());
        std::memcpy(v.payload, &n, 2);
        Handle h = 0;
        // An empty text has the length 0 and a zero handle. When the allocation fails, the length
        // goes back to 0 and is stored again, so that length and handle agree.
        if (n) {
            h = TbxNewHandle(n);
            if (h) std::memcpy(TbxDeref(h), value.data(), size_t(n));
            else n = 0;
            std::memcpy(v.payload, &n, 2);
        }
        std::memcpy(v.payload + 2, &h, 4);
        break;
    }
    default: {
        // "i", "l" and no type: a long; an unknown letter defines the long 0.
        int32_t number = (type == 'i' || type == 'l') ? int32_t(std::strtol(value.c_str(), nullptr, 10)) : 0;
        v.type = kLongValue;
        std::memcpy(v.payload, &number, 4);
        break;
    }
    }
    return true;
}

namespace {
constexpr FourCharCode kConstantListType = 0x515A4B23; // 'QZK#'

// The constant as the language sees it: an interprocess value, its list's
// resource id in the record's 32-bit word and its item number in the flags.
void DefineInterprocessConstant(const NamedConstant& constant) {
    // The variable is stored from a duplicate, because DefineConstant keeps the original in
    // gShell.constants and disposes it later. A text value would otherwise have one handle in two
    // places.
    TypedValue copy{};
    DuplicateValue(&constant.value, &copy);
    uint8_t name[32];
    // The buffer holds a length byte and 31 characters. Parsed names can have up to 80, so two
    // constants that agree in their first 31 characters end up under the same variable name.
    name[0] = uint8_t(std::min<int>(constant.name[0], 31));
    std::memcpy(name + 1, constant.name + 1, name[0]);
    StoreInterprocessVariable(name, &copy);
    // FindVariableIndex is given no table, so the interprocess table is made the active one for
    // the lookup. It is read only after the store above, which may have changed table or count,
    // and the former table is back before the test for a missing record can return.
    Handle savedTable = gVariables.activeTable;
    int16_t savedCount = gVariables.activeCount;
    gVariables.activeTable = gVariables.interprocessTable;
    gVariables.activeCount = gVariables.interprocessCount;
    Handle record = VariableRecordAt(gVariables.activeTable, gVariables.activeCount, FindVariableIndex(name));
    gVariables.activeTable = savedTable;
    gVariables.activeCount = savedCount;
    if (!record) return;
    int32_t group = constant.resourceId;
    uint16_t index = uint16_t(constant.item);
    std::memcpy(TbxDeref(record) + kVariableChangeMask, &group, 4);
    std::memcpy(TbxDeref(record) + kVariableFlags, &index, 2);
}

// Takes over the constant's value: the list entry is a plain copy of the record, so the caller
// must not dispose the value afterwards. A later definition of the same name, compared byte for
// byte, replaces the earlier one in its place.
void DefineConstant(NamedConstant& constant) {
    DefineInterprocessConstant(constant);
    for (NamedConstant& old : gShell.constants)
        if (old.name[0] == constant.name[0] && std::memcmp(old.name + 1, constant.name + 1, old.name[0]) == 0) {
            // The old value goes before it is overwritten, since the assignment would lose the
            // handle of a text.
            DisposeValue(&old.value);
            old = constant;
            return;
        }
    gShell.constants.push_back(constant);
}
} // namespace

void LoadConstantLists() {
    // From the structure's resource file down the chain, when one is set.
    int16_t saved = TbxCurResFile();
    if (gScheduler.structureResourceFile) TbxUseResFile(gScheduler.structureResourceFile);
    std::vector<int16_t> seen;
    int16_t count = TbxCountResources(kConstantListType);
    for (int16_t index = 1; index <= count; ++index) {
        Handle list = TbxGetIndResource(kConstantListType, index);
        if (!list) continue;
        int16_t id = 0;
        ResType type = 0;
        TbxGetResInfo(list, &id, &type, nullptr);
        // For ids below 15000 only the first list met with an id is used; a later one with the
        // same id is marked purgeable and skipped. Lists from 15000 up are not compared, so
        // several with one id are all read.
        if (id < 15000) {
            bool met = false;
            for (int16_t s : seen) met |= s == id;
            if (met) {
                TbxHPurge(list);
                continue;
            }
            seen.push_back(id);
        }
        // Ensures that the data is in memory before its size and address are taken.
        TbxLoadResource(list);
        int32_t size = TbxGetHandleSize(list);
        const uint8_t* data = static_cast<const uint8_t*>(TbxDeref(list));
        if (size < 2) continue;
        int16_t items;
        std::memcpy(&items, data, 2);
        int32_t at = 2;
        // The loop ends at the stored count or at the end of the data, whichever comes first. An
        // item that does not parse still uses up its number, so constant.item is the position in
        // the list and not a count of valid constants.
        for (int16_t item = 1; item <= items && at < size; ++item) {
            uint8_t text[256];
            uint8_t length = data[at];
            // An item whose length runs past the resource ends this list; the constants before it
            // stay defined.
            if (at + 1 + length > size) break;
            text[0] = length;
            std::memcpy(text + 1, data + at + 1, length);
            at += 1 + length;
            NamedConstant constant;
            if (!ParseConstantItem(text, &constant)) continue;
            constant.resourceId = id;
            constant.item = item;
            // The language reads constants from its interprocess table.
            StoreNamedConstant(constant.name, &constant.value, id, item);
            // Comes last because it hands the value over to gShell.constants.
            DefineConstant(constant);
        }
    }
    TbxUseResFile(saved);
}

// Compares the whole name exactly, upper and lower case included. The result points into
// gShell.constants, so it is good only until a constant is added or the list is freed. Names
// longer than 80 bytes find nothing, as stored names are cut to that length.
const NamedConstant* FindNamedConstant(const uint8_t* name) {
    for (const NamedConstant& c : gShell.constants)
        if (c.name[0] == name[0] && std::memcmp(c.name + 1, name + 1, name[0]) == 0) return &c;
    return nullptr;
}

void FreeNamedConstants() {
    for (NamedConstant& c : gShell.constants) DisposeValue(&c.value);
    gShell.constants.clear();
}

// --- The cache area ---

int32_t CacheAreaRequestSize(int32_t configured) {
    // The result is at least 65536 and is rounded down to a multiple of 2048: 100000 gives 98304.
    // The minimum is itself such a multiple, so rounding cannot go below it.
    if (configured < 65536) configured = 65536;
    return configured & ~2047;
}

namespace {

// Handed to InitCacheAreaInMemory as the area's release routine. The size argument is ignored,
// because freeing needs the page-rounded size and the locked amount kept in gShell.cacheMemory.
void ReleaseLockedArea(void* memory, int32_t) {
    CacheAreaMemory& m = gShell.cacheMemory;
    if (memory == m.block) FreeLockedMemory(m.block, m.size, m.lockedSize);
    m = CacheAreaMemory{};
}

void ReleaseGlobalArea(void* memory, int32_t) {
    CacheAreaMemory& m = gShell.cacheMemory;
    // Comparing the address with the block's handle works because GPTR asks for fixed memory,
    // where the two are the same value.
    if (memory == m.block) {
        win32::GlobalUnlock(m.block);
        win32::GlobalFree(m.block);
    }
    m = CacheAreaMemory{};
}

// Page-aligned memory held in physical memory, on systems that lock pages;
// when locking is refused the block still serves, unlocked.
bool MakeLockedArea(int32_t size) {
    // The system's kind is worked out by its first query.
    IsWindows9x();
    if (!IsWindowsNT()) return false;
    int32_t locked = 0;
    void* block = AllocateLockedMemory(size, &locked);
    if (!block) return false;
    int32_t page = int32_t(GetPageSize());
    // Recorded before the area is set up, since ReleaseLockedArea frees only the block it finds
    // here. The size is rounded up to whole pages: with 4096-byte pages, 67584 becomes 69632. The
    // cache itself is given the unrounded size.
    gShell.cacheMemory = CacheAreaMemory{block, (size + page - 1) / page * page, locked, false};
    if (InitCacheAreaInMemory(block, size, ReleaseLockedArea)) return true;
    ReleaseLockedArea(block, size);
    return false;
}

// The fallback for MakeLockedArea. It too records the block first, so that a failed set-up can be
// undone by its own release routine.
bool MakeGlobalArea(int32_t size) {
    win32::HGLOBAL block = win32::GlobalAlloc(win32::GPTR, size_t(size));
    if (!block) return false;
    void* memory = win32::GlobalLock(block);
    gShell.cacheMemory = CacheAreaMemory{block, size, 0, true};
    if (InitCacheAreaInMemory(memory, size, ReleaseGlobalArea)) return true;
    ReleaseGlobalArea(block, size);
    return false;
}

} // namespace

// Any earlier area is freed first, so its contents are gone even if no new one can be made. In
// that case the result is memFullErr, which is also left in LastToolboxError.
OSErr AllocateCacheArea() {
    FreeCacheArea();
    int32_t size = CacheAreaRequestSize(CacheAreaSetting());
    bool made = MakeLockedArea(size);
    // Only this fallback tries smaller sizes, in steps of 32768 and not below 65536: a request of
    // 98304 is followed by one of 65536 and then given up. The size that succeeds is the one the
    // reserve below is worked out from.
    if (!made) {
        // The request must not make the shortage callback free what the
        // cache itself is about to hold.
        uint8_t gate = gUtil.ReserveReleaseAllowed;
        gUtil.ReserveReleaseAllowed = 0;
        while (size >= 65536 && !(made = MakeGlobalArea(size))) size -= 32768;
        gUtil.ReserveReleaseAllowed = gate;
    }
    if (!made) {
        gUtil.LastToolboxError = memFullErr;
        return memFullErr;
    }
    // The reserve the write-back keeps: a quarter of a small area; larger
    // areas keep ln(MB) megabytes, never below 512 KB.
    int32_t reserve = size / 4;
    // The logarithm makes the reserve grow far more slowly than the area: 1 MB keeps 256 KB, 8 MB
    // about 2.08 MB and 64 MB about 4.16 MB.
    if (size > 2 * 1024 * 1024) {
        double megabytes = double(size) / (1024.0 * 1024.0);
        reserve = int32_t(std::log(megabytes) * 1024.0 * 1024.0);
        if (reserve < 512 * 1024) reserve = 512 * 1024;
    }
    gCache.minimumReclaim = reserve;
    // Measured after the area is allocated, so it reflects the memory left over, held between 64
    // KB and 512 KB.
    int32_t total = TbxFreeMem();
    if (total < 65536) total = 65536;
    if (total > 512 * 1024) total = 512 * 1024;
    gWriteBack.minimumShortage = total;
    return noErr;
}

// --- Start-up ---

void FillMaskTables(uint32_t* lowMasks, uint32_t* highMasks) {
    // With bits counted from the top, lowMasks[n] covers bit n to the end and highMasks[n] the
    // start to bit n. Joined by AND they select a run: lowMasks[4] is 0x0FFFFFFF, highMasks[7] is
    // 0xFF000000, and together they give 0x0F000000. Both arrays need 32 entries.
    for (int n = 0; n < 32; ++n) {
        // Entry 0 here and entry 31 below are written out because they would need a shift by 32,
        // which is undefined for a 32-bit value.
        lowMasks[n] = n == 0 ? 0xFFFFFFFFu : (1u << (32 - n)) - 1;
        highMasks[n] = n == 31 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (n + 1));
    }
}

namespace {

void LoadSystemPatterns() {
    // Cleared first, so patterns that the resource lacks stay zero.
    std::memset(gShell.systemPatterns, 0, sizeof gShell.systemPatterns);
    Handle list = TbxGetResource(MakeFourCharCode("PAT#"), 0);
    int32_t size = list ? TbxGetHandleSize(list) : 0;
    if (size < 2) return;
    int16_t count;
    std::memcpy(&count, TbxDeref(list), 2);
    // Pattern i lies at offset 2 + 8 * i, after the count. The last condition stops at the end of
    // the data when the stored count promises more than there is.
    for (int i = 0; i < 36 && i < count && 2 + 8 * (i + 1) <= size; ++i)
        std::memcpy(gShell.systemPatterns[i], TbxDeref(list) + 2 + 8 * i, 8);
}

// Lets routines of different signatures share one array. Whoever calls through a slot has to cast
// back to the exact signature.
template <typename F> void* Slot(F* routine) { return reinterpret_cast<void*>(routine); }

} // namespace

CompiledCodeCallbackTable& CompiledCodeCallbacks() {
    static CompiledCodeCallbackTable table;
    return table;
}

void FillToolboxCallbackTable() {
    CompiledCodeCallbackTable& t = CompiledCodeCallbacks();
    // Starts from a fresh table, so a repeated fill keeps nothing of the one before.
    t = CompiledCodeCallbackTable{};
    t.first = 1;
    void** r = t.routines;
    r[kCallbackNewHandle] = Slot(&TbxNewHandle);
    r[kCallbackNewHandleClear] = Slot(&TbxNewHandleClear);
    r[kCallbackDisposeHandle] = Slot(&TbxDisposeHandle);
    r[kCallbackBlockMove] = Slot(&TbxBlockMove);
    r[kCallbackSetHandleSize] = Slot(&TbxSetHandleSize);
    r[kCallbackMemError] = Slot(&TbxMemError);
    r[kCallbackRecoverHandle] = Slot(&TbxRecoverHandle);
    r[kCallbackNewPtr] = Slot(&TbxNewPtr);
    r[kCallbackDisposePtr] = Slot(&TbxDisposePtr);
    r[kCallbackHLock] = Slot(&TbxLockHandle);
    r[kCallbackHUnlock] = Slot(&TbxUnlockHandle);
    r[kCallbackHGetState] = Slot(&TbxHGetState);
    r[kCallbackHSetState] = Slot(&TbxHSetState);
    r[kCallbackGetHandleSize] = Slot(&TbxGetHandleSize);
    r[kCallbackStackSpace] = Slot(&GetStackSpace);
    r[kCallbackSysBeep] = Slot(&TbxSysBeep);
    r[kCallbackDispatcher] = Slot(&ExecuteBuiltinCommand);
    r[kCallbackGetResource] = Slot(&GetResource);
    r[kCallbackReleaseResource] = Slot(&ReleaseResource);
    r[kCallbackCompilerMessage] = Slot(&ShowCompilerMessage);
    // A routine set in gShell takes precedence over the standard one. It is read at this moment
    // only, so changing it later needs another fill.
    r[kCallbackPluginByName] = Slot(gShell.pluginRoutineByName ? gShell.pluginRoutineByName : &CallPluginRoutineByName);
    r[kCallbackPluginByNumber] =
        Slot(gShell.pluginRoutineByNumber ? gShell.pluginRoutineByNumber : &CallPluginRoutineByNumber);
    // These slots hold the addresses of the variables, not their values, so later changes to the
    // tolerance, for example, are seen through the table.
    t.globals[kCallbackCurrentFrame] = &CurrentExecutionFrame;
    t.globals[kCallbackTolerance] = &ComparisonTolerance;
    t.globals[kCallbackTableContext] = &CommandTableContext;
}

void InitStandardColors() {
    // Components have 16 bits: these greys are the 8-bit levels 136 and 221 times 257.
    constexpr uint16_t kShadow = 34952, kFace = 56797;
    StandardColorSet& colors = gUtil.StandardColors;
    colors.White = RGBColor{65535, 65535, 65535};
    colors.ShadowGray = RGBColor{kShadow, kShadow, kShadow};
    colors.FaceGray = RGBColor{kFace, kFace, kFace};
    colors.LightColor = colors.White;
    colors.HighlightColor = colors.White;
    colors.DefaultTextColor = RGBColor{0, 0, 0};
    colors.AlternateTextColor = RGBColor{0, 0, 0};
}

void InitEngineGlobals() {
    // 1. The resource-state record, then the engine's own resource files.
    if (!gShell.resourceState) gShell.resourceState = TbxNewHandleClear(10);
    if (gShell.resourceState) {
        int16_t two = 2;
        std::memcpy(TbxDeref(gShell.resourceState), &two, 2);
    }
    // Comes ahead of the steps below that read resources, which are looked up in the open resource
    // files.
    OpenEngineResourceFile();
    // 2. The library's options, its drawing procedures and flags, the
    // control-tracking patch and the double-click time.
    TbxSetOption(1, 15, 0x8000);
    TbxSetOption(1, 54, 0);
    TbxSetOption(1, 44, 1);
    TbxSetStandardDrawingProcs(&DrawSystemColoredControlPart);
    TbxSetPrintDialogHookInstaller(&InstallPrintDialogHook);
    TbxSetStartupFlags(0x4000, 1);
    // Read directly because ReadEngineIniInt looks only in the "QZ" section. A missing entry
    // counts as 1, so the flag is left unset only by an explicit 0.
    if (win32::GetPrivateProfileIntA("All", "PrintEPS", 1, "QZ.INI")) TbxSetStartupFlags(16, 1);
    ReadClipboardSettings();
    InstallTrackControlPatch();
    InitStandardColors();
    WindowBorderWidth = int16_t(win32::GetSystemMetrics(win32::SM_CXFRAME));
    gShell.doubleClickTime = TbxGetDblTime();
    // 3. The character conversion table.
    LoadSubstitutionTable();
    LoadPluginFolderNames();
    // 5. The state globals.
    gShell.processDefault = 18000;
    gShell.creator = 0x515A3036; // 'QZ06'
    gShell.dataMarker = kEngineDataMarker;
    gShell.engineVersion = kEngineVersion;
    gShell.sharedTable.assign(2728, 0);
    QuittingFlag = 0;
    QuitLastStage = 0;
    BuildEngineMenuBars();
    InitWindowKinds();
    // Has to precede the font settings: NormalizeFontSettings looks at the double-byte mode to
    // choose the list font.
    InitDoubleByteMode();
    TakeInternationalFontSettings();
    // 9. The named flags, the clipboard's count, rounding, the tolerance and
    // the system patterns.
    CreateNamedFlagRegistry();
    RememberScrapCount();
    SetRoundingMode(0);
    ComparisonTolerance = kDefaultComparisonTolerance;
    LoadSystemPatterns();
    // 10. The print record, at the printer's defaults.
    Handle& print = GlobalPrintRecord();
    // A valid record from before is kept and only its contents are reset to the defaults.
    if (!print || !TbxIsValidHandle(print)) print = TbxNewHandleClear(120);
    if (print) {
        // The printer's defaults are taken with option 61 off.
        intptr_t kept = TbxSetOption(1, 61, 0);
        TbxPrintDefault(print);
        TbxSetOption(1, 61, kept);
    }
    TbxSetOption(1, 1002, 0);
    // 11. The hierarchical lists' triangles.
    gShell.rightTriangle[0] = {0, 5};
    gShell.rightTriangle[1] = {5, 0};
    gShell.rightTriangle[2] = {5, 10};
    gShell.downTriangle[0] = {0, 5};
    gShell.downTriangle[1] = {5, 0};
    gShell.downTriangle[2] = {10, 5};
    // Needs the font sizes taken in step 5.
    MeasureDefaultFonts();
    LoadInternationalTables();
    LoadTextTables();
    // 13. The communication defaults.
    std::memset(gShell.communicationDefaults, 0, sizeof gShell.communicationDefaults);
    // At most nine bytes are taken; a shorter or absent resource leaves the remaining defaults
    // zero.
    if (Handle defaults = TbxGetResource(MakeFourCharCode("COM#"), 8))
        std::memcpy(gShell.communicationDefaults, TbxDeref(defaults),
                    size_t(std::min<int32_t>(9, TbxGetHandleSize(defaults))));
    LoadWildcardCharacter();
    // 15. The masks, the empty window rectangle, the flush interval, what
    // plug-ins are handed, the limits, the reserve, the font patch and the
    // menu slot table.
    FillMaskTables(gShell.lowMasks, gShell.highMasks);
    gShell.emptyWindowRect = Rect{0, 0, 0, 0};
    gShell.flushIntervalStart = TbxTickCount();
    gShell.pluginCallback = &PluginCallback;
    // A NaN is unequal to everything, itself included, so a null real cannot be found with ==.
    gShell.nullReal = std::numeric_limits<double>::quiet_NaN();
    gShell.largestShort = std::numeric_limits<int16_t>::max();
    gShell.largestLong = std::numeric_limits<int32_t>::max();
    if (!gShell.clearedHandle) gShell.clearedHandle = TbxNewHandleClear(40);
    AllocateErrorDialogReserve();
    // Set before step 16, where FillToolboxCallbackTable copies both routines into its table.
    gShell.pluginRoutineByName = &CallPluginRoutineByName;
    gShell.pluginRoutineByNumber = &CallPluginRoutineByNumber;
    InstallToolboxPatch();
    if (!gShell.menuSlotTable) gShell.menuSlotTable = TbxNewHandleClear(512);
    // 16. The dialog item kinds, the picture cache, compiled code's
    // callbacks, the debugger, the title registry, the notification queue
    // and the screen's size.
    RegisterDialogItemFactories();
    InitPictureCache();
    StartLooks();
    FillToolboxCallbackTable();
    CreateDebuggerObject();
    InitTitleRegistry();
    InitNotificationQueue();
    Rect screen = TbxScreenBounds();
    // True from a height of 480 pixels.
    gShell.largeScreen = screen.bottom - screen.top > 479;
    // 17. The event source.
    uint8_t source[256];
    GetIndexedString(source, 33, 5);
    OpenEventLog(source, "QZMSG.DLL");
    gWriteBack.engineState = kEngineInitialised;
    gCache.fallbackMode = 0;
    // Installed once the caches and tables above are set up, since from here on a shortage can
    // call it in the middle of an allocation.
    TbxSetGrowZone(FreeMemoryOnShortage);
}

// --- Preference files ---

namespace {

// A reference above zero means an open file; -1 stands for none.
int16_t gPreferenceFile = -1;
int16_t gSecondSettingsFile = -1;

std::string IndexedText(int16_t list, int16_t n) {
    uint8_t text[256] = {0};
    GetIndexedString(text, list, n);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The name with its extension (after the last '.') replaced by "RSR".
std::string ResourceFileName(std::string name) {
    // Only the last extension goes: "a.b.txt" becomes "a.b.RSR", and a name without a dot just
    // gets the ending.
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".RSR";
}

std::string ProgramFolder() {
    char path[1025] = {0};
    win32::DWORD n = win32::GetModuleFileNameA(nullptr, path, 1024);
    std::string folder(path, n);
    // Splits at '/' only; a path without one gives the current folder, ".".
    size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

} // namespace

std::string EnginePreferencesFolder() {
    std::string name = IndexedText(10135, 10);
    if (name.empty()) name = "QZ";
    std::string base = win32::ProfileFolder();
    // The folder is created when it is not there yet. create_directories also returns false for an
    // existing folder, so only false together with an error is a failure. Then, or without a
    // profile folder, the program's own folder is used.
    std::error_code error;
    std::string folder = base + "/" + name;
    if (base.empty() || (!std::filesystem::create_directories(folder, error) && error) ||
        !std::filesystem::is_directory(folder, error))
        return ProgramFolder();
    return folder;
}

int16_t OpenPreferenceFiles() {
    ClosePreferenceFiles();
    // Opening a resource file makes it the current one, so the file in use before is remembered
    // and set again at the end.
    int16_t saved = TbxCurResFile();
    std::string folder = EnginePreferencesFolder();
    std::string first = IndexedText(2, 1), second = IndexedText(2, 2);
    if (!first.empty()) {
        std::string path = folder + "/" + ResourceFileName(first);
        // Makes the file in a fresh folder, so that there is something to open. The second
        // settings file is not created, and it is opened for reading only.
        TbxCreateResFile(path.c_str());
        gPreferenceFile = TbxOpenResFile(path.c_str());
    }
    if (!second.empty()) {
        // The preferences folder is tried before the program's, and the first file that opens is
        // used. A place where the file is missing is passed over.
        for (const std::string& where : {folder, ProgramFolder()}) {
            FSSpec location;
            std::string path = where + "/" + ResourceFileName(second);
            if (TbxPathToFSSpec(path.c_str(), &location) != noErr) continue;
            gSecondSettingsFile = TbxFSpOpenResFile(&location, fsRdPerm);
            if (gSecondSettingsFile > 0) break;
            gSecondSettingsFile = -1;
        }
    }
    TbxUseResFile(saved);
    return gPreferenceFile;
}

int16_t PreferenceFileRef() { return gPreferenceFile; }
int16_t SecondSettingsFileRef() { return gSecondSettingsFile; }

// Closes only references above zero and then resets both, so it does no harm when nothing is open;
// OpenPreferenceFiles relies on that.
void ClosePreferenceFiles() {
    if (gPreferenceFile > 0) TbxCloseResFile(gPreferenceFile);
    if (gSecondSettingsFile > 0) TbxCloseResFile(gSecondSettingsFile);
    gPreferenceFile = gSecondSettingsFile = -1;
}

// --- The font-information replacement ---

namespace {

using FontInfoRoutine = void (*)(FontInfo*);
TrapRoutine gToolboxFontInfo = nullptr;
bool gFontPatchInstalled = false;

void EngineFontInfo(FontInfo* info) {
    // The toolbox's own routine fills the record first; the adjuster then corrects those values.
    // Without an adjuster they are passed on unchanged.
    reinterpret_cast<FontInfoRoutine>(gToolboxFontInfo)(info);
    FontMetricsAdjuster adjust = DeferredFontMetricsAdjuster();
    if (!adjust) return;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    FontMetrics metrics{info->ascent, info->descent, info->widMax, info->leading};
    // The adjuster gets the font of the current port, or 0 when there is no port.
    adjust(port ? port->txFont : 0, &metrics);
    info->ascent = metrics.ascent;
    info->descent = metrics.descent;
    info->widMax = metrics.widMax;
    info->leading = metrics.leading;
}

} // namespace

void InstallToolboxPatch() {
    // A second installation would save EngineFontInfo as the toolbox's routine, and it would then
    // call itself without end.
    if (gFontPatchInstalled) return;
    gToolboxFontInfo = TbxNGetTrapAddress(kTrapGetFontInfo, 1);
    if (!gToolboxFontInfo) return;
    TbxNSetTrapAddress(AsTrapRoutine(&EngineFontInfo), kTrapGetFontInfo, 1);
    gFontPatchInstalled = true;
}

void RemoveToolboxPatch() {
    if (!gFontPatchInstalled) return;
    // Puts back the address saved at installation, whatever the trap holds now, so a patch set on
    // the same trap after this one must be removed first.
    TbxNSetTrapAddress(gToolboxFontInfo, kTrapGetFontInfo, 1);
    gFontPatchInstalled = false;
}
