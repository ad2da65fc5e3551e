/*
 * Loads, grows and looks up an id-indexed array of owned commands. Load walks the entries of a
 * resource through CommandTableLoader, which reserves slots, stores each command and reads a
 * leader's members with a second, nested loader. Loading reserves more slots than it needs, and
 * the highest id seen then tells Trim where to cut. The array lives in a handle that stays locked
 * except while it is resized, so the commands pointer has to be fetched again after every resize.
 */
#include "framework/views/controls/CommandTable.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/StringObject.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"

#include <cstring>

namespace {

// Spare slots reserved while loading, removed at the end.
constexpr int32_t kLoadSpareSlots = 100;

// Multiplied as size_t, so the product is formed in the wider type before it is narrowed.
int32_t SlotBytes(int32_t n) { return int32_t(size_t(n) * sizeof(Command*)); }

} // namespace

// Reads one 'XCOM' resource into the table: its entries, and for each
// leader the entries of the resource its title names. Once a slot cannot be
// had, nothing more is read.
class CommandTableLoader : public CommandEntryVisitor {
public:
    CommandTableLoader(CommandTable* table, ResourceFile* file, Command* leader)
        : table_(table), file_(file), leader_(leader) {}

    bool VisitEntry(int32_t storedId, StringObject* title) override {
        // Id 0 makes no command, but the walk goes on.
        if (storedId == 0) return true;
        // The sign only marks a leader; the slot comes from the magnitude. Widening first keeps
        // the negation of the smallest int32_t from overflowing.
        int64_t index = storedId < 0 ? -int64_t(storedId) : storedId;
        // A member cannot be its own leader: its slot holds the leader.
        if (leader_ && index == leader_->GetId()) return true;
        // Id 40 reserves 140 slots. The largest id, 65535, asks for 65635, which is exactly the
        // limit Reserve accepts.
        if (index > kMaxCommandId || !table_->Reserve(int32_t(index) + kLoadSpareSlots)) {
            stopped = true;
            return false;
        }
        highest = index > highest ? int32_t(index) : highest;
        // Only a top-level entry can lead. A negative id among a leader's members makes an
        // ordinary member, so nesting ends after one level.
        bool leads = !leader_ && storedId < 0;
        auto* command = new Command(int32_t(index), title, leads);
        // The table owns the command from here on, so a leader is kept even if reading its members
        // stops early.
        table_->Store(int32_t(index), command);
        if (leader_) {
            command->SetGroupLeader(leader_);
            leader_->AddGroupMember(command);
            return true;
        }
        if (leads) {
            // The leader's title serves as the name of the resource to read, and the same table
            // receives the members.
            CommandTableLoader members(table_, file_, command);
            UnicodeString63 memberTitle;
            WalkCommandEntries(file_, 0, title, &memberTitle, &members);
            // Taken over before the stop is checked, so Trim does not cut off members already
            // stored. A leader 10 with a member 40 gives 40.
            highest = members.highest > highest ? members.highest : highest;
            if (members.stopped) {
                stopped = true;
                return false;
            }
        }
        return true;
    }

    bool stopped = false;
    int32_t highest = 0;

private:
    CommandTable* table_;
    ResourceFile* file_;
    Command* leader_;
};

CommandTable::~CommandTable() { Clear(); }

void CommandTable::Load(ResourceFile* file, int16_t id) {
    Clear();
    if (!file) return;
    CommandTableLoader loader(this, file, nullptr);
    UnicodeString63 title;
    WalkCommandEntries(file, id, nullptr, &title, &loader);
    // Runs after a stopped walk too: with a highest id of 40, the 140 reserved slots shrink to 40.
    Trim(loader.highest);
}

Command* CommandTable::GetCommand(int32_t id) const {
    if (id < 1 || id > count) return nullptr;
    return commands[id - 1];
}

Command* CommandTable::CreateCommand(int32_t id, StringObject* title) {
    // A taken id is refused rather than replaced, unlike in Store. Growing comes last, so a
    // refused id leaves the table's size alone.
    if (id <= 0 || id > kMaxCommandId || GetCommand(id) || !Reserve(id)) return nullptr;
    auto* command = new Command(id, title, false);
    commands[id - 1] = command;
    return command;
}

void CommandTable::DeleteCommand(int32_t id) {
    if (id < 1 || id > count) return;
    delete commands[id - 1];
    // Frees the id for CreateCommand and keeps Clear from deleting the command twice. The count
    // does not shrink.
    commands[id - 1] = nullptr;
}

bool CommandTable::IsCommandEnabled(int32_t id) const {
    Command* command = GetCommand(id);
    return command && command->IsEnabled();
}

bool CommandTable::UpdateEditCommands(uint8_t flags, StringObject* title1, StringObject* title2, bool force) {
    // Gathers the present states in the layout of flags: commands 1 and 3 enabled give binary 101,
    // or 5. A free slot reads as disabled.
    uint8_t current = 0;
    for (int32_t n = 1; n <= 7; ++n)
        if (IsCommandEnabled(n)) current |= uint8_t(1 << (n - 1));
    if (Command* first = GetCommand(1)) first->SetTitle(title1);
    if (Command* second = GetCommand(2)) second->SetTitle(title2);
    // Bit 7 belongs to no edit command and is masked out of the comparison.
    if (!force && (flags & 0x7F) == current) return false;
    for (int32_t n = 1; n <= 7; ++n)
        if (Command* command = GetCommand(n)) command->SetEnabled((flags >> (n - 1)) & 1, force);
    return true;
}

bool CommandTable::Reserve(int32_t n) {
    if (count >= n) return true;
    if (n > kMaxCommandId + kLoadSpareSlots) return false;
    HandleManager* manager = GetHandleManager();
    if (!slots) {
        Handle fresh = manager->NewHandleClear(SlotBytes(n), 0);
        if (!fresh) return false;
        slots = fresh;
        commands = static_cast<Command**>(manager->LockHandle(slots));
    } else {
        // Unlocked so that the handle may move while growing. It is locked and its address read
        // again even when growing fails, because the old slots remain in use.
        manager->UnlockHandle(slots);
        bool grown = manager->SetHandleSizeClear(slots, SlotBytes(n));
        commands = static_cast<Command**>(manager->LockHandle(slots));
        // The slots stay as they were when the handle could not grow.
        if (!grown) return false;
    }
    // Raised only after success, so count never covers slots that do not exist.
    count = n;
    return true;
}

void CommandTable::Store(int32_t id, Command* command) {
    // The caller must have reserved the slot. When an id occurs twice in a load, the later entry
    // replaces the earlier; deleting a free slot's null does nothing.
    Command*& slot = commands[id - 1];
    delete slot;
    slot = command;
}

void CommandTable::Trim(int32_t n) {
    if (!slots || n >= count) return;
    // Must come before the shrink, which drops the only pointers the table has to these commands.
    for (int32_t id = n + 1; id <= count; ++id) delete commands[id - 1];
    HandleManager* manager = GetHandleManager();
    manager->UnlockHandle(slots);
    manager->SetHandleSize(slots, SlotBytes(n));
    commands = static_cast<Command**>(manager->LockHandle(slots));
    count = n;
}

void CommandTable::Clear() {
    // The commands go first, while the handle holding their addresses is still locked. On an empty
    // table nothing happens, and the reset fields let Reserve start afresh.
    for (int32_t id = 1; id <= count; ++id) delete commands[id - 1];
    if (slots) {
        HandleManager* manager = GetHandleManager();
        manager->UnlockHandle(slots);
        manager->DisposeHandle(slots);
    }
    slots = 0;
    commands = nullptr;
    count = 0;
}
