// The structure tool's twelve steps: each loads a directory resource,
// follows every item it names, counts the sound ones, reports each problem,
// lists what nothing named, and in repair mode writes what it keeps (or a
// prepared replacement) into the new structure file.
#include "engine/tools/admin/StructureToolState.h"

#include "engine/db/ItemLists.h"
#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Packs four characters with the first in the highest byte, so the value does not depend on the
// host's byte order. The uint8_t casts keep characters above 127 from spreading their sign over
// the other bytes. The text must have at least four characters.
constexpr FourCharCode T(const char* c) {
    return FourCharCode(uint8_t(c[0])) << 24 | FourCharCode(uint8_t(c[1])) << 16 | FourCharCode(uint8_t(c[2])) << 8 |
           FourCharCode(uint8_t(c[3]));
}

std::string PTextOf(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A null handle counts as empty, which lets the bounds tests below work without a separate null
// test.
int32_t Size(Handle h) { return h ? TbxGetHandleSize(h) : 0; }

// A host-order word inside the handle, or the fallback outside it.
int16_t Word(Handle h, int32_t at, int16_t fallback = -1) {
    // The caller's fallback decides what a missing or short resource means: -1 makes a count fail
    // its "not below 0" test, while 0 makes it an empty list.
    if (!h || at < 0 || at + 2 > Size(h)) return fallback;
    int16_t v;
    // Copied bytewise because the offsets come from packed records and need not be aligned.
    std::memcpy(&v, TbxDeref(h) + at, 2);
    return v;
}
void SetWord(Handle h, int32_t at, int16_t v) {
    // A word that would lie outside the handle is silently left unwritten.
    if (h && at >= 0 && at + 2 <= Size(h)) std::memcpy(TbxDeref(h) + at, &v, 2);
}
// A length-prefixed text of at most room bytes inside the handle.
std::string Name(Handle h, int32_t at, int32_t room) {
    if (!h || at < 0 || at >= Size(h)) return "";
    // The smallest of three limits wins: the stored length, the room less its length byte, and the
    // bytes left in the handle. With room 32 and a length byte of 200 at most 31 characters are
    // read. The max below turns a negative result into an empty text.
    const int32_t n = std::min<int32_t>({TbxDeref(h)[at], room - 1, Size(h) - at - 1});
    return std::string(reinterpret_cast<const char*>(TbxDeref(h) + at + 1), size_t(std::max(n, 0)));
}

// Keeps each group's row as total, good, bad, so the first number is the sum of the other two once
// an item is settled.
void Count(StructureToolState* s, int group, bool good) {
    ++s->stats[group][0];
    if (good) ++s->stats[group][1];
    else ++s->stats[group][2];
}

// The values index the rows of stats. CopyStructureStep logs rows 0 to 4 in a loop against its own
// table of string items, so the first five must keep this order.
enum Group { kTables, kTableMethods, kForms, kFormMethods, kObjectMethods, kDatabaseMethods, kProjectMethods,
             kMenus, kMenuBars, kChoiceLists, kPictures, kHierLists };

int16_t Progress(void* state, int32_t done, int32_t total) {
    return ShowProgressThermometer(static_cast<StructureToolState*>(state), done, total);
}
// The resource file checks take a plain function without a state pointer, so CheckResourceFileStep
// stores the run's state here before it passes ResourceProgress to them.
StructureToolState* gProgressState = nullptr;
int16_t ResourceProgress(int32_t done, int32_t total, int32_t) { return Progress(gProgressState, done, total); }

// A directory whose items are named by id: each item loaded, counted and
// carried over, a missing one replaced in repair mode.
void CheckNamedItems(StructureToolState* s, const std::vector<std::pair<int16_t, std::string>>& items,
                     FourCharCode type, FourCharCode fallbackType, int group, const std::vector<uint8_t>& replacement,
                     int32_t* good) {
    int32_t done = 0;
    for (const auto& [id, name] : items) {
        if (ShowProgressThermometer(s, ++done, int32_t(items.size())) != 0) return;
        FourCharCode itemType = type;
        CheckedResource item = LoadResourceForCheck(s, type, id, name);
        // A fallbackType of 0 turns this second attempt off; the picture and hierarchical list
        // steps pass 0.
        if (!item.data && fallbackType) {
            // A choice list without its "ENQZ" may be an older "List".
            const bool hasOld = FindCatalogueEntry(s, fallbackType, id) != nullptr;
            // The catalogue is asked first, so that a list with no older form does not cause a
            // second load.
            if (hasOld) {
                // The item is later written under the type it was found as, so an older "List"
                // stays a "List".
                itemType = fallbackType;
                item = LoadResourceForCheck(s, fallbackType, id, name);
            }
        }
        // Tested once for both loads: after an error the item is neither counted nor replaced,
        // because nothing is known about it.
        if (s->result != 0) return;
        Count(s, group, item.data != 0);
        if (item.data) {
            ++*good;
            // The loaded handle is handed over here and not touched again by this function.
            WriteBackCheckedResource(s, item, itemType, id);
        } else {
            // Uses type, not itemType: an item found in neither form is marked and replaced as the
            // newer type, under the id and name its directory gives.
            MarkResourceBad(s, type, id);
            WriteReplacement(s, replacement, type, id, name);
        }
    }
}

} // namespace

// Checks the file itself rather than any one resource: first how its space is laid out, then
// whether it holds entries that cannot be used. Either finding clears s->sound, and the local flag
// combines both for the closing line.
void CheckResourceFileStep(StructureToolState* s) {
    LogItem(s, 1);
    gProgressState = s;
    bool sound = CheckResourceFileSpace(s->structureRef, ResourceProgress, 0);
    if (s->result != 0) return;
    if (!sound) {
        s->sound = 0;
        LogItem(s, 2);
        LogItem(s, 5);
    } else if (s->verbose) {
        LogItem(s, 2);
        LogItem(s, 4);
    }
    // The answer is a handle packed with ResourceInfoRecord entries, or null. It belongs to this
    // step and is disposed on each way out.
    Handle unusable = CollectDuplicateResources(s->structureRef, ResourceProgress, 0);
    if (s->result != 0) {
        if (unusable) TbxDisposeHandle(unusable);
        return;
    }
    // The number of records follows from the handle's size, as no count is stored with them.
    const int32_t count = unusable ? Size(unusable) / int32_t(sizeof(ResourceInfoRecord)) : 0;
    if (count > 0) {
        s->sound = 0;
        sound = false;
        LogItem(s, 3);
        // verbose is part of the loop condition, so a terse run still marks the structure unsound
        // but does not list the single entries.
        for (int32_t i = 0; s->verbose && i < count; ++i) {
            ResourceInfoRecord r;
            // Dereferenced anew for each record, since reporting may allocate memory and a moved
            // block would leave an older pointer stale.
            std::memcpy(&r, TbxDeref(unusable) + i * int32_t(sizeof r), sizeof r);
            ReportStructureProblem(s, r.type, r.id, "", kProblemUnusable);
        }
    }
    if (unusable) TbxDisposeHandle(unusable);
    LogItem(s, sound ? 6 : 7);
    const OSErr err = ResourceManagerError();
    // "Not found" is an ordinary outcome of a lookup and does not fail the run; other errors
    // become its result.
    if (err != noErr && err != kResErrNotFound) s->result = err;
}

// Loads "PAQZ" 0 and 1, unscrambles a copy of each and has CheckPasswordImage walk it. In repair
// mode two whole images are carried over as they are; if either is damaged, both are rebuilt
// together. This has to run before the steps for menus, methods and tables, which read
// passwordsRebuilt.
void CheckPasswordsStep(StructureToolState* s) {
    LogItem(s, 8);
    const FourCharCode kPAQZ = T("PAQZ");
    std::vector<uint8_t> images[2];
    bool present[2] = {false, false}, whole[2] = {false, false};
    std::vector<uint8_t> designer(kUserRecordSize, 0);
    bool haveDesigner = false;
    for (int16_t id = 0; id <= 1; ++id) {
        if (ShowProgressThermometer(s, id + 1, 2) != 0) return;
        CheckedResource r = LoadResourceForCheck(s, kPAQZ, id, "PAQZ");
        // A missing resource leaves both its flags false, which the presence test after the loop
        // relies on.
        if (!r.data) continue;
        present[id] = true;
        // The bytes are copied out so that the handle can be disposed before any of the later
        // returns.
        images[id].assign(TbxDeref(r.data), TbxDeref(r.data) + Size(r.data));
        TbxDisposeHandle(r.data);
        std::vector<uint8_t> plain = images[id];
        // The same call works in both directions: here it unscrambles, and near the end of this
        // step it scrambles the rebuilt images.
        if (!plain.empty()) ScrambleWithKeyOf(plain.data(), int32_t(plain.size()), nullptr);
        // The designer is the first user of id 0, so id 1 is checked without asking for a record.
        whole[id] = CheckPasswordImage(plain.data(), int32_t(plain.size()), id == 0 ? designer.data() : nullptr);
        if (id == 0 && whole[id]) haveDesigner = true;
        // 6 + 112 = 118 bytes are the least that hold a marked header and one full record; a
        // shorter image has no record that could be copied whole.
        if (id == 0 && !whole[id] && plain.size() >= 6 + size_t(kUserRecordSize)) {
            // The designer's name and stored password are kept from a
            // damaged resource when its first record is there.
            int16_t first;
            std::memcpy(&first, plain.data(), 2);
            // Records start after the 6-byte header when the mark is there, otherwise after 4
            // bytes, as in CheckPasswordImage.
            const size_t at = uint16_t(first) == 0xA0A0 ? 6 : 4;
            if (plain.size() >= at + size_t(kUserRecordSize)) {
                std::memcpy(designer.data(), plain.data() + at, size_t(kUserRecordSize));
                haveDesigner = true;
            }
        }
        if (!whole[id]) MarkResourceBad(s, kPAQZ, id);
    }
    const bool sound = whole[0] && whole[1];
    LogItem(s, sound ? 10 : 11);
    // A missing resource ends the step with result 2 even in repair mode; only resources that are
    // there but damaged get rebuilt.
    if (!present[0] || !present[1]) {
        s->sound = 0;
        s->result = 2;
        return;
    }
    if (!s->repair) return;
    if (sound) {
        // The handles were disposed in the loop above, so an empty CheckedResource is passed and
        // type and id alone say what to carry over.
        for (int16_t id = 0; id <= 1; ++id) WriteBackCheckedResource(s, {}, kPAQZ, id);
        LogItem(s, 17);
        return;
    }
    // One designer keeping its name and stored password (a verifier stays
    // as it is), and empty second tables; both stored scrambled.
    std::vector<uint8_t> rebuilt[2] = {RebuiltDesignerResource(haveDesigner ? designer.data() : nullptr),
                                       EmptyUsersResource()};
    for (int16_t id = 0; id <= 1; ++id) {
        // Scrambling comes before the copy into the handle, because the handle's bytes are written
        // as they stand.
        ScrambleWithKeyOf(rebuilt[id].data(), int32_t(rebuilt[id].size()), nullptr);
        Handle h = TbxNewHandle(int32_t(rebuilt[id].size()));
        if (!h) {
            // The toolbox's out-of-memory code becomes the run's result.
            s->result = -108;
            return;
        }
        std::memcpy(TbxDeref(h), rebuilt[id].data(), rebuilt[id].size());
        WriteBackCheckedResource(s, {h, 0}, kPAQZ, id);
    }
    // Tells the later steps that the old users and groups are gone. They respond by zeroing words
    // in menu items, project methods, form lists and table properties before writing them.
    s->passwordsRebuilt = 1;
    LogItem(s, 16);
}

// The directory has a 6-byte header starting with the count, then 34-byte entries: a 32-byte name
// and the id. The step collects the entries, lets CheckNamedItems load and carry them, then writes
// the directory and logs what no entry named.
void CheckChoiceListsStep(StructureToolState* s) {
    StepHeading(s, 18);
    const std::string directoryName = ToolText(kStepStrings, 20);
    CheckedResource dir = LoadResourceForCheck(s, T("LEQZ"), 0, directoryName);
    if (s->result != 0) return;
    // A missing or too short directory reads as -1 here and so falls into the damaged case below.
    const int16_t count = Word(dir.data, 0);
    // Three lists need 3 * 34 + 6 = 108 bytes. The int64_t keeps the product from depending on the
    // width of int.
    if (!dir.data || count < 0 || Size(dir.data) < int64_t(count) * 34 + 6) {
        if (dir.data) TbxDisposeHandle(dir.data);
        // Both modes report and mark the directory, but a repair also writes a zero-filled one in
        // its place. The return skips the items, since without a usable directory there are no
        // names or ids to follow.
        if (s->repair) {
            ReportStructureProblem(s, T("LEQZ"), 0, directoryName, kProblemRebuiltDirectory);
            Handle h = TbxNewHandleClear(int32_t(s->emptyDirectory.size()));
            if (h) WriteBackCheckedResource(s, {h, 0}, T("LEQZ"), 0);
        } else {
            ReportStructureProblem(s, T("LEQZ"), 0, directoryName, kProblemDamaged);
        }
        MarkResourceBad(s, T("LEQZ"), 0);
        return;
    }
    std::vector<std::pair<int16_t, std::string>> items;
    for (int16_t i = 0; i < count; ++i)
        items.push_back({Word(dir.data, 6 + 34 * i + 32), Name(dir.data, 6 + 34 * i, 32)});
    int32_t good = 0;
    // An "ENQZ" that cannot be loaded is looked for as an older "List", the one use of the
    // fallback type.
    CheckNamedItems(s, items, T("ENQZ"), T("List"), kChoiceLists, s->emptyChoiceList, &good);
    if (s->result != 0) {
        // Once the run has a result the directory is not written, so its handle has to be freed
        // here.
        TbxDisposeHandle(dir.data);
        return;
    }
    WriteBackCheckedResource(s, dir, T("LEQZ"), 0);
    LogCounts(s, s->repair ? 23 : 22, count, good);
    DirectoryVerdict(s, T("LEQZ"), 0, directoryName, good == count);
    // Both types are listed after the walk, because an item counts as an orphan when no directory
    // entry led to it.
    LogOrphans(s, T("List"), 21);
    LogOrphans(s, T("ENQZ"), 21);
}

// Follows "LIBA" to its bars and each bar to its menus. A bad menu makes its bar bad, and a bad
// bar makes the directory's verdict bad, while totals are kept for bars and menus separately.
void CheckMenuBarsStep(StructureToolState* s) {
    StepHeading(s, 24);
    const std::string directoryName = ToolText(kStepStrings, 26);
    CheckedResource dir = LoadResourceForCheck(s, T("LIBA"), 0, directoryName);
    if (s->result != 0) return;
    // The fallback is 0 here, not -1: a structure without "LIBA" has no bars, which is allowed.
    const int16_t count = Word(dir.data, 0, 0);
    // The directory is a count word and one id word per bar, so 4 bars need 2 + 2 * 4 = 10 bytes.
    bool directorySound = dir.data != 0 && count >= 0 && Size(dir.data) >= 2 + 2 * int32_t(count);
    // When the directory does not hold what it claims, no slot is read at all.
    const int16_t bars = directorySound ? count : 0;
    int32_t barsTotal = 0, barsGood = 0, menusTotal = 0, menusGood = 0;
    for (int16_t b = 0; b < bars && s->result == 0; ++b) {
        if (ShowProgressThermometer(s, b + 1, bars) != 0) break;
        const int16_t barId = Word(dir.data, 2 + 2 * b);
        // Skipped before the total is raised, so empty slots do not appear in the log's counts.
        // The bar number in barName still comes from the slot's position.
        if (barId < 0) continue; // an empty slot
        ++barsTotal;
        const std::string barName = ToolText(kStepStrings, 27, {std::to_string(b + 1)});
        // Raised for what is logged below this bar and lowered at the end of the pass. No break or
        // continue may be put in between, or the depth would stay raised.
        ++s->depth;
        CheckedResource bar = LoadResourceForCheck(s, T("BAQZ"), barId, barName);
        bool barSound = bar.data != 0;
        const int16_t menus = Word(bar.data, 0, 0);
        // A bar is a 12-byte header starting with the menu count, then 6 bytes per menu with the
        // menu's id first: 2 menus need 24 bytes.
        if (bar.data && (menus < 0 || Size(bar.data) < 12 + 6 * int32_t(menus))) barSound = false;
        for (int16_t m = 0; barSound && m < menus && s->result == 0; ++m) {
            const int16_t menuId = Word(bar.data, 12 + 6 * m);
            ++menusTotal;
            CheckedResource menu = LoadResourceForCheck(s, T("MENQ"), menuId, barName);
            const int16_t items = Word(menu.data, 0, 0);
            // A menu is a 24-byte header and 86 bytes per item, so 3 items need 24 + 258 = 282
            // bytes. The header test comes first so that the division below does not work on a
            // negative size.
            bool menuSound = menu.data != 0 && items >= 0 && Size(menu.data) >= 24 &&
                             (Size(menu.data) - 24) / 86 >= items;
            // Done only for a sound menu, since the size test above is what proves that every item
            // lies within the handle, and before the write so that the new file gets the cleared
            // words.
            if (menuSound && s->passwordsRebuilt) {
                const std::string title = Name(menu.data, 2, 22);
                for (int16_t i = 0; i < items; ++i) {
                    const int32_t at = 24 + 86 * i;
                    // The change is logged only for items where one of the two words was set; the
                    // zeroing below is harmless for the others.
                    if (Word(menu.data, at + 70, 0) || Word(menu.data, at + 72, 0))
                        LogItem(s, 13, {Name(menu.data, at, 70), title});
                    SetWord(menu.data, at + 70, 0);
                    SetWord(menu.data, at + 72, 0);
                }
            }
            Count(s, kMenus, menuSound);
            if (menuSound) {
                ++menusGood;
                WriteBackCheckedResource(s, menu, T("MENQ"), menuId);
            } else {
                if (menu.data) TbxDisposeHandle(menu.data);
                barSound = false;
                MarkResourceBad(s, T("MENQ"), menuId);
                // The empty menu takes the same id, so the bar's reference still leads to a menu
                // in the new file.
                WriteReplacement(s, s->emptyMenu, T("MENQ"), menuId, barName);
            }
        }
        // A bar that could not be loaded is replaced by an empty one. One that loaded but has a
        // fault is reported and still written as it was found, so its remaining content is kept.
        if (!bar.data) {
            WriteReplacement(s, s->emptyMenuBar, T("BAQZ"), barId, barName);
            MarkResourceBad(s, T("BAQZ"), barId);
        } else if (!barSound) {
            ReportStructureProblem(s, T("BAQZ"), barId, barName, kProblemDamaged);
            MarkResourceBad(s, T("BAQZ"), barId);
            WriteBackCheckedResource(s, bar, T("BAQZ"), barId);
        } else {
            WriteBackCheckedResource(s, bar, T("BAQZ"), barId);
        }
        --s->depth;
        Count(s, kMenuBars, barSound);
        if (barSound) ++barsGood;
    }
    // Reached after a stop as well; bars and menus have been dealt with inside the loop, so the
    // directory's handle is all that is left to free.
    if (s->result != 0) {
        if (dir.data) TbxDisposeHandle(dir.data);
        return;
    }
    if (dir.data) WriteBackCheckedResource(s, dir, T("LIBA"), 0);
    else directorySound = true; // no menu bars at all
    LogCounts(s, s->repair ? 31 : 30, barsTotal, barsGood);
    LogCounts(s, s->repair ? 33 : 32, menusTotal, menusGood);
    const bool sound = directorySound && barsGood == barsTotal && menusGood == menusTotal;
    // A sound verdict is logged only in a verbose run, an unsound one in every run.
    if (!sound || s->verbose) DirectoryVerdict(s, T("LIBA"), 0, directoryName, sound);
    LogOrphans(s, T("BAQZ"), 28);
    LogOrphans(s, T("MENQ"), 28);
}

// "DBPR" is an array of words, each the id of one database method. Each used slot has its code
// examined, and a bad method marks the whole resource bad.
void CheckDatabasePreferencesStep(StructureToolState* s) {
    StepHeading(s, 34);
    const std::string name = ToolText(kStepStrings, 36);
    CheckedResource dir = LoadResourceForCheck(s, T("DBPR"), 0, name);
    if (s->result != 0) return;
    if (!dir.data) {
        // A check treats a missing resource as no methods and logs 0 of 0. A repair makes one, so
        // that the new file has it.
        if (!s->repair) {
            LogCounts(s, 37, 0, 0);
            return;
        }
        Handle h = TbxNewHandle(16);
        if (!h) {
            s->result = -108;
            return;
        }
        // All bits set makes eight words of -1, which the loop below reads as eight empty slots.
        std::memset(TbxDeref(h), 0xFF, 16);
        dir = {h, 0};
    }
    const int32_t slots = Size(dir.data) / 2;
    int32_t total = 0, good = 0;
    for (int32_t i = 0; i < slots && s->result == 0; ++i) {
        if (ShowProgressThermometer(s, i + 1, slots) != 0) break;
        const int16_t id = Word(dir.data, 2 * i, 0);
        // Both 0 and -1 stand for a slot without a method and are left out of the total.
        if (id == 0 || id == -1) continue;
        ++total;
        // The method's name for the log comes from string list 405, shifted by two: slot 0 takes
        // item 2, slot 1 item 3.
        const bool sound = CheckMethodCodeResource(s, id, ToolText(405, int16_t(i + 2)));
        Count(s, kDatabaseMethods, sound);
        if (sound) ++good;
    }
    if (s->result != 0) {
        TbxDisposeHandle(dir.data);
        return;
    }
    WriteBackCheckedResource(s, dir, T("DBPR"), 0);
    if (good != total) MarkResourceBad(s, T("DBPR"), 0);
    LogCounts(s, s->repair ? 38 : 37, total, good);
    DirectoryVerdict(s, T("DBPR"), 0, name, good == total);
}

// "TPQZ" is a plain run of 44-byte entries without a count: a 32-byte name, the code's id at 32,
// and two words at 38 and 40 that are cleared after a password rebuild. CheckResourceMapStep
// appends entries of this same layout.
void CheckMethodDirectoryStep(StructureToolState* s) {
    StepHeading(s, 39);
    const std::string name = ToolText(kStepStrings, 41);
    CheckedResource dir = LoadResourceForCheck(s, T("TPQZ"), 0, name);
    if (s->result != 0 || !dir.data) return;
    // The size gives the count: 132 bytes are 3 methods. A rest shorter than 44 bytes is not
    // looked at.
    const int32_t methods = Size(dir.data) / 44;
    int32_t good = 0;
    for (int32_t i = 0; i < methods && s->result == 0; ++i) {
        if (ShowProgressThermometer(s, i + 1, methods) != 0) break;
        const int32_t at = 44 * i;
        const std::string method = Name(dir.data, at, 32);
        if (s->passwordsRebuilt) {
            // Changed in the loaded handle, which is written only after the loop, so one write
            // carries the changes of all entries.
            SetWord(dir.data, at + 38, 0);
            SetWord(dir.data, at + 40, 0);
            LogItem(s, 12, {method});
        }
        // A word missing from the entry would read as id 0; the division above already ensures
        // that each entry is complete.
        const bool sound = CheckMethodCodeResource(s, Word(dir.data, at + 32, 0), method);
        Count(s, kProjectMethods, sound);
        if (sound) ++good;
    }
    if (s->result != 0) {
        TbxDisposeHandle(dir.data);
        return;
    }
    WriteBackCheckedResource(s, dir, T("TPQZ"), 0);
    if (good != methods) MarkResourceBad(s, T("TPQZ"), 0);
    LogCounts(s, s->repair ? 43 : 42, methods, good);
    DirectoryVerdict(s, T("TPQZ"), 0, name, good == methods);
}

namespace {

// An index of 16-bit count and 34-byte {name, id} entries (pictures), or of
// bare 18-byte entries with the id at 16 (hierarchical lists).
void CheckIndexStep(StructureToolState* s, int16_t heading, FourCharCode indexType, int16_t indexId,
                    int16_t nameItem, FourCharCode itemType, int group, const std::vector<uint8_t>& replacement,
                    int16_t orphanItem, bool counted) {
    StepHeading(s, heading);
    const std::string name = ToolText(kStepStrings, nameItem);
    CheckedResource dir = LoadResourceForCheck(s, indexType, indexId, name);
    if (s->result != 0 || !dir.data) {
        // Without an index no item is named, so the ones that exist are still listed as orphans
        // before the step ends.
        if (s->result == 0) LogOrphans(s, itemType, orphanItem);
        return;
    }
    std::vector<std::pair<int16_t, std::string>> items;
    bool sound = true;
    if (counted) {
        const int16_t count = Word(dir.data, 0, -1);
        // Two entries need 2 + 34 * 2 = 70 bytes. If the size falls short, no entry is read and
        // the index is written back and judged unsound below.
        if (count < 0 || Size(dir.data) < 2 + 34 * int32_t(count)) sound = false;
        for (int16_t i = 0; sound && i < count; ++i)
            items.push_back({Word(dir.data, 2 + 34 * i + 32), Name(dir.data, 2 + 34 * i, 32)});
    } else {
        // Without a count the entries run to the end of the handle. In 40 bytes there are entries
        // at 0 and 18, and the 4 bytes left over make the index unsound although both entries are
        // still checked.
        for (int32_t at = 0; at + 18 <= Size(dir.data); at += 18)
            items.push_back({Word(dir.data, at + 16), Name(dir.data, at, 16)});
        if (Size(dir.data) % 18) sound = false;
    }
    int32_t good = 0;
    CheckNamedItems(s, items, itemType, 0, group, replacement, &good);
    if (s->result != 0) {
        TbxDisposeHandle(dir.data);
        return;
    }
    WriteBackCheckedResource(s, dir, indexType, indexId);
    // The two log items follow the heading by a fixed distance, so the string list must keep that
    // order: heading 48 gives 51 for a check and 52 for a repair, heading 54 gives 57 and 58.
    LogCounts(s, int16_t(s->repair ? heading + 4 : heading + 3), int32_t(items.size()), good);
    DirectoryVerdict(s, indexType, indexId, name, sound && good == int32_t(items.size()));
    LogOrphans(s, itemType, orphanItem);
}

} // namespace

void CheckPictureLibraryStep(StructureToolState* s) {
    // Uses the counted layout; the numbers 48, 50 and 53 are the heading, the index's name and the
    // orphan line in the step strings.
    CheckIndexStep(s, 48, T("PIC#"), 128, 50, T("PICT"), kPictures, s->replacementPicture, 53, true);
}

void CheckHierarchicalListsStep(StructureToolState* s) {
    // Uses the layout without a count, with 54, 56 and 59 as heading, name and orphan line.
    CheckIndexStep(s, 54, T("LiHe"), 0, 56, T("HEQZ"), kHierLists, s->replacementHierList, 59, false);
}

namespace {

// Validates the tokens of a code image in the 'CCQZ' layout (two header
// longs, a block count whose absolute value counts, then each block's size
// and bytes): 0, or the fault as the code check reports it.
int16_t ValidateCodeImage(const uint8_t* data, int32_t size) {
    // Two longs and the count word make 10 bytes, the least an image can have. An empty chunk
    // fails here as well, before its pointer is read.
    if (size < 10) return kTokensPastLimit;
    int16_t count;
    std::memcpy(&count, data + 8, 2);
    // Widened before abs because the positive of -32768 does not fit in 16 bits.
    const int32_t blocks = std::abs(int32_t(count));
    int32_t at = 10;
    for (int32_t b = 0; b < blocks; ++b) {
        // Stays -1 when no two bytes are left for the size, so a cut-off image fails the next test
        // instead of using a stray value.
        int16_t blockSize = -1;
        if (at + 2 <= size) std::memcpy(&blockSize, data + at, 2);
        if (blockSize < 0 || at + 2 + blockSize > size) return kTokensPastLimit;
        // ValidateTokens works on a handle, so each block is copied into one of its own, which is
        // disposed before the verdict is looked at.
        Handle block = TbxNewHandle(blockSize);
        if (!block) return kCodeResourceMissing;
        std::memcpy(TbxDeref(block), data + at + 2, size_t(blockSize));
        const int16_t problem = ValidateTokens(0, block);
        TbxDisposeHandle(block);
        if (problem != 0) return problem;
        // Moves past the size word and the bytes: after blocks of 6 and 4 bytes, at goes from 10
        // to 18 and then 24.
        at += 2 + blockSize;
    }
    return 0;
}

// What a form's walk found of its object methods.
struct FormMethods {
    int16_t formId = 0;
    int32_t total = 0;
    int32_t good = 0;
};

// Counts a method twice on purpose: in the form's own tally, which decides the form's verdict, and
// in the run's statistics.
void CountObjectMethod(StructureToolState* s, FormMethods* methods, bool good) {
    ++methods->total;
    if (good) ++methods->good;
    Count(s, kObjectMethods, good);
}

// The chunks of a form, every group walked within its bounds: a "FILD" or
// "VAR " object that names an object method (the word at 14 of its data)
// has that method's code examined, and code stored in the form itself (a
// "CCQZ" chunk after its object) has its tokens validated. False when the
// chunks do not walk.
bool WalkFormChunks(StructureToolState* s, ChunkReader* reader, const std::string& name, FormMethods* methods,
                    int depth) {
    // Nested groups recurse, so the limit keeps a malformed form from using up the stack. Passing
    // it counts as a form that does not walk.
    if (depth > 32) return false;
    for (;;) {
        const int32_t id = ReadChunkHeader(reader);
        // The end of the chunks is the one way to succeed; other negative ids are errors, and a
        // run that already has a result stops here too.
        if (id == kChunkEnd) return true;
        if (id < 0 || s->result != 0) return false;
        if (reader->groupType != 0) {
            ChunkReader sub;
            if (OpenChunkReader(reader, &sub) != 0) return false;
            const bool ok = WalkFormChunks(s, &sub, name, methods, depth + 1);
            // Closed before the verdict is tested, so the sub-reader is released on failure as
            // well.
            CloseChunkReader(&sub);
            if (!ok) return false;
            // The sub-reader consumed the group's bytes, so the parent's position is moved to the
            // group's end and its next header is read after the group.
            reader->read = reader->length;
        } else if (FourCharCode(id) == T("FILD") || FourCharCode(id) == T("VAR ")) {
            uint8_t head[16];
            if (reader->length < 16) return false;
            if (ReadChunkData(reader, head, 16) != 0) return false;
            // Just the word at 14 is used, so only its two bytes are swapped when the form is in
            // the other byte order.
            if (reader->swap) std::swap(head[14], head[15]);
            int16_t method;
            std::memcpy(&method, head + 14, 2);
            // Neither 0 nor -1 names a method. In a compiled structure object methods are not
            // examined, here or in the "CCQZ" branch.
            if (method != 0 && method != -1 && !s->compiled)
                CountObjectMethod(s, methods, CheckMethodCodeResource(s, method, name + "."));
        } else if (FourCharCode(id) == kTypeCCQZ && !s->compiled) {
            // A negative length becomes an empty vector, which ValidateCodeImage then reports as
            // running past the limit.
            std::vector<uint8_t> code(size_t(std::max<int32_t>(reader->length, 0)));
            if (!code.empty() && ReadChunkData(reader, code.data(), int32_t(code.size())) != 0) return false;
            // The image must be in host order before it is checked, as ValidateCodeImage reads its
            // counts and sizes directly.
            if (reader->swap && !code.empty()) SwapItemListResource(0, int32_t(code.size()), code.data());
            const int16_t problem = ValidateCodeImage(code.data(), int32_t(code.size()));
            // This code has no resource of its own, so the problem names the form's type and id. A
            // faulty method does not end the walk; the tally makes the form unsound later.
            if (problem != 0) ReportStructureProblem(s, T("FOQZ"), methods->formId, name + ".", problem);
            CountObjectMethod(s, methods, problem == 0);
        }
    }
}

// An older form's item lists: each item naming a method's code has it
// examined.
struct OlderFormWalk {
    StructureToolState* s;
    std::string name;
    FormMethods* methods;
};

// Called by WalkCodeItems for items that name a method's code. It returns nothing and so cannot
// end the walk; after a stop, or in a compiled structure, it just does nothing.
void CheckOlderFormItem(int16_t resourceNumber, const uint8_t* itemName, int32_t, int32_t, void* userData) {
    auto* walk = static_cast<OlderFormWalk*>(userData);
    if (walk->s->result != 0 || walk->s->compiled) return;
    const std::string item(reinterpret_cast<const char*>(itemName + 1), itemName[0]);
    CountObjectMethod(walk->s, walk->methods,
                      CheckMethodCodeResource(walk->s, resourceNumber, walk->name + "." + item));
}

void CopyResourcesRecursively(StructureToolState* s, Handle definition, const std::string& tableName, int depth,
                              std::vector<int16_t>* seen);

} // namespace

// Loads one form, picks the walk by its first four bytes, and answers whether the form and all its
// examined object methods are sound. Both outcomes carry the form over to the new file, but an
// unsound one is also reported and marked.
bool CopyFormResources(StructureToolState* s, int16_t formId, const std::string& name) {
    // Raises the total now and takes the good count back at once, because the verdict is known
    // only after the walk. Each finished path then adds to either good or bad.
    Count(s, kForms, true);
    --s->stats[kForms][1];
    CheckedResource form = LoadResourceForCheck(s, T("FOQZ"), formId, name);
    if (!form.data) {
        ++s->stats[kForms][2];
        MarkResourceBad(s, T("FOQZ"), formId);
        return false;
    }
    bool sound = true;
    uint32_t mark = 0;
    FormMethods methods;
    methods.formId = formId;
    if (Size(form.data) >= 4) std::memcpy(&mark, TbxDeref(form.data), 4);
    // The mark is compared in both byte orders, since a form written on the other kind of machine
    // holds it reversed. A form shorter than 4 bytes keeps mark 0 and is walked as an older one.
    if (mark == kChunkForm || mark == TbxSwapLong(kChunkForm)) {
        ChunkStream* stream = OpenMemoryStream(TbxDeref(form.data), Size(form.data));
        ChunkReader top;
        // Evaluated left to right: the reader is opened only on a valid stream, and the walk
        // starts only on an open reader.
        sound = stream && OpenChunkFileReader(stream, &top, nullptr) == 0 && WalkFormChunks(s, &top, name, &methods, 0);
        // The stream was opened over the form's own bytes, so it is closed before the handle is
        // disposed or handed on below.
        if (stream) CloseStream(stream);
    } else {
        // An older form: its item lists, walked whole.
        OlderFormWalk walk{s, name, &methods};
        const uint8_t prefix[1] = {0};
        sound = WalkCodeItems(prefix, form.data, 0, CheckOlderFormItem, 0, &walk);
    }
    if (s->result != 0) {
        TbxDisposeHandle(form.data);
        return false;
    }
    // The chunks may walk to the end and the form still be unsound because one of its methods is
    // not.
    if (methods.good != methods.total) sound = false;
    if (sound) {
        ++s->stats[kForms][1];
        WriteBackCheckedResource(s, form, T("FOQZ"), formId);
    } else {
        ++s->stats[kForms][2];
        TbxDisposeHandle(form.data);
        ReportStructureProblem(s, T("FOQZ"), formId, name, kProblemDamaged);
        MarkResourceBad(s, T("FOQZ"), formId);
        // The loaded handle is already gone, so nothing is passed but the type and id.
        WriteBackCheckedResource(s, {}, T("FOQZ"), formId);
    }
    return sound;
}

namespace {

// Deals with everything one table definition leads to, in order: its subtables, by calling itself,
// then its own method, then its form list with the forms and their methods. The definition stays
// the caller's, who writes it after this returns.
void CopyResourcesRecursively(StructureToolState* s, Handle definition, const std::string& tableName, int depth,
                              std::vector<int16_t>* seen) {
    // Tested before s->depth is raised, so this return needs no matching decrement.
    if (depth > 255 || s->result != 0) return;
    ++s->depth;
    // Subtables.
    const int16_t fields = Word(definition, kDefinitionFieldCount, 0);
    // All descriptors must fit or none is read, so a false field count cannot lead past the end of
    // the definition.
    if (fields > 0 && Size(definition) >= kFieldDescriptorOffset + int64_t(kFieldDescriptorSize) * fields) {
        for (int16_t f = 0; f < fields && s->result == 0; ++f) {
            const int32_t at = kFieldDescriptorOffset + kFieldDescriptorSize * f;
            if (TbxDeref(definition)[at + kFieldType] != kFieldSubtableType) continue;
            // For a subtable field the word at kFieldFlags is the id of the subtable's "FIQZ".
            const int16_t subId = Word(definition, at + kFieldFlags, 0);
            const std::string subName = tableName + "'" + Name(definition, at, 32);
            // An id already in seen means that two fields share a definition or that a table
            // contains itself. It is reported and not entered, which also keeps the recursion from
            // running in circles.
            if (std::find(seen->begin(), seen->end(), subId) != seen->end()) {
                ReportStructureProblem(s, T("FIQZ"), subId, subName, kProblemDamaged);
                MarkResourceBad(s, T("FIQZ"), subId);
                continue;
            }
            seen->push_back(subId);
            CheckedResource sub = LoadResourceForCheck(s, T("FIQZ"), subId, subName);
            Count(s, kTables, sub.data != 0);
            if (sub.data) {
                // The recursion reads sub.data, so it has to finish before the handle is handed
                // over to be written.
                CopyResourcesRecursively(s, sub.data, subName, depth + 1, seen);
                WriteBackCheckedResource(s, sub, T("FIQZ"), subId);
            } else {
                s->sound = 0;
            }
        }
    }
    // The table's own method.
    const int16_t trigger = Word(definition, kDefinitionTriggerMethod, 0);
    // A trigger word of 0 means the table has no method.
    if (trigger != 0 && !s->compiled)
        Count(s, kTableMethods, CheckMethodCodeResource(s, trigger, ToolText(kStepStrings, 79, {tableName})));
    // The form list.
    const int16_t listId = Word(definition, kDefinitionTFQZId, 0);
    const std::string listName = ToolText(kStepStrings, 80, {tableName});
    CheckedResource list = LoadResourceForCheck(s, T("TFQZ"), listId, listName);
    if (!list.data) {
        // After an error or a stop the missing list says nothing about the structure, so it is
        // neither reported nor replaced.
        if (s->result == 0) {
            ReportStructureProblem(s, T("TFQZ"), listId, listName, kProblemDamaged);
            MarkResourceBad(s, T("TFQZ"), listId);
            // A header of zeros is a form list with a count of 0, which keeps the id in the
            // definition pointing at something.
            if (s->repair) WriteReplacement(s, std::vector<uint8_t>(kFormListHeaderSize, 0), T("TFQZ"), listId, listName);
        }
        --s->depth;
        return;
    }
    const int16_t forms = Word(list.data, 0, -1);
    // With a count that does not fit, listSound keeps the loop from reading any entry.
    bool listSound = forms >= 0 && Size(list.data) >= kFormListHeaderSize + int64_t(kFormListEntrySize) * forms;
    int32_t goodForms = 0;
    for (int16_t f = 0; listSound && f < forms && s->result == 0; ++f) {
        const int32_t at = kFormListHeaderSize + kFormListEntrySize * f;
        const std::string formName = Name(list.data, at + kFormListNameOffset, 32);
        if (s->passwordsRebuilt) {
            // Cleared before the list is written at the end, so the new file does not refer to
            // groups that the rebuilt password tables no longer hold.
            SetWord(list.data, at + kFormListGroupOffset, 0);
            LogItem(s, 14, {formName});
        }
        if (CopyFormResources(s, Word(list.data, at + kFormListIdOffset, 0), formName)) ++goodForms;
        // The form's method is counted in its own group and does not affect goodForms, so a bad
        // one leaves the list's verdict as it is.
        const int16_t method = Word(list.data, at + kFormListMethodOffset, 0);
        if (method != 0 && !s->compiled)
            Count(s, kFormMethods, CheckMethodCodeResource(s, method, ToolText(kStepStrings, 78, {formName})));
    }
    if (!listSound || goodForms != forms) {
        ReportStructureProblem(s, T("TFQZ"), listId, listName, kProblemDamaged);
        MarkResourceBad(s, T("TFQZ"), listId);
    }
    if (s->repair && listSound) {
        // The words at 2 and 4 must lie between 1 and the number of forms. In a list of 3 forms a
        // 5 or a 0 becomes 1, while a 2 stays.
        for (int32_t w : {2, 4})
            if (Word(list.data, w, 1) < 1 || Word(list.data, w, 1) > forms) SetWord(list.data, w, 1);
    }
    WriteBackCheckedResource(s, list, T("TFQZ"), listId);
    --s->depth;
}

} // namespace

// Needs the table properties and the table names, which run in parallel: entry t of one belongs to
// slot t of the other. Each table's definition is loaded and checked, CopyResourcesRecursively
// follows what it leads to, and the properties and names are written last.
void CopyStructureStep(StructureToolState* s) {
    StepHeading(s, 60);
    CheckedResource properties = LoadResourceForCheck(s, T("PRQZ"), 0, ToolText(kStepStrings, 62));
    CheckedResource names = LoadResourceForCheck(s, T("WNQZ"), 0, ToolText(kStepStrings, 63));
    if (s->result != 0 || !properties.data || !names.data) {
        if (properties.data) TbxDisposeHandle(properties.data);
        if (names.data) TbxDisposeHandle(names.data);
        // An error from loading is kept; otherwise a missing resource gives result 2, as in the
        // password step.
        if (s->result == 0) s->result = 2;
        s->sound = 0;
        return;
    }
    int16_t tables = Word(properties.data, 0, 0);
    // A count larger than the resource can hold is cut to the entries that fit, so the tables that
    // are there are still copied.
    if (tables < 0 || Size(properties.data) < kPropertiesHeaderSize + int64_t(kPropertiesEntrySize) * tables)
        tables = int16_t(std::max<int64_t>(0, (Size(properties.data) - kPropertiesHeaderSize) / kPropertiesEntrySize));
    bool everyDefinition = true;
    // Shared by all tables, so a subtable already reached from one table is noticed when another
    // one names it.
    std::vector<int16_t> seen;
    for (int16_t t = 0; t < tables && s->result == 0; ++t) {
        if (ShowProgressThermometer(s, t + 1, tables) != 0) break;
        const int32_t entry = kPropertiesHeaderSize + kPropertiesEntrySize * t;
        const int16_t id = Word(properties.data, entry, 0);
        std::string tableName = "[" + Name(names.data, kTableNameSlotSize * t, kTableNameSlotSize) + "]";
        // Noted before the definition is loaded, so a subtable field that points back to its own
        // table is caught.
        seen.push_back(id);
        CheckedResource definition = LoadResourceForCheck(s, T("FIQZ"), id, tableName);
        Count(s, kTables, definition.data != 0);
        if (!definition.data) {
            everyDefinition = false;
            s->sound = 0;
            continue;
        }
        const int16_t number = Word(definition.data, kDefinitionTableNumber, 0);
        // A definition whose table number is outside 1 to tables is written as it was found, but
        // its subtables, method and forms are not followed.
        if (number < 1 || number > tables) {
            WriteIndentedCheckLogLine(s, ToolText(kToolStrings, 9, {tableName}));
            everyDefinition = false;
            s->sound = 0;
            MarkResourceBad(s, T("FIQZ"), id);
            WriteBackCheckedResource(s, definition, T("FIQZ"), id);
            continue;
        }
        if (s->passwordsRebuilt) {
            // Zeroes the five words at 2, 4, 6, 8 and 10 of this table's properties entry; the
            // word at 0 is the definition's id and stays.
            for (int w = 0; w < 5; ++w) SetWord(properties.data, entry + 2 + 2 * w, 0);
            LogItem(s, 15, {tableName});
        }
        CopyResourcesRecursively(s, definition.data, tableName, 1, &seen);
        WriteBackCheckedResource(s, definition, T("FIQZ"), id);
    }
    if (s->result != 0) {
        TbxDisposeHandle(properties.data);
        TbxDisposeHandle(names.data);
        return;
    }
    // Written after the loop because a password rebuild changes the properties table by table.
    WriteBackCheckedResource(s, properties, T("PRQZ"), 0);
    WriteBackCheckedResource(s, names, T("WNQZ"), 0);
    for (const char* type : {"FIQZ", "FOQZ", "TFQZ"}) LogOrphans(s, T(type), 64);
    // The items for groups kTables to kObjectMethods in a check; the item right after each is its
    // wording for a repair.
    static const int16_t kGroupsItems[5] = {65, 67, 69, 71, 73};
    for (int g = 0; g < 5; ++g)
        LogCounts(s, int16_t(kGroupsItems[g] + (s->repair ? 1 : 0)), s->stats[g][0], s->stats[g][1]);
    // The names have no check beyond being loaded, and this point is not reached without them,
    // hence the fixed true.
    DirectoryVerdict(s, T("WNQZ"), 0, ToolText(kStepStrings, 63), true);
    DirectoryVerdict(s, T("PRQZ"), 0, ToolText(kStepStrings, 62), everyDefinition);
}

// Looks at the "CCQZ" resources no step has visited. It therefore has to follow the steps that
// name method code, or their methods would count as orphans. Orphans whose tokens validate can
// become project methods in the new file.
void CheckResourceMapStep(StructureToolState* s) {
    LogItem(s, s->recoverOrphans ? 45 : 44);
    if (s->compiled) return;
    std::vector<int16_t> orphans;
    // The ids are gathered first because the loads below go through the same state, and the
    // catalogue should not change while it is being walked. Entries that cannot be loaded are left
    // out.
    for (const StructureCatalogueEntry& e : s->catalogue)
        if (e.type == kTypeCCQZ && !e.visited && e.state != 2) orphans.push_back(e.id);
    int32_t done = 0;
    for (int16_t id : orphans) {
        if (ShowProgressThermometer(s, ++done, int32_t(orphans.size())) != 0) return;
        if (s->verbose) ReportStructureProblem(s, kTypeCCQZ, id, "", kProblemOrphan);
        if (!LoadResourceForCheck(s, kTypeCCQZ, id, "", false).data) continue;
        const int16_t problem = ValidateStructureCode(s, id);
        if (problem != 0) {
            if (s->verbose) ReportStructureProblem(s, kTypeCCQZ, id, "", problem);
            // Code that does not validate is passed over and is not made into a project method.
            continue;
        }
        // Recovering needs both the user's choice and a repair, as it writes into the new file.
        if (!s->recoverOrphans || !s->repair) continue;
        WriteBackCheckedResource(s, {}, kTypeCCQZ, id);
        // A new project method named by the text and its number.
        const std::string name = ToolText(kToolStrings, 39) + std::to_string(++s->recovered);
        ReportStructureProblem(s, kTypeCCQZ, id, name, kProblemRecovered);
        const int16_t saved = CurrentResourceFile();
        // The directory to extend is the one in the new file, so that file is made current for the
        // lookup and for adding. This expects CheckMethodDirectoryStep to have written its "TPQZ"
        // already; otherwise a new directory is started from an empty handle.
        UseResourceFile(s->newRef);
        Handle list = GetResourceCurrentFile(T("TPQZ"), 0);
        if (!list) {
            list = TbxNewHandle(0);
            if (list) AddResource(list, T("TPQZ"), 0);
        }
        if (list) {
            const int32_t size = TbxGetHandleSize(list);
            // Grows the list by one entry: with 88 bytes the new one starts at 88. The memory
            // error is tested before writing, because after a failed resize those bytes are not
            // there.
            TbxSetHandleSize(list, size + 44);
            if (TbxMemError() == noErr) {
                std::memset(TbxDeref(list) + size, 0, 44);
                // 31 characters and the length byte fill the 32-byte name field.
                const size_t n = std::min<size_t>(name.size(), 31);
                TbxDeref(list)[size] = uint8_t(n);
                std::memcpy(TbxDeref(list) + size + 1, name.data(), n);
                // The id goes to offset 32, where CheckMethodDirectoryStep reads it.
                std::memcpy(TbxDeref(list) + size + 32, &id, 2);
                MarkResourceChanged(list);
            }
        }
        if (saved > 0) UseResourceFile(saved);
    }
}

namespace {

// Both copying steps below leave these three types out of the new file.
bool IsRegisterType(FourCharCode type) { return type == T("RegR") || type == T("RegI") || type == T("RegS"); }

// The types a step handles.
bool HandledByStep(FourCharCode type) {
    // "CCQZ" is missing from the list on purpose: code is filtered id by id in
    // CheckOtherResourcesStep, not as a whole type.
    for (const char* t : {"PRQZ", "WNQZ", "TFQZ", "FIQZ", "FOQZ", "LEQZ", "List", "ENQZ", "LIBA", "BAQZ", "MENQ",
                          "TPQZ", "PIC#", "PICT", "LiHe", "HEQZ", "PAQZ", "DBPR"})
        if (type == T(t)) return true;
    return false;
}

} // namespace

// Carries over what no other step deals with, in repair mode only. It must run after the steps
// that write method code, because it relies on writtenCode to tell what they have already written.
void CheckOtherResourcesStep(StructureToolState* s) {
    LogItem(s, 82);
    if (!s->repair) return;
    const int16_t file = ResourceFileIndex(s->structureRef);
    // A file index of 0 means that the structure file is not among the open ones.
    ResourceFileSlot* slot = file ? ResourceFileAt(file) : nullptr;
    if (!slot || !slot->map) return;
    // The pairs are collected first and copied afterwards, so that no resource is loaded or
    // written while the map's own lists are being read.
    std::vector<std::pair<FourCharCode, int16_t>> copies;
    for (int16_t t = 1; t <= MapTypeCount(slot->map); ++t) {
        Handle list = MapTypeList(slot->map, t);
        if (!list) continue;
        const FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
        if (IsRegisterType(type) || HandledByStep(type)) continue;
        for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count; ++i) {
            const int16_t id = TypeListEntries(list)[i].id;
            // Ids are signed, so 32768 is added to make an index: -32768 goes to 0 and 32767 to
            // 65535. Code not yet written, orphans included, is copied here.
            if (type == kTypeCCQZ && s->writtenCode[size_t(int32_t(id) + 32768)]) continue;
            copies.push_back({type, id});
        }
    }
    int32_t copied = 0;
    for (const auto& [type, id] : copies) {
        if (ShowProgressThermometer(s, copied + 1, int32_t(copies.size())) != 0) return;
        WriteBackCheckedResource(s, {}, type, id);
        if (s->result != 0) return;
        ++copied;
    }
    LogItem(s, 84, {std::to_string(copied)});
}

// Copies the separate toolbox resource file into its counterpart, resource by resource and without
// checks. It makes duplicates so that the source file is left unchanged.
void CopyResourcesStep(StructureToolState* s) {
    LogItem(s, 83);
    // A reference of -1 stands for a file that is not open.
    if (!s->repair || s->structureToolboxRef == -1 || s->newToolboxRef == -1) return;
    const int16_t saved = TbxCurResFile();
    int32_t copied = 0;
    TbxUseResFile(s->structureToolboxRef);
    const int16_t types = TbxCount1Types();
    for (int16_t t = 1; t <= types && s->result == 0; ++t) {
        ResType type = 0;
        // The inner loop leaves the new file current, so the source has to be selected again
        // before its types are indexed; the same holds for each resource below.
        TbxUseResFile(s->structureToolboxRef);
        TbxGet1IndType(&type, t);
        if (IsRegisterType(type)) continue;
        const int16_t count = TbxCount1Resources(type);
        for (int16_t i = 1; i <= count && s->result == 0; ++i) {
            TbxUseResFile(s->structureToolboxRef);
            Handle h = TbxGet1IndResource(type, i);
            if (!h) continue;
            int16_t id = 0;
            ResType got = 0;
            // A Pascal name can have 255 characters after its length byte.
            uint8_t name[256] = {0};
            TbxGetResInfo(h, &id, &got, name);
            Handle copy = h;
            // TbxHandToHand puts the duplicate into copy, while h remains the source file's
            // resource. A resource of size 0 gets one byte in the new file.
            const bool empty = TbxGetHandleSize(h) == 0;
            if (TbxHandToHand(&copy) != noErr) {
                s->result = -108;
                break;
            }
            if (empty) TbxSetHandleSize(copy, 1);
            TbxUseResFile(s->newToolboxRef);
            TbxAddResource(copy, type, id, name);
            const OSErr err = TbxResError();
            if (err != noErr) {
                // After a failed add the file has not taken the copy over, so it is still ours to
                // dispose.
                TbxDisposeHandle(copy);
                ReportStructureProblem(s, type, id, PTextOf(name), kProblemNotWritten);
                s->result = err;
                break;
            }
            TbxWriteResource(copy);
            // Once added, the copy belongs to the new file. It is released after being written, so
            // memory holds one duplicate at a time.
            TbxReleaseResource(copy);
            TbxUpdateResFile(s->newToolboxRef);
            ++copied;
        }
    }
    // The loops end early by way of s->result and not by returning, so the caller's current file
    // is restored in each of those cases too.
    TbxUseResFile(saved);
    LogItem(s, 84, {std::to_string(copied)});
}
