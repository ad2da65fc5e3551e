// The Help menu and help tips.
//
// The Help menu (the last menu of the frame window's menu bar) lists, after
// its own first item, the help file of the structure and the help files of
// the plug-in folders that carry the structure's name: ".hlp" files (handed
// to the system help viewer, of which there is none here: the request is
// recorded) or ".htm" pages (opened by the desktop's opener).
//
// Help tips are the short texts shown for form and dialog items. They come
// from the structure's "LiHe" 0 (18-byte entries: a 16-byte length-prefixed
// text and a 16-bit tip id; the text is either ":list,index", a string of a
// string list, or a name, whose tip is the "HEQZ" resource of the id), from
// string lists, or from a form object's own "Fi" resource.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// --- The Help menu ---
enum : int32_t { kHelpSeparator = 1, kStructureHelp = 2, kPluginHelp = 5 };
enum : int32_t { kHlpHelpFile = 1, kHtmHelpFile = 2 };
// Places, tried in this order when none is given: the program's folder, the
// structure's folder, and the plug-in folders in the structure's folder, in
// the program's folder and in the engine's Windows-directory folder.
enum : int32_t {
    kHelpProgramFolder = 1,
    kHelpStructureFolder = 2,
    kHelpStructurePlugins = 3,
    kHelpProgramPlugins = 4,
    kHelpSystemPlugins = 5,
};
struct HelpMenuEntry {
    int32_t kind;
    int32_t fileKind;
    int32_t place;
    uint8_t name[32]; // length-prefixed, without extension
};

// Rebuilds the Help menu's table and items (a database opened).
void BuildHelpMenu();
const std::vector<HelpMenuEntry>& HelpMenuEntries();
// True when the choice (menu 16490 or -16490 in the high word) was an item
// of the Help menu's table and was handled.
bool HandleHelpMenuChoice(int32_t menuChoice);
// Finds the help file (name without extension) in the place and of the file
// kind given, or tries places 1 to 5 and ".hlp" before ".htm" for those
// given as 0 (and fills them in); unless testing, opens it at the context
// (0: none). True when found.
bool OpenHelpFile(const std::string& name, int32_t* place, int32_t* fileKind, int32_t context, bool test);
// The folder of a place (host path, without a trailing separator); empty
// when the place has none.
std::string HelpPlaceFolder(int32_t place);

// The help request of a form or dialog item (message 16): kind 2 (and the
// other kinds but 3 while the process runs an engine dialog) opens the
// engine's help file, the others the structure's, at the context the item
// carries. True when a help file was opened.
enum : int16_t { kHelpRequestMessage = 16 };
bool ShowContextHelp(int16_t message, int16_t kind, Handle item);

// --- Help tips ---
// The tip set of a resource file: its "LiHe" 0 entries and the ids in use.
class HelpTipSet {
public:
    explicit HelpTipSet(int16_t resourceFile) : resourceFile_(resourceFile) {}
    virtual ~HelpTipSet() = default;
    // The tip's text (length-prefixed, at most length - 1 characters, length
    // at most 256) of an id (structure) or of a list and index (engine).
    virtual bool GetTipText(int16_t idOrList, int16_t index, uint8_t* text, int16_t length) = 0;
    virtual void Open();
    virtual void Close();
    void AddId(int16_t id);
    bool HasId(int16_t id) const;
    void RemoveId(int16_t id);
    // The string-list reference of the entry of the id; false (0, 0) when
    // the entry is a name or there is none.
    bool LookUpEntry(int16_t id, int16_t* list, int16_t* index);
    int32_t EntryCount() const { return int32_t(entries_.size() / kEntrySize); }

protected:
    static constexpr size_t kEntrySize = 18;
    virtual void LoadEntries() = 0;
    virtual void UnloadEntries() { entries_.clear(); }
    // The entry of the id, or null.
    const uint8_t* FindEntry(int16_t id) const;

    int16_t resourceFile_;
    int32_t changes_ = 0;
    bool open_ = false;
    std::vector<uint8_t> entries_;
    std::vector<int16_t> ids_;
};

// Parses a tip entry's text ":list,index" (length-prefixed); false for a
// name or numbers outside 1 to 32767.
bool ParseTipReference(const uint8_t* text, int16_t* list, int16_t* index);

// The structure's tip set, made when a database opens (after its structure
// is loaded); the engine's, made at start-up over its resource file (false
// when it could not be made) and deleted at the end.
void StructureHelpTips();
bool CreateHelpTips(int16_t resourceFile);
void DeleteHelpTips();
HelpTipSet* StructureTipSet();
HelpTipSet* EngineTipSet();

// The tip text of an id (0: none), or string index of list, or the form
// object's own "Fi" resource of the number. Inside an engine dialog an id's
// tip is the string of the list, read from the resource file of the
// dialog's form whichever file is current; elsewhere the structure's tip of
// the id. References in angle brackets are expanded and the text
// (length-prefixed, in a buffer of `length` bytes) cut to length - 1
// characters. True when a text was found.
bool GetHelpTipText(int16_t id, int16_t list, int16_t index, Handle object, int16_t number, uint8_t* text,
                    int16_t length);
// The string-list reference of a tip id of the structure (0, 0 for none).
void LookUpHelpTipEntry(int16_t id, int16_t* list, int16_t* index);

// Tests: forgets the table and both tip sets.
void ResetHelp();
