/*
 * Maps trap words to routine pointers that a program can read, replace and reset. The table is
 * built on first use with each current routine equal to the shipped one. Lookups go through Find,
 * which uses an index over the low byte of the trap word and falls back to a scan. The get and set
 * calls touch the current pointer alone, so a reset can restore the shipped ones.
 */
#include "platform/toolbox/Traps.h"

#include "platform/toolbox/TrapBases.h"

#include <array>

namespace {

// The shipped pointer stays as built, and calls go through current.
struct TrapSlot {
    uint16_t trap;
    TrapRoutine shipped;
    TrapRoutine current;
};

// The order of the entries carries no meaning, as slots are found by trap word. The size has to
// match the list: with fewer entries the rest would be zeroed slots.
std::array<TrapSlot, 29> Shipped() {
    using namespace trapbase;
    return {{
        {kTrapSetOrigin, AsTrapRoutine(&SetOrigin), nullptr},
        {kTrapBeginUpdate, AsTrapRoutine(&BeginUpdate), nullptr},
        {kTrapInvalRect, AsTrapRoutine(&InvalRect), nullptr},
        {kTrapInvalRgn, AsTrapRoutine(&InvalRgn), nullptr},
        {kTrapSystemTask, AsTrapRoutine(&SystemTask), nullptr},
        {kTrapEndUpdate, AsTrapRoutine(&EndUpdate), nullptr},
        {kTrapUpdateResFile, AsTrapRoutine(&UpdateResFile), nullptr},
        {kTrapModalDialog, AsTrapRoutine(&ModalDialog), nullptr},
        {kTrapShowWindow, AsTrapRoutine(&ShowWindow), nullptr},
        {kTrapHideWindow, AsTrapRoutine(&HideWindow), nullptr},
        {kTrapNewCWindow, AsTrapRoutine(&NewCWindow), nullptr},
        {kTrapSetCursor, AsTrapRoutine(&SetCursor), nullptr},
        {kTrapNewWindow, AsTrapRoutine(&NewWindow), nullptr},
        {kTrapCloseWindow, AsTrapRoutine(&CloseWindow), nullptr},
        {kTrapFrontWindow, AsTrapRoutine(&FrontWindow), nullptr},
        {kTrapSelectWindow, AsTrapRoutine(&SelectWindow), nullptr},
        {kTrapDrawMenuBar, AsTrapRoutine(&DrawMenuBar), nullptr},
        {kTrapSetMenuBar, AsTrapRoutine(&SetMenuBar), nullptr},
        {kTrapHiliteMenu, AsTrapRoutine(&HiliteMenu), nullptr},
        {kTrapWaitNextEvent, AsTrapRoutine(&WaitNextEvent), nullptr},
        {kTrapGetNextEvent, AsTrapRoutine(&GetNextEvent), nullptr},
        {kTrapStillDown, AsTrapRoutine(&StillDown), nullptr},
        {kTrapWaitMouseUp, AsTrapRoutine(&WaitMouseUp), nullptr},
        {kTrapEventAvail, AsTrapRoutine(&EventAvail), nullptr},
        {kTrapGetKeys, AsTrapRoutine(&GetKeys), nullptr},
        {kTrapGetFontInfo, AsTrapRoutine(&GetFontInfo), nullptr},
        {kTrapTrackControl, AsTrapRoutine(&TrackControl), nullptr},
        {kTrapEraseRect, AsTrapRoutine(&EraseRect), nullptr},
        {kTrapPluginHook, nullptr, nullptr},
    }};
}

std::array<TrapSlot, 29>& Table() {
    // A function static, so the table is ready for whichever call comes first.
    static std::array<TrapSlot, 29> table = [] {
        auto t = Shipped();
        for (TrapSlot& slot : t) slot.current = slot.shipped;
        return t;
    }();
    return table;
}

// Every trap call and patch looks its slot up (the scheduler several times a
// turn): the slot of each low byte of a trap number (all differ), checked
// against the whole number.
TrapSlot* Find(uint16_t trap) {
    static const std::array<uint8_t, 256> kSlotOfLowByte = [] {
        std::array<uint8_t, 256> index;
        index.fill(0xFF);
        const auto& table = Table();
        for (size_t i = 0; i < table.size(); ++i) index[table[i].trap & 0xFF] = uint8_t(i);
        return index;
    }();
    // 0xAA45 has low byte 0x45 and leads to slot 10. 0xA845 leads there too, but the whole number
    // differs, so the scan runs and gives null. The scan would also find a trap whose low byte a
    // later entry had taken over.
    const uint8_t at = kSlotOfLowByte[trap & 0xFF];
    if (at != 0xFF && Table()[at].trap == trap) return &Table()[at];
    for (TrapSlot& slot : Table())
        if (slot.trap == trap) return &slot;
    return nullptr;
}

} // namespace

TrapRoutine TbxNGetTrapAddress(uint16_t trap, int16_t) {
    // Null comes back both for a trap outside the table and for the plug-in slot while nothing is
    // set there.
    TrapSlot* slot = Find(trap);
    return slot ? slot->current : nullptr;
}

void TbxNSetTrapAddress(TrapRoutine routine, uint16_t trap, int16_t) {
    if (TrapSlot* slot = Find(trap)) slot->current = routine;
}

void TbxResetTrapTable() {
    for (TrapSlot& slot : Table()) slot.current = slot.shipped;
}
