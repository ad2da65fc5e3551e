// The readers of the key-binding ('XKEY') and command ('XCOM') resources.
// Both read the resource as the resource manager hands it out (host order)
// and take entries only while they lie inside the resource: a count larger
// than the data reads what is there.
//
// 'XKEY': a 16-bit count, then 6-byte entries: the command id (32-bit), the
// key (a framework key code) and the flags (bit 7 Ctrl, 6 Alt, 5 Shift,
// 4 the extra flag, 3 Ctrl must match, 2 Alt must match, 1 Shift must match).
// 'XCOM': a 16-bit count, then 36-byte entries: the command id (32-bit; a
// negative id marks the leader of a radio group whose members the 'XCOM'
// resource named by its title lists) and a 32-byte title reference.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <vector>

class LinkedList;
class ResourceFile;
class StringObject;

constexpr uint32_t kKeyBindingResourceType = 0x584B4559; // 'XKEY'
constexpr uint32_t kCommandResourceType = 0x58434F4D;    // 'XCOM'

// Empties the list (deleting its bindings) and fills it with new
// KeyBinding objects; 0 when the resource does not exist (the list is then
// unchanged), else 1.
int32_t LoadKeyBindings(LinkedList* list, ResourceFile* file, int16_t id);
// Empties the list (deleting its commands) and fills it with new Command
// objects, each radio-group leader's members right after it; 0 when the
// resource does not exist, else 1.
int32_t LoadCommandList(LinkedList* list, ResourceFile* file, int16_t id);

// Takes the entries of an 'XCOM' resource one at a time.
class CommandEntryVisitor {
public:
    // The id as stored and the resolved title; false stops the walk.
    virtual bool VisitEntry(int32_t id, StringObject* title) = 0;

protected:
    ~CommandEntryVisitor() = default;
};
// The one reader of 'XCOM': reads the resource (by id, or by name when a
// name is given), releases it, then hands each entry that lies wholly
// inside it to the visitor in order, its title resolved into title. 0 when
// the resource does not exist, else 1.
int32_t WalkCommandEntries(ResourceFile* file, int16_t id, StringObject* name, StringObject* title,
                           CommandEntryVisitor* visitor);
// The resource's bytes, copied while it is locked (empty for none). The
// framework's resource readers read these, never the handle itself.
std::vector<uint8_t> ReadResourceBytes(ResourceFile* file, Handle resource);
// A 32-byte title field at offset (a length-prefixed text, or a 'STR#'
// reference) resolved through the file's string resources.
void ReadResourceTitle(ResourceFile* file, const std::vector<uint8_t>& bytes, size_t offset, StringObject* title);
