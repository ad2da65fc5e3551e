/*
 * Turns stored key-binding and command tables into lists of live KeyBinding and Command objects.
 * Each load copies the resource's bytes into a vector, works out how many whole entries they hold
 * and reads the fields from that copy. Commands go through WalkCommandEntries, which hands entries
 * to a visitor; the list-building visitor starts a second walk when it meets a radio-group leader.
 * The lists hold the objects as pointers cast to integers.
 */
#include "framework/views/KeyResources.h"

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kKeyEntrySize = 6;
constexpr int32_t kCommandEntrySize = 36;
constexpr int32_t kTitleSize = 32;

// The entries that lie wholly inside the data, at most the stored count.
int32_t EntriesInside(const std::vector<uint8_t>& bytes, int32_t entrySize) {
    // The count is signed, so zero or a negative value gives no entries. With 20 bytes and 6-byte
    // entries (20 - 2) / 6 = 3 fit: a stored count of 5 gives 3, a count of 2 gives 2.
    if (bytes.size() < 2) return 0;
    int16_t count;
    std::memcpy(&count, bytes.data(), 2);
    int32_t fit = int32_t((bytes.size() - 2) / size_t(entrySize));
    return count < 1 ? 0 : count < fit ? count : fit;
}

// Copies the bytes out because entries start behind a 2-byte count: a 32-bit id can sit at offset
// 2 or 14, where a direct read would be misaligned. The caller keeps the value inside the data.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void DeleteItems(LinkedList* list) {
    while (list->GetCount() > 0) {
        auto* object = reinterpret_cast<RootObject*>(list->ValueAt(1));
        list->RemoveAt(1, true);
        delete object;
    }
}

} // namespace

std::vector<uint8_t> ReadResourceBytes(ResourceFile* file, Handle resource) {
    std::vector<uint8_t> bytes;
    if (!resource) return bytes;
    int32_t size = file->GetResourceSize(resource);
    auto* data = static_cast<const uint8_t*>(file->LockResource(resource));
    if (data && size > 0) bytes.assign(data, data + size);
    file->UnlockResource(resource);
    return bytes;
}

void ReadResourceTitle(ResourceFile* file, const std::vector<uint8_t>& bytes, size_t offset, StringObject* title) {
    uint8_t reference[kTitleSize + 1];
    std::memcpy(reference, bytes.data() + offset, kTitleSize);
    // For a text the first byte is its length; only 31 bytes follow it in the field, so a stored
    // 200 is cut to 31.
    if (reference[0] > kTitleSize - 1) reference[0] = kTitleSize - 1;
    file->GetStringByReference(title, reference);
}

int32_t LoadKeyBindings(LinkedList* list, ResourceFile* file, int16_t id) {
    if (!list || !file) return 0;
    Handle resource = file->GetResource(kKeyBindingResourceType, id, nullptr);
    if (!resource) return 0;
    std::vector<uint8_t> bytes = ReadResourceBytes(file, resource);
    DeleteItems(list);
    int32_t count = EntriesInside(bytes, kKeyEntrySize);
    for (int32_t i = 0; i < count; ++i) {
        size_t at = 2 + size_t(i) * kKeyEntrySize;
        int32_t commandId = At<int32_t>(bytes, at);
        uint8_t key = bytes[at + 4], flags = bytes[at + 5];
        auto* binding = new KeyBinding(commandId, key, flags & 0x80, flags & 0x40, flags & 0x20, flags & 0x10);
        // The "must match" bits are ORed in so that the flags set by the constructor stay. Stored
        // flags 0xA8 (1010 1000) mean Ctrl and Shift, with only Ctrl required to match.
        binding->flags |= uint8_t(((flags & 0x08) ? kKeyFlagCtrlSignificant : 0) | ((flags & 0x04) ? kKeyFlagAltSignificant : 0) |
                                  ((flags & 0x02) ? kKeyFlagShiftSignificant : 0));
        list->AddLastValue(reinterpret_cast<intptr_t>(binding));
    }
    file->ReleaseResource(resource);
    return 1;
}

int32_t WalkCommandEntries(ResourceFile* file, int16_t id, StringObject* name, StringObject* title,
                           CommandEntryVisitor* visitor) {
    if (!file || !title || !visitor) return 0;
    Handle resource = name ? file->GetNamedResource(kCommandResourceType, name, nullptr)
                           : file->GetResource(kCommandResourceType, id, nullptr);
    if (!resource) return 0;
    // Released before the entries are visited: a visitor may read another
    // 'XCOM' (or this one again, by name).
    std::vector<uint8_t> bytes = ReadResourceBytes(file, resource);
    file->ReleaseResource(resource);
    int32_t count = EntriesInside(bytes, kCommandEntrySize);
    for (int32_t i = 0; i < count; ++i) {
        size_t at = 2 + size_t(i) * kCommandEntrySize;
        ReadResourceTitle(file, bytes, at + 4, title);
        if (!visitor->VisitEntry(At<int32_t>(bytes, at), title)) break;
    }
    return 1;
}

namespace {

// Appends each entry's command to the list; a leader's members follow it.
class CommandListReader : public CommandEntryVisitor {
public:
    CommandListReader(LinkedList* list, ResourceFile* file, Command* leader)
        : list_(list), file_(file), leader_(leader) {}

    bool VisitEntry(int32_t id, StringObject* title) override {
        // Only a top-level walk opens a group: inside a member list leader_ is set, so a negative
        // id there gives a plain member and the recursion ends one level down. A stored -500 at
        // the top makes command 500 a leader.
        bool leads = !leader_ && id < 0;
        auto* command = new Command(id < 0 ? -id : id, title, leads);
        list_->AddLastValue(reinterpret_cast<intptr_t>(command));
        if (leader_) {
            command->SetGroupLeader(leader_);
            leader_->AddGroupMember(command);
        } else if (leads) {
            CommandListReader members(list_, file_, command);
            UnicodeString255 memberTitle;
            WalkCommandEntries(file_, 0, title, &memberTitle, &members);
        }
        return true;
    }

private:
    LinkedList* list_;
    ResourceFile* file_;
    Command* leader_;
};

} // namespace

int32_t LoadCommandList(LinkedList* list, ResourceFile* file, int16_t id) {
    // The resource is looked up before the list is emptied, so a missing one leaves the old
    // commands in place.
    if (!list || !file || !file->GetResource(kCommandResourceType, id, nullptr)) return 0;
    DeleteItems(list);
    CommandListReader reader(list, file, nullptr);
    UnicodeString255 title;
    return WalkCommandEntries(file, id, nullptr, &title, &reader);
}
