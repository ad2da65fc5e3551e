// The structure format upgrade of the database open.
#include "engine/tools/admin/StructureCheck.h"

#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/db/Users.h"
#include "engine/tools/admin/UsersEditor.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {

// The header must be longer than 4 bytes, because the format is the single byte at this offset.
constexpr int32_t kFormatOffset = 4;
constexpr int16_t kOpenAlerts = 400, kNewerFormatItem = 12, kCompiledFormatItem = 14;
constexpr int16_t kConvertQuestionItem = 2;
constexpr int16_t kDataPathId = 13000;

void AlertItem(int16_t list, int16_t item) {
    uint8_t message[256];
    GetIndexedString(message, list, item);
    ShowAlert(message);
}

// Runs f with the structure's toolbox resource file current; false when it
// cannot be opened. The level is ended either way: a failed open takes one
// too, and one left behind would keep the file from ever opening again.
template <class F> bool InStructureToolboxFile(F f) {
    // The file that was current is saved and put back around f, so callers' later resource calls
    // still look where they did before. f may use the "1" calls, which search the current file
    // alone.
    const bool opened = OpenStructureResourceFile();
    if (opened) {
        const int16_t saved = TbxCurResFile();
        TbxUseResFile(StructureToolboxRef());
        f(StructureToolboxRef());
        TbxUseResFile(saved);
    }
    CloseStructureResourceFile();
    return opened;
}

} // namespace

bool UpgradeStructureFormat(Handle header, uint8_t allowWriting) {
    // A size of exactly 4 is refused too, since byte 4 would then lie just past the end.
    if (!header || TbxGetHandleSize(header) <= kFormatOffset) return false;
    const uint8_t format = TbxDeref(header)[kFormatOffset];
    if (format < 10) return false;
    if (format > kCurrentStructureFormat) {
        // A newer structure: the open goes on without renewing anything.
        AlertItem(kOpenAlerts, kNewerFormatItem);
        return true;
    }
    if (format < kCurrentStructureFormat) {
        if (Handle compiled = GetResource(MakeFourCharCode("VART"), 0, 0)) {
            // The test is whether "VART" 0 exists; its content is not needed, so it is released at
            // once.
            ReleaseResource(compiled);
            AlertItem(kOpenAlerts, kCompiledFormatItem);
            return false;
        }
        if (!AskConvertConfirm(kConvertQuestionItem)) return false;
        // Without writing, an accepted conversion leaves the format byte and the stored path
        // alone, yet the open still goes on to the "INQZ" step below.
        if (allowWriting) {
            TbxDeref(header)[kFormatOffset] = kCurrentStructureFormat;
            MarkResourceChanged(header);
            InStructureToolboxFile([](int16_t file) {
                if (Handle path = TbxGet1Resource(MakeFourCharCode("STR "), kDataPathId)) {
                    // Removing a resource takes it out of the file's map but leaves its memory to
                    // the caller, hence the dispose that follows. The update then writes the
                    // changed map to disk.
                    TbxRmveResource(path);
                    TbxDisposeHandle(path);
                    TbxUpdateResFile(file);
                }
            });
        }
    }
    // "INQZ" 0 becomes a copy of "INQZ" 1.
    InStructureToolboxFile([](int16_t file) {
        Handle source = TbxGet1Resource(MakeFourCharCode("INQZ"), 1);
        if (!source) return;
        // TbxHandToHand replaces the handle it is given with a duplicate, so source remains the
        // file's own resource. The duplicate is made before the old "INQZ" 0 is removed: if memory
        // runs out, the old one is still there.
        Handle copy = source;
        if (TbxHandToHand(&copy) != noErr) return;
        if (Handle old = TbxGet1Resource(MakeFourCharCode("INQZ"), 0)) {
            TbxRmveResource(old);
            TbxDisposeHandle(old);
        }
        static const uint8_t kNoName[1] = {0};
        // From here the copy belongs to the resource file, so it is not disposed here.
        TbxAddResource(copy, MakeFourCharCode("INQZ"), 0, kNoName);
        TbxWriteResource(copy);
        TbxUpdateResFile(file);
    });
    return true;
}

bool CheckPasswordImage(const uint8_t* bytes, int32_t size, uint8_t* designer) {
    if (!UsersImageIsWhole(bytes, size)) return false;
    if (!designer) return true;
    // Clearing first gives the caller a zeroed record when the image is whole but holds no users,
    // a case that still answers true.
    std::memset(designer, 0, kUserRecordSize);
    int16_t first = 0;
    std::memcpy(&first, bytes, 2);
    // The cast matters: 0xA0A0 read into a signed word is negative and would not equal the
    // constant.
    const bool marked = uint16_t(first) == 0xA0A0;
    int16_t users = 0;
    std::memcpy(&users, bytes + (marked ? 2 : 0), 2);
    if (users < 1) return true;
    // A marked image has a 6-byte header (mark and two counts), an older one 4 bytes (the two
    // counts).
    const uint8_t* record = bytes + (marked ? 6 : 4);
    if (marked) {
        std::memcpy(designer, record, kUserRecordSize);
    } else {
        // An older record keeps its first 68 bytes in place.
        std::memcpy(designer, record, 68);
        // The other 28 of the older 96 bytes move up to 84, so 84 + 28 = 112 fills the record.
        // Bytes 68 to 83 have no older counterpart and stay 0.
        std::memcpy(designer + 84, record + 68, 28);
    }
    return true;
}

std::vector<uint8_t> RebuiltDesignerResource(const uint8_t* designer) {
    // 6 header bytes and one 112-byte user make 118 bytes, zeroed so that whatever is not set
    // below reads as 0.
    std::vector<uint8_t> out(6 + kUserRecordSize, 0);
    const int16_t header[3] = {int16_t(0xA0A0), 1, 0};
    std::memcpy(out.data(), header, 6);
    uint8_t* user = out.data() + 6;
    if (designer) {
        std::memcpy(user + kUserNameOffset, designer + kUserNameOffset, 32);
        std::memcpy(user + kUserPasswordOffset, designer + kUserPasswordOffset, 16);
    }
    // The loop starts at 1 because byte 0 is the name's length, which must stay 0 for the method
    // to be empty.
    for (int i = 1; i < 16; ++i) user[kUserStartupMethodOffset + i] = uint8_t(TbxRandom());
    std::memset(user + kUserWindowRectOffset, 0xFF, 16);
    return out;
}

std::vector<uint8_t> EmptyUsersResource() {
    std::vector<uint8_t> out(6, 0);
    const int16_t header[3] = {int16_t(0xA0A0), 0, 0};
    std::memcpy(out.data(), header, 6);
    return out;
}
