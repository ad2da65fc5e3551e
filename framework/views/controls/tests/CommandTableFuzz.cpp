// Fuzz target for 'XCOM' through CommandTable::Load. The first byte splits
// the rest into the table's resource ('XCOM' 128) and a group resource
// ('XCOM' 129, named "Group", which a leader titled "Group" reads). Whatever
// the bytes, the table holds only commands in their own slots, its count is
// the highest id it holds, and radio-group links point both ways inside it.
#include "framework/views/controls/tests/CommandTableFuzz.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandTable.h"
#include "platform/toolbox/Resources.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Works in builds where assert is compiled out. The abort lets libFuzzer keep the failing input,
// but under the unit tests it ends the whole program, not one test.
void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "command table fuzz: %s\n", message);
    std::abort();
}

struct FuzzFile {
    std::string path;
    ToolboxResourceFile* file = nullptr;
};

// Opens the file on the first call and hands the same one to later inputs, so an input costs two
// replaced resources and not a new file. The process id in the path keeps parallel runs apart.
FuzzFile& TheFile() {
    static FuzzFile fuzz;
    if (!fuzz.file) {
        const char* folder = std::getenv("TMPDIR");
        fuzz.path = std::string(folder && *folder ? folder : "/tmp") + "/CommandFuzz" +
                    std::to_string(getpid()) + ".RSR";
        fuzz.file = new ToolboxResourceFile(fuzz.path.c_str(), true);
    }
    return fuzz;
}

// The old resource goes first, so an id does not keep bytes from the previous input. A null name
// adds the resource unnamed.
void Replace(ToolboxResourceFile* file, int16_t id, const char* name, const uint8_t* data, size_t size) {
    file->RemoveResourceById(kCommandResourceType, id);
    UnicodeString63 text;
    if (name) text.SetFromAnsiText(name);
    file->AddResource(kCommandResourceType, id, name ? &text : nullptr, data, int32_t(size));
}

} // namespace

void CheckCommandTable(const CommandTable& table) {
    int32_t count = table.GetCount();
    Check(count >= 0 && count <= kMaxCommandId, "a count outside the ids");
    // True after a load, but not after any use: DeleteCommand leaves the count alone, so a table
    // whose last command was deleted would fail here.
    Check(count == 0 || table.GetCommand(count) != nullptr, "the count is not the highest id held");
    Check(table.GetCommand(0) == nullptr && table.GetCommand(count + 1) == nullptr, "a slot outside the table");
    for (int32_t id = 1; id <= count; ++id) {
        Command* command = table.GetCommand(id);
        if (!command) continue;
        Check(command->GetId() == id, "a command in another id's slot");
        // Checked from both ends: a member must be in its leader's list, and the loop below
        // requires that a listed member points back and sits in the table.
        if (Command* leader = command->GetGroupLeader()) {
            Check(table.GetCommand(leader->GetId()) == leader, "a member's leader is not in the table");
            bool listed = false;
            for (LinkedList::Cell* cell = leader->GetGroupMembers()->FirstCell(); cell; cell = cell->next)
                listed |= reinterpret_cast<Command*>(cell->item) == command;
            Check(listed, "a member its leader does not list");
        }
        for (LinkedList::Cell* cell = command->GetGroupMembers()->FirstCell(); cell; cell = cell->next) {
            auto* member = reinterpret_cast<Command*>(cell->item);
            Check(command->IsGroupLeader(), "members of a command that leads no group");
            Check(table.GetCommand(member->GetId()) == member, "a listed member is not in the table");
            Check(member->GetGroupLeader() == command, "a listed member follows another leader");
        }
    }
}

int CommandTableFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (!GetHandleManager()) GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    FuzzFile& fuzz = TheFile();
    Check(fuzz.file->IsOpen(), "the resource file did not open");
    // Scales the first byte over the size - 1 bytes that follow it. With size 101, a byte of 51
    // gives 1 + 5100 / 255 = 21, so 20 bytes go to the table and 80 to the group. 0 leaves the
    // table's resource empty and 255 the group's, and split cannot pass size.
    size_t split = 1 + (size_t(data[0]) * (size - 1)) / 255;
    Replace(fuzz.file, 128, nullptr, data + 1, split - 1);
    Replace(fuzz.file, 129, "Group", data + split, size - split);
    CommandTable table;
    table.Load(fuzz.file, 128);
    CheckCommandTable(table);
    int accepted = table.GetCount() > 0;
    // A second load replaces everything.
    table.Load(fuzz.file, 128);
    CheckCommandTable(table);
    return accepted;
}

// Clearing the pointer lets a later input open a fresh file. Called with no file open, it opens
// one through TheFile and then removes it.
void CommandTableFuzzDone() {
    FuzzFile& fuzz = TheFile();
    delete fuzz.file;
    fuzz.file = nullptr;
    std::remove(fuzz.path.c_str());
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CommandTableFuzzInput(data, size);
    return 0;
}
#endif
