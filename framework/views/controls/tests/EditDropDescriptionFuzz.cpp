// Whatever the bytes of an 'XEDT' or 'XDRP': a field the description does
// not hold reads as absent (no filter, no flags), a drop-down reads no more
// items than lie wholly inside the data (an item count is never trusted),
// the controls draw, and building and deleting them leaves no handle behind.
#include "framework/views/controls/tests/EditDropDescriptionFuzz.h"

#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/View.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/PopupControls.h"
#include "framework/views/tests/FuzzWorld.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition, const char* message) { FuzzCheck("edit and drop-down description fuzz", condition, message); }

// A view that answers every command id with its one command.
class AnyCommandHost : public View {
public:
    AnyCommandHost() : View(nullptr, nullptr), command(1) { SetSize(200, 100, false); }
    ~AnyCommandHost() override {
        // The controls go before the command they are bound to.
        while (Pane* pane = GetSubview(1)) delete pane;
    }
    Command* FindCommand(int32_t) override { return &command; }
    Command command;
};

FuzzWorld& Scratch() {
    static FuzzWorld world;
    return world;
}

FuzzWorld& TheWorld() {
    FuzzWorld& world = Scratch();
    if (!world.file) {
        world.Open("EditDropFuzz", nullptr);
        // A campaign that does not end the target itself still leaves no file.
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) std::atexit(&EditDropDescriptionFuzzDone);
        cleanupRegistered = true;
    }
    return world;
}

constexpr ResType kEdit = MakeFourCharCode("XEDT");

} // namespace

int EditDropDescriptionFuzzInput(ResType type, const uint8_t* data, size_t size) {
    FuzzWorld& world = TheWorld();
    Check(world.file->IsOpen(), "the scratch file did not open");
    world.Replace(type, 1, data, size);
    int32_t handlesBefore = TbxLiveHandleCount();
    int made = 0;
    {
        AnyCommandHost host;
        if (type == kEdit) {
            auto* edit = new EditControl(&host, nullptr, world.file, 1, 0);
            if (size < 56) Check(edit->GetFilter() == nullptr, "a filter kind read past the data");
        } else {
            auto* drop = new DropDownControl(&host, nullptr, world.file, 1, 0);
            if (size < 64) Check(!drop->editable, "flags read past the data");
            uint32_t kind = 0;
            if (size >= 62) std::memcpy(&kind, data + 58, 4);
            bool ownList = kind == MakeFourCharCode("TEXT") || kind == MakeFourCharCode("LONG") ||
                           kind == MakeFourCharCode("REAL");
            size_t whole = size >= 68 ? (size - 68) / 66 : 0;
            if (DynamicArray* items = drop->GetItems()) {
                made = 1;
                if (ownList) Check(size_t(items->GetCount()) <= whole, "more items than the data holds");
                Check(items->GetCurrentIndex() <= items->GetCount(), "a current item past the list");
            }
            // A description of command 0 binds nothing and so has no list.
            Check(drop->GetCommand() || !drop->HasItems(), "an unbound control with a list");
            drop->GetListHeight(1000);
        }
        host.command.SetData(nullptr, false);
        host.command.SetValueUndefined(nullptr, false);
    }
    Check(TbxLiveHandleCount() <= handlesBefore, "a handle was left behind");
    return made;
}

void EditDropDescriptionFuzzDone() {
    Scratch().Close();
}
