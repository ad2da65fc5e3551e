// The compiled-code manager as the rest of the engine sees it.
//
// A structure may carry its methods as native x86-32 code made by an outside
// compiler: the 'MX86' resources, the variable tables 'VART' 0 and 1 and the
// segment map 'CRCM' 0. This engine runs as a 64-bit program and never
// executes such code. A structure with compiled variables opens interpreted
// when its methods carry tokenized code as well, and is refused otherwise;
// so in a running engine the mode word stays 0, the callback pointer stays
// null, and every question put to the manager gets the answer of a
// structure without compiled code.
//
// The manager itself is whole all the same (loading and the entry table,
// relocation and purge, process blocks and variables, parameter conversion,
// and the runtime entries as functions of the engine), reached through one
// entry: the caller fills the engine-wide call words, calls
// CompiledCodeManager and reads the answers back from the words.
//
// Every address that compiled code keeps in a 32-bit field (header fields,
// the entry table, variable references of kind 3, the pointers inside the
// runtime entries' descriptors) is a 32-bit reference into the compiled-code
// arena, which holds the image, the relocated segments and the process
// blocks. Kind 1 references are offsets from the image's header copy, kind 7
// offsets from the current process's block.
#pragma once

#include "engine/core/ProcessEntry.h"
#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// --- Globals a language process carries (the process switch saves and
// restores them, and engine dialogs clear the mode and callback) ---
extern int16_t CompiledArgumentWord;
extern int16_t CompiledSelectorWord;
extern CompiledFrameWords CompiledFrame;
// The running process's compiled process block (inside the arena); null
// when it has none.
extern void* CompiledProcessBlock;
// The manager's entry while compiled mode is on; null otherwise.
extern void* CompiledCallbackPointer;
// Non-zero while methods run compiled (never set here: see above).
extern int16_t CompiledModeWord;

// The selectors of the manager's entry.
enum : int16_t {
    kCompiledLoad = 1,
    kCompiledUnload = 2,
    kCompiledRunMethod = 3,
    kCompiledProcessVariable = 4,
    kCompiledPurge = 6,
    kCompiledNameHash = 7,
    kCompiledRunWithParameters = 8,
    kCompiledStopMethod = 9,
    kCompiledCurrentMethod = 10,
    kCompiledProcessStart = 11,
    kCompiledProcessEnd = 12,
    kCompiledInterprocessVariable = 13,
    kCompiledVariableSize = 14,
    kCompiledFormula = 15,
    kCompiledVersion = 16,
    kCompiledTolerance = 17,
    kCompiledVariableName = 18,
};
// The purge's argument that keeps the segments the header names loaded.
constexpr uint32_t kCompiledKeepFirstSegments = 0xFF000001u;

// The manager's engine-wide call words.
struct CompiledCallWords {
    int16_t selector;
    // The argument word as a name: a length-prefixed name (4, 13) or a buffer
    // of 256 bytes that receives one (10, 18).
    uint8_t* name;
    // The argument word as a value: 6's keep value; 14's answer (the size).
    int32_t argument;
    // The method number (3, 8).
    int16_t method;
    // The result word: a variable's arena reference (4, 13; 0 none), the
    // method's position (10), the hash (7), the version (16); in: the
    // variable's arena reference for 14 and 18.
    uint32_t result;
    // -1 when the call failed (1, 11), else 0.
    int16_t code;
    // 8: the parameter count and the interpreter's value slots (260 bytes
    // each, the result first).
    int16_t parameterCount;
    uint8_t* parameters;
    // 15: the frame value and code address of a compiled formula, and the
    // value the code left (null: none).
    int32_t frameValue;
    uint32_t codeAddress;
    TypedValue* value;
    // Set while compiled variables are bound: form objects name them by
    // reference.
    uint8_t variablesInUse;
};
CompiledCallWords& CompiledCall();

// The one entry: runs the selector in the call words. The argument is kept
// as the load's argument by selector 1.
void CompiledCodeManager(int32_t argument = 0);
// The test stand-in SetCompiledCodeStandIn installed (null: none).
extern void (*CompiledCodeStandIn)();
// Whether the manager's callback is installed (compiled mode), or a test's
// stand-in is. Read inline: every interpreted call asks it several times.
inline bool CompiledCodeInstalled() { return CompiledCallbackPointer != nullptr || CompiledCodeStandIn != nullptr; }
// Tests: a stand-in called by the entry in place of the manager, counting as
// installed code; null removes it.
void SetCompiledCodeStandIn(void (*standIn)());

// The bases of the compiled variables: the image's header copy (kind 1) and
// the current process block (kind 7); null when there are none.
uint8_t* InterprocessVariableBase();
uint8_t* ProcessVariableBase();
// The storage an arena reference (kind 3) names, when size bytes from it lie
// in the arena; null otherwise.
uint8_t* CompiledStorageAt(uint32_t reference, uint32_t size);
// The arena reference of compiled storage (0 outside the arena).
uint32_t CompiledReferenceOf(const void* storage);
// The arena reference an encoded compiled reference (length 5, kind below
// 10) stands for: kind 1 from the header copy, kind 7 from the current
// process block, any other kind the number itself; 0 when it names none.
uint32_t CompiledReferenceAddress(const uint8_t* designator);
// The bytes from compiled storage to the end of its block (-1 outside).
int32_t CompiledStorageRoom(const void* storage);

// The local frame a process carries (its CompiledFrame words), to be made
// current while its variables are looked up; zero for an unknown process.
CompiledFrameWords GetProcessLocalFrame(int16_t process);
// In compiled mode, a pointer value that names a variable by name gets the
// variable's compiled reference (kind 3) in its place; anything else, and
// every value outside compiled mode, is left alone.
void ResolveCompiledPointer(TypedValue* value);

// The database open's check of a structure holding 'VART' 0: 0 when it
// can run interpreted (each project method carries its tokenized code
// 'CCQZ'), else 4 (the open refuses it). 0 for a structure without 'VART' 0.
int16_t CheckCompiledStructureRuns();

// Quitting: the loaded code's last call and its data freed (selector 2),
// then what the manager keeps across databases (the segment map).
void UnloadCompiledCode();
void FreeCompiledNameTable();
