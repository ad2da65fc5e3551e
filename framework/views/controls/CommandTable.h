// CommandTable: the commands of a docking view or form dialog, one slot per
// id (slot id - 1), read from an 'XCOM' resource.
//
// The slots are command addresses in a relocatable handle of the handle
// manager, locked while the table holds it; ids need not be dense, a free
// id's slot is null. The table owns its commands. Ids run from 1 to
// kMaxCommandId: a larger id is refused like a slot that cannot be had, so
// a damaged resource can never ask for a huge table.
#pragma once

#include "framework/foundation/RootObject.h"

class Command;
class ResourceFile;
class StringObject;

constexpr int32_t kMaxCommandId = 65535;

class CommandTable : public RootObject {
public:
    CommandTable() = default;
    ~CommandTable() override;
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Replaces the contents with the commands of 'XCOM' id, each leader's
    // members read from the 'XCOM' named by its title. A missing resource
    // leaves the table empty; a slot that cannot be had stops the reading
    // with the commands made so far.
    void Load(ResourceFile* file, int16_t id);
    // None for an id outside 1..count or a free slot.
    Command* GetCommand(int32_t id) const;
    // None when the id is not above 0, taken, or the table cannot grow.
    Command* CreateCommand(int32_t id, StringObject* title);
    // Deletes the command of a slot 1..count; other ids are ignored.
    void DeleteCommand(int32_t id);
    bool IsCommandEnabled(int32_t id) const;
    // Commands 1 to 7 are the edit commands: flags bit n - 1 enables
    // command n. The titles of commands 1 and 2 are always set; the enabled
    // states only when they differ from flags or with force. True when the
    // states were set.
    bool UpdateEditCommands(uint8_t flags, StringObject* title1, StringObject* title2, bool force);
    // At least n slots (new ones free); false when they cannot be had (the
    // table is then unchanged).
    bool Reserve(int32_t n);
    // Deletes every command and the slots.
    void Clear();
    int32_t GetCount() const { return count; }

private:
    // Stores the command in slot id - 1, deleting the one it replaces.
    void Store(int32_t id, Command* command);
    // Shrinks the slots to n.
    void Trim(int32_t n);
    friend class CommandTableLoader;

    int32_t count = 0;
    Handle slots = 0;
    // The locked handle's contents.
    Command** commands = nullptr;
};
