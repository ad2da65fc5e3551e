// The structure check and repair tool: the request, the run's state and
// step table, the resource catalogue, loading and writing back, problem
// reports, the log and the statistics.
#include "engine/tools/admin/StructureToolState.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/StringObject.h"
// (after the string classes it builds on)
#include "framework/foundation/HandleStrings.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/FormDialog.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Cleared when a run starts, marked step by step in RunSteps, and given the rest when the run
// finishes. LastStructureCheck hands out a reference to it, so a caller that keeps that reference
// sees the next run's values.
StructureCheckOutcome gOutcome;
// Asked by ShowProgressThermometer with the current step, the count done and the total. A true
// answer ends the run with -128. It stays in place from run to run until another one is set, and
// null means nobody is asked.
StructureCheckStopProc gStopProc = nullptr;
constexpr int32_t kStructureReadWindow = 1 << 20;

// The first character goes into the highest byte, so "PICT" gives 0x50494354. Each one passes
// through uint8_t because a plain char above 127 would otherwise be sign-extended over the bytes
// beside it. The text must have at least four characters.
constexpr FourCharCode T(const char* c) {
    return FourCharCode(uint8_t(c[0])) << 24 | FourCharCode(uint8_t(c[1])) << 16 | FourCharCode(uint8_t(c[2])) << 8 |
           FourCharCode(uint8_t(c[3]));
}

// Without a selection every type; with one, each selected type's group.
std::vector<FourCharCode> SelectedTypes(const std::vector<StructureCheckType>& types, uint8_t* selected) {
    // The flags in selected are indexed by step number, 1 to 8, and later become the step modes in
    // FillSteps. The returned list decides which types BuildCatalogue takes from the resource map.
    static const char* const kAll[] = {"CCQZ", "PRQZ", "WNQZ", "TFQZ", "FIQZ", "FOQZ", "LEQZ",
                                       "List", "ENQZ", "LIBA", "BAQZ", "MENQ", "TPQZ", "PIC#",
                                       "PICT", "LiHe", "HEQZ", "PAQZ", "DBPR"};
    std::vector<FourCharCode> out;
    if (types.empty()) {
        for (const char* t : kAll) out.push_back(T(t));
        for (int i = 1; i <= 8; ++i) selected[i] = 1;
        return out;
    }
    struct Group {
        int step;
        std::vector<const char*> types;
    };
    // One selected type brings in its whole group, because a step checks its types together:
    // "LIBA" alone also brings "BAQZ" and "MENQ" and turns on step 3. "CCQZ" stands in three
    // groups and so needs the sub-type rule below.
    static const Group kGroups[] = {
        {3, {"LIBA", "BAQZ", "MENQ"}},     {4, {"DBPR", "CCQZ"}}, {2, {"LEQZ", "List", "ENQZ"}},
        {8, {"CCQZ", "PRQZ", "WNQZ", "TFQZ", "FIQZ", "FOQZ"}}, {5, {"TPQZ", "CCQZ"}},
        {7, {"LiHe", "HEQZ"}},             {1, {"PAQZ"}},         {6, {"PIC#", "PICT"}}};
    // A group is taken once, however many of its types are selected, and a type shared by two
    // groups is listed once. With groups 4 and 5 both taken, "CCQZ" is in the list a single time.
    auto add = [&](const Group& g) {
        if (selected[g.step]) return;
        selected[g.step] = 1;
        for (const char* t : g.types)
            if (std::find(out.begin(), out.end(), T(t)) == out.end()) out.push_back(T(t));
    };
    for (const StructureCheckType& t : types) {
        for (const Group& g : kGroups) {
            bool member = false;
            for (const char* m : g.types) member = member || T(m) == t.type;
            // The plain membership test would turn on steps 4, 5 and 8 for any code entry, so the
            // sub-type replaces it here. Code with sub-type 0 selects step 4 and adds "DBPR" and
            // "CCQZ"; with "TPQZ" it selects step 5 instead. A sub-type not named here selects
            // nothing.
            if (t.type == T("CCQZ")) {
                // Code alone selects the group its sub-type names.
                if (g.step == 8) member = t.subType == T("FIQZ") || t.subType == T("FOQZ") || t.subType == T("TFQZ");
                else if (g.step == 5) member = t.subType == T("TPQZ");
                else if (g.step == 4) member = t.subType == T("DBPR") || t.subType == 0;
            }
            if (member) add(g);
        }
    }
    return out;
}

std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string TypeText(FourCharCode type) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((type >> (24 - 8 * i)) & 0xFF);
    return s;
}

// The caller's buffer needs 64 bytes: the length byte and up to 63 characters. Longer names are
// cut, and control characters become question marks so that they cannot disturb a displayed line.
void DisplayName(uint8_t* out, const std::string& name) {
    const size_t n = std::min<size_t>(name.size(), 63);
    out[0] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) {
        const auto c = uint8_t(name[i]);
        out[i + 1] = c < 32 ? uint8_t('?') : c;
    }
}

// The caller owns the new handle. Null means there was no memory; an empty vector gives a handle
// of size zero.
Handle CopyOf(const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// Writes the word in the machine's own byte order. The copy goes through memcpy because the offset
// need not be aligned, and the vector must already reach two bytes past it.
void PutWord(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The room counts the length byte, so a room of 32 holds at most 31 characters. It must be between
// 1 and 256 for the length to fit its byte, and the vector must already be long enough, since
// nothing is grown here.
void PutPString(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t room) {
    const size_t n = std::min(text.size(), room - 1);
    b[at] = uint8_t(n);
    std::memcpy(b.data() + at + 1, text.data(), n);
}

// The one-line method of a replaced method's text.
std::vector<uint8_t> TokenizedLine(const std::string& line) {
    // The layout is ten bytes of header, eight zeros and the word -1, then a two-byte size and the
    // tokenized code. Without memory for either handle only the ten header bytes come back.
    std::vector<uint8_t> resource(10, 0);
    const int16_t count = -1;
    std::memcpy(resource.data() + 8, &count, 2);
    Handle text = TbxNewHandle(int32_t(line.size()));
    if (text && !line.empty()) std::memcpy(TbxDeref(text), line.data(), line.size());
    Handle code = TbxNewHandleClear(kNewCodeSize);
    if (text && code) {
        TokenizeFormula(0, code, text, int32_t(line.size()), 1);
        // The size is read after the tokenizer has run, as that decides how long the code is. It
        // is capped at 32767 because it is stored in a signed word, and the same capped number
        // limits the bytes copied.
        const int16_t size = int16_t(std::min<int32_t>(TbxGetHandleSize(code), 32767));
        resource.insert(resource.end(), reinterpret_cast<const uint8_t*>(&size),
                        reinterpret_cast<const uint8_t*>(&size) + 2);
        resource.insert(resource.end(), TbxDeref(code), TbxDeref(code) + size);
    }
    if (text) TbxDisposeHandle(text);
    if (code) TbxDisposeHandle(code);
    return resource;
}

// Builds once, before a repair starts, the bodies that WriteReplacement puts in place of resources
// that cannot be kept. The fixed-size ones are zero-filled, with only the words and names set here
// differing from zero.
void PrepareReplacements(StructureToolState* s) {
    s->emptyDirectory.assign(686, 0);
    s->emptyChoiceList.assign(216, 0);
    // The name field starts at 216 - 88 = 128 and takes 32 bytes, so it ends at byte 159, inside
    // the 216.
    PutPString(s->emptyChoiceList, 216 - 88, ToolText(kToolStrings, 38), 32);
    s->emptyMenuBar.assign(18, 0);
    PutWord(s->emptyMenuBar, 8, -1);
    PutWord(s->emptyMenuBar, 10, -1);
    s->emptyMenu.assign(110, 0);
    PutPString(s->emptyMenu, 2, ToolText(kToolStrings, 41), 22);
    s->replacementMethod = TokenizedLine(ToolText(kToolStrings, 40));
    const std::string hier = ToolText(kToolStrings, 44);
    // Sized to the text plus its length byte. ToolText without inserts gives at most 255
    // characters, so the room of 256 cuts nothing and the copy fits the vector exactly.
    s->replacementHierList.assign(hier.size() + 1, 0);
    PutPString(s->replacementHierList, 0, hier, 256);
    // A 100 by 60 picture showing the text.
    const Rect frame{0, 0, 60, 100};
    // The port is remembered before the picture is opened and set again at the end, so the drawing
    // here leaves the caller's port current.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (Handle picture = TbxOpenPicture(&frame)) {
        TbxFrameRect(&frame);
        uint8_t text[256];
        GetIndexedString(text, kToolStrings, 43);
        TbxMoveTo(6, 34);
        TbxDrawString(text);
        TbxClosePicture();
        s->replacementPicture.assign(TbxDeref(picture), TbxDeref(picture) + TbxGetHandleSize(picture));
        TbxDisposeHandle(picture);
    }
    if (saved) TbxSetPort(saved);
}

// Runs f with the structure's engine file current.
template <class F> auto InFile(int16_t ref, F f) {
    // The result is held in a variable so that the former file can be made current again after f
    // has run. For that reason f must return something; a caller with nothing to say returns 0. A
    // former reference of zero or less is not restored.
    const int16_t saved = CurrentResourceFile();
    UseResourceFile(ref);
    auto result = f();
    if (saved > 0) UseResourceFile(saved);
    return result;
}

// Starts the catalogue from the structure's own map, marking each entry as being in the map.
// Entries that a check adds later for resources it looked for carry no such mark, which is how
// LoadResourceForCheck tells a listed resource from a merely wanted one. Without an open file or a
// map the catalogue stays empty.
void BuildCatalogue(StructureToolState* s) {
    s->catalogue.clear();
    s->catalogueInMap.clear();
    s->catalogueIndex.clear();
    const int16_t file = ResourceFileIndex(s->structureRef);
    ResourceFileSlot* slot = file ? ResourceFileAt(file) : nullptr;
    if (!slot || !slot->map) return;
    auto selected = [&](Handle list) {
        const FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
        return std::find(s->selectedTypes.begin(), s->selectedTypes.end(), type) != s->selectedTypes.end();
    };
    // Room for what the map lists, so that the index is not grown and
    // filled again on the way.
    size_t listed = 0;
    for (int16_t t = 1; t <= MapTypeCount(slot->map); ++t)
        if (Handle list = MapTypeList(slot->map, t); list && selected(list))
            listed += size_t(std::max<int16_t>(TbxDerefAs<TypeListHeader>(list)->count, 0));
    PrepareCatalogue(s, listed);
    for (int16_t t = 1; t <= MapTypeCount(slot->map); ++t) {
        Handle list = MapTypeList(slot->map, t);
        if (!list) continue;
        if (!selected(list)) continue;
        const int16_t count = TbxDerefAs<TypeListHeader>(list)->count;
        for (int16_t i = 0; i < count; ++i) {
            AddCatalogueEntry(s, TbxDerefAs<TypeListHeader>(list)->type, TypeListEntries(list)[i].id, true);
        }
    }
}

// Runs the steps in table order, which matters because later steps use what earlier ones marked as
// visited or written. The loop ends at the first nonzero result, so a stop, a lack of memory or a
// write error keeps the remaining steps from starting.
void RunSteps(StructureToolState* s) {
    s->startTick = TbxTickCount();
    if (s->repair) {
        const int16_t kind = 2;
        StampMaintenanceDate(kind);
    } else {
        StampMaintenanceDate(1);
    }
    s->lastProgressTick = 0;
    // No percentage equals -1, so the first one reported, even 0, counts as a change and is shown.
    s->lastPercent = -1;
    BuildCatalogue(s);
    for (int i = 0; i < 12 && s->result == 0; ++i) {
        StructureToolState::Step& step = s->steps[i];
        if (step.mode != 1 && step.mode != 9) continue;
        // The status doubles as the item number of its text in the step names list: 2 while the
        // step runs, 3 once its routine has returned. FillRows looks it up that way and leaves 0
        // blank.
        step.status = 2;
        // The stop procedure is given this number, and the depth sets the tabs before each log
        // line. Resetting the depth lets a step start at the left margin even if the one before it
        // ended further in.
        s->currentStep = i;
        s->depth = 0;
        step.routine(s);
        gOutcome.ran[size_t(i)] = true;
        step.status = 3;
        // The new file is written out after each step instead of only at the end, so what a step
        // added does not wait for the rest of the run.
        if (s->repair && s->newRef > 0) UpdateResourceFile(s->newRef);
    }
    s->currentStep = -1;
}

// The step table; the automatic selection rules.
void FillSteps(StructureToolState* s) {
    static void (*const kRoutines[12])(StructureToolState*) = {
        CheckResourceFileStep,       CheckPasswordsStep,     CheckChoiceListsStep,      CheckMenuBarsStep,
        CheckDatabasePreferencesStep, CheckMethodDirectoryStep, CheckPictureLibraryStep, CheckHierarchicalListsStep,
        CopyStructureStep,           CheckResourceMapStep,   CheckOtherResourcesStep,   CopyResourcesStep};
    // Modes 1 and 9 run; 0 and 8 do not. The dialog lets the user switch between 0 and 1 only, so
    // 8 and 9 are fixed. Step 0 starts switched on, steps 1 to 8 follow the selection, step 9 is
    // settled by ApplySelectionRules, and steps 10 and 11 run only in a repair.
    for (int i = 0; i < 12; ++i) {
        int32_t mode = 0;
        if (i == 0) mode = s->repair ? 9 : 1;
        else if (i <= 8) mode = !s->repair ? (s->selected[i] ? 1 : 0) : (s->selected[i] ? 9 : 8);
        else if (i == 9) mode = 0;
        else mode = s->repair ? 9 : 8;
        s->steps[i] = {i, mode, 0, kRoutines[i]};
    }
}

// Applied again at each redraw of the rows, so it must give the same answer when repeated. Say a
// check has steps 4, 5 and 8 on and orphans wanted: step 9 gets 1. Switch step 4 off and step 9
// becomes 8; switch it on again and step 9 returns to 1, because the wish is kept apart from the
// mode.
void ApplySelectionRules(StructureToolState* s, bool userWantsOrphans) {
    auto runs = [&](int i) { return s->steps[i].mode == 1 || s->steps[i].mode == 9; };
    if (s->compiled) s->steps[4].mode = s->steps[5].mode = s->steps[9].mode = 8;
    // Orphans are resources nobody visited, so the count means something only when the steps that
    // visit methods and forms have all run. A compiled structure has just had steps 4 and 5 fixed
    // at 8 and therefore ends here too.
    if (!(runs(4) && runs(5) && runs(8))) {
        s->steps[9].mode = 8;
    } else if (s->steps[9].mode == 8 || s->steps[9].mode == 0) {
        s->steps[9].mode = userWantsOrphans ? (s->repair ? 9 : 1) : 0;
    }
    if (s->repair) s->steps[10].mode = s->steps[11].mode = 9;
    s->recoverOrphans = s->repair && s->steps[9].mode != 0 && s->steps[9].mode != 8 ? 1 : 0;
}

// The repair's new file: the structure's name without its extension, "2"
// and the structure's extension; never the structure itself.
OSErr CreateNewStructureFile(StructureToolState* s, const StructureCheckRequest& request) {
    FSSpec target = request.newFile;
    if (target.name[0] == 0) {
        // Only the last extension is dropped: "Sales.QZB" is proposed as "Sales2.QZB", and
        // "My.Sales.QZB" as "My.Sales2.QZB". The proposal is then cut to 63 characters.
        std::string base = PText(gDatabase.structure.name);
        if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
        base += s->compiled ? "2.QZC" : "2.QZB";
        uint8_t name[256];
        name[0] = uint8_t(std::min<size_t>(base.size(), 63));
        std::memcpy(name + 1, base.data(), name[0]);
        uint8_t prompt[256];
        GetIndexedString(prompt, 8004, 6);
        DocumentReply reply{};
        SaveDocumentDialog(name, prompt, 1, s->compiled ? T("BASY") : T("BAS5"), 0, &reply, 0);
        // Declining the dialog gives -128, the same result as stopping a run, so it is reported as
        // a stop and without the error beeps.
        if (!reply.good) return -128;
        target = reply.location;
    }
    // This comparison must come before the delete below, which would otherwise remove the
    // structure that is about to be read. Volume, directory and name must all match for the target
    // to be refused.
    if (target.vRefNum == gDatabase.structure.vRefNum && target.parID == gDatabase.structure.parID &&
        PText(target.name) == PText(gDatabase.structure.name))
        return -128;
    TbxFSpDelete(&target);
    // Its companion too: the toolbox copies go into an empty one.
    std::remove(TbxResourceForkPath(TbxFSpPath(&target)).c_str());
    const int16_t ref = CreateResourceFile(&target, EngineCreatorCode, s->compiled ? T("BASY") : T("BAS5"));
    if (ref <= 0) {
        // The fallback to ioErr matters: a zero from the error call would be returned as noErr,
        // and the steps would run with no new file.
        const OSErr err = ResourceManagerError() ? ResourceManagerError() : OSErr(ioErr);
        LogItem(s, 16, {PText(target.name)});
        return err;
    }
    s->newRef = ref;
    // The current toolbox file is remembered and set again, since opening a resource file can make
    // the new one current and later lookups would start in it.
    const int16_t saved = TbxCurResFile();
    s->newToolboxRef = OpenRsrResourceFile(&target, 0, T("BAS5"));
    TbxUseResFile(saved);
    if (s->newToolboxRef == -1) {
        LogItem(s, 17, {PText(target.name)});
        return gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(ioErr);
    }
    // Recorded only when both files are open. CheckStructureResources goes by this name when it
    // deletes the new file of a repair that did not succeed.
    s->newFile = target;
    return noErr;
}

// The structure's engine and toolbox files closed and opened again, the
// engine's file current and default as before.
void ReopenStructureFiles(StructureToolState* s) {
    if (StructureResourceRef > 0 && StructureFileLocation) {
        // Noted before the close, since afterwards the reference can no longer be compared. The
        // reopened file may get another reference, so the global, the default, the current file
        // and the run's own copy are all brought up to date.
        const bool wasCurrent = CurrentResourceFile() == StructureResourceRef;
        CloseResourceFile(StructureResourceRef);
        StructureResourceRef = OpenResourceFile(StructureFileLocation);
        if (StructureResourceRef > 0) {
            SetDefaultResourceFile(StructureResourceRef);
            if (wasCurrent) UseResourceFile(StructureResourceRef);
        } else {
            StructureResourceRef = 0;
        }
        s->structureRef = StructureResourceRef;
    }
    ReopenStructureResourceFile();
}

void UpdateStats(StructureToolState* s) {
    // Maps the twelve statistics groups to the steps that count them: groups 0 to 4 belong to step
    // 8, group 5 to step 4, and so on. The text of a group is item 86 plus its number, so group 5
    // uses item 91. A group is left out only when its step has mode 0.
    static const int kStepOfGroup[12] = {8, 8, 8, 8, 8, 4, 5, 3, 3, 2, 6, 7};
    std::string text = ToolText(kStepStrings, 85) + "\r";
    for (int g = 0; g < 12; ++g) {
        if (s->steps[kStepOfGroup[g]].mode == 0) continue;
        text += ToolText(kStepStrings, int16_t(86 + g), {std::to_string(s->stats[g][0])}) + "\r";
    }
    text += ToolText(kToolStrings, 11);
    gOutcome.stats_text = text;
}


// A repair needs its new file before the first step, as the steps write into it while they check.
// If it cannot be made, its error becomes the run's result and no step runs; the statistics are
// made up either way.
void RunTool(StructureToolState* s, const StructureCheckRequest& request) {
    s->running = 1;
    OSErr made = noErr;
    if (s->repair) made = CreateNewStructureFile(s, request);
    if (made != noErr) s->result = made;
    else RunSteps(s);
    s->running = 0;
    UpdateStats(s);
}

// The status line of a run's outcome.
std::string StatusText(const StructureToolState* s) {
    if (s->result == 0) {
        if (s->repair) return ToolText(kToolStrings, 13);
        return ToolText(kToolStrings, s->sound ? 15 : 14);
    }
    if (s->result == 2) return ToolText(kToolStrings, 8);
    if (s->result == -128) return ToolText(kToolStrings, 10);
    if (s->result == -108) return ToolText(kToolStrings, 7);
    return ToolText(kToolStrings, 6, {std::to_string(s->result)});
}

// An object's name as the form dialog takes it.
class DialogName {
public:
    explicit DialogName(const char* text) { value.SetFromAnsiText(text); }
    // Lets a name be passed as the StringObject pointer the form calls take. The pointer is into
    // this object, so the name has to be a variable that outlives the call.
    StringObject* operator&() { return &value; }

private:
    MacHandleString value;
};

void SetDialogText(FormDialog* d, const char* object, const std::string& text, bool longText = false) {
    DialogName name(object);
    MacHandleString value;
    SetStringFromMacChars(&value, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    if (longText) d->SetLongText(&name, &value);
    else d->SetObjectText(&name, &value);
}

// The tool's dialog: the steps with their modes and statuses, the
// progress, the verbose box, the statistics and the problems found. A run
// starts at "bCheck", or at once with the request's auto-start.
class StructureCheckDialog : public FormDialog {
public:
    // The state and the request are borrowed, not copied, and must outlive the dialog. Both do in
    // CheckStructureResources, where the dialog is the shorter-lived one.
    StructureCheckDialog(StructureToolState* state, const StructureCheckRequest* request)
        : FormDialog(nullptr, state->repair ? "FDRepairStruct" : "FDCheckStruct"), s(state), r(request) {}

    bool PrepareDialog() override {
        DialogName modes("tSelectOp"), steps("tObjectList"), statuses("tStatusList"), therm("vTherm"),
            verbose("vVerbose");
        NewPictureArray(&modes);
        NewStringArray(&steps);
        NewStringArray(&statuses);
        SetObjectNumber(&therm, 0);
        SetObjectNumber(&verbose, 0);
        return true;
    }
    bool DialogOpened() override {
        // Tells the caller after RunModal that the form really appeared. If it did not, an
        // auto-started run is made without the dialog.
        opened = true;
        FillRows();
        if (r->autoStart) Start();
        return true;
    }
    void ObjectAction(StringObject* object, int16_t) override {
        if (!object) return;
        // The name as the run reports it (its field may be padded with
        // zeros); a button reports its own name, which is its title.
        std::string text;
        for (int32_t i = 1; i <= object->GetLength() && object->GetCharAt(i) != 0; ++i)
            text += char(object->GetCharAt(i));
        if (text == "tSelectOp") {
            DialogName modes("tSelectOp");
            const int32_t row = GetObjectNumber(&modes);
            // Rows count from 1 and steps from 0, so row 10 is step 9. Clicks are ignored during a
            // run, because RunSteps reads the modes as it goes.
            if (row >= 1 && row <= 12 && !s->running) {
                int32_t& mode = s->steps[row - 1].mode;
                if (mode == 0 || mode == 1) mode = mode ? 0 : 1;
                // The choice for step 9 is also kept as a wish, because FillRows applies the
                // selection rules again at once. Without this, switching it off would set 0 and
                // the rules would turn it straight back on.
                if (row - 1 == 9) wantsOrphans = mode != 0;
                FillRows();
            }
        } else if (text == "bCheck" || text == "Check" || text == "Repair") {
            Start();
        } else if (text == "vVerbose" || text == "Show every problem") {
            DialogName verbose("vVerbose");
            s->verbose = GetObjectNumber(&verbose) ? 1 : 0;
        }
    }
    // The rows: each step's mode picture, name and status; the selection
    // rules applied first.
    void FillRows() {
        ApplySelectionRules(s, wantsOrphans);
        DialogName modes("tSelectOp"), steps("tObjectList"), statuses("tStatusList"), check("bCheck");
        ToolboxResourceFile pictures(TbxCurResFile());
        pictures.SetSearchAll(true);
        // Indexed by mode: 0 and 1 have the pictures of a row the user can switch, 8 and 9 those
        // of a fixed row. Modes 2 to 7 have no picture, and the clamp below keeps the index within
        // the ten entries.
        static const int16_t kModePictures[10] = {809, 810, 0, 0, 0, 0, 0, 0, 807, 808};
        bool any = false;
        for (int i = 0; i < 12; ++i) {
            const int32_t mode = std::clamp<int32_t>(s->steps[i].mode, 0, 9);
            SetArrayPicture(&modes, i + 1, &pictures, kModePictures[mode]);
            // Step names are items 7 to 18 of this list; the lower items hold the status texts,
            // which is why a status is used directly as an item number.
            const std::string name = ToolText(kStepNames, int16_t(i + 7));
            uint8_t text[256];
            text[0] = uint8_t(std::min<size_t>(name.size(), 255));
            std::memcpy(text + 1, name.data(), text[0]);
            SetArrayPString(&steps, i + 1, text);
            const std::string status = s->steps[i].status ? ToolText(kStepNames, int16_t(s->steps[i].status)) : "";
            text[0] = uint8_t(std::min<size_t>(status.size(), 255));
            std::memcpy(text + 1, status.data(), text[0]);
            SetArrayPString(&statuses, i + 1, text);
            any = any || mode == 1 || mode == 9;
        }
        // The check button needs at least one step that will run, and it stays off once a run has
        // been made, since a dialog makes only one.
        SetVariableEnabled(&check, any && !s->running && !ran);
    }
    void Start() {
        if (ran) return;
        // Set before the run begins, so that a second call from the button or the auto-start
        // returns at once.
        ran = true;
        DialogName check("bCheck");
        SetVariableEnabled(&check, false);
        // Set only while the run lasts. ShowProgressThermometer uses it to find the dialog and
        // takes null to mean that there is none to draw in.
        gDialog = this;
        RunTool(s, *r);
        gDialog = nullptr;
        // The changes are drawn together once they are all made.
        BeginUpdate();
        FillRows();
        SetDialogText(this, "vStats", gOutcome.stats_text, true);
        SetDialogText(this, "vStatus1", StatusText(s));
        SetDialogText(this, "vStatus2", s->passwordsRebuilt ? ToolText(kStepStrings, 16) : "");
        // A longer list is not put in the field at all, but the outcome still receives the whole
        // text.
        if (s->errors.size() < 32767) SetDialogText(this, "vErrors", s->errors, true);
        DialogName therm("vTherm");
        // A completed run shows 100 even if its last report was lower. A run that ended early
        // keeps the last percentage, with the starting -1 shown as 0.
        SetObjectNumber(&therm, s->result == 0 ? 100 : std::max<int32_t>(s->lastPercent, 0));
        EndUpdate();
    }
    void ShowProgress(int32_t percent) {
        BeginUpdate();
        DialogName therm("vTherm");
        SetObjectNumber(&therm, percent);
        FillRows();
        EndUpdate();
    }
    // The presses waiting for the dialog while a step runs: one on "bQuit"
    // stops the run; any other press in the dialog is dropped, as the
    // dialog takes nothing else while it runs.
    bool QuitPressed() {
        WindowPtr window = GetWindow();
        ToolboxEvent event{};
        // This call only looks, leaving the event in the queue. A press outside this dialog's
        // content therefore stays for whoever handles it, and only one inside is taken, together
        // with its mouse-up.
        if (!window || !TbxEventAvail(1 << kMouseDown, &event)) return false;
        WindowPtr hit = nullptr;
        if (TbxFindWindow(event.where, &hit) != kInContent || hit != window) return false;
        TbxGetNextEvent(1 << kMouseDown, &event);
        ToolboxEvent up{};
        TbxGetNextEvent(1 << kMouseUp, &up);
        Rect quit{};
        GetDialogVariableObjectRect(reinterpret_cast<DialogContext*>(GetDialogReference()), "bQuit", &quit);
        // The event gives screen coordinates while the button's rectangle is in the window's own,
        // and the conversion works on the current port. The window's port is therefore made
        // current for it and the former one set again.
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        Point local = event.where;
        TbxGlobalToLocal(&local);
        if (saved) TbxSetPort(saved);
        return TbxPtInRect(local, &quit);
    }

    StructureToolState* s;
    const StructureCheckRequest* r;
    bool opened = false, ran = false, wantsOrphans = false;
    static inline StructureCheckDialog* gDialog = nullptr;
};
} // namespace

// Each insert replaces the next '^', so "^ of ^" with 3 and 10 gives "3 of 10". The search goes on
// behind the inserted text, so a '^' inside an object's name is kept as it is. Inserts left over
// are ignored, and so are markers without an insert.
std::string ToolText(int16_t list, int16_t item, const std::vector<std::string>& inserts) {
    uint8_t text[256];
    GetIndexedString(text, list, item);
    std::string out = PText(text);
    size_t from = 0;
    for (const std::string& insert : inserts) {
        const size_t at = out.find('^', from);
        if (at == std::string::npos) break;
        out.replace(at, 1, insert);
        from = at + insert.size();
    }
    return out;
}

// The run's own log keeps the whole line, while the log file takes a Pascal string and gets at
// most 255 characters, tabs included. Tabs stop at 15 however deep the check goes; the depth must
// not be negative, as it is used as a length.
void WriteIndentedCheckLogLine(StructureToolState* s, const std::string& text) {
    const std::string line = std::string(std::min<int>(s->depth, 15), '\t') + text;
    s->log += line + "\r";
    uint8_t p[256];
    p[0] = uint8_t(std::min<size_t>(line.size(), 255));
    std::memcpy(p + 1, line.data(), p[0]);
    if (CheckLogFileOpen()) WriteCheckLogLine(p);
}

void LogItem(StructureToolState* s, int16_t item, const std::vector<std::string>& inserts) {
    WriteIndentedCheckLogLine(s, ToolText(kStepStrings, item, inserts));
}

// The third number is derived: a total of 10 with 8 good logs 10, 8 and 2.
void LogCounts(StructureToolState* s, int16_t item, int32_t total, int32_t good) {
    LogItem(s, item, {std::to_string(total), std::to_string(good), std::to_string(total - good)});
}

// The two wordings of a heading are neighbours in the list: the given item for a check, the one
// after it for a repair.
void StepHeading(StructureToolState* s, int16_t checkItem) {
    WriteIndentedCheckLogLine(s, "");
    LogItem(s, int16_t(s->repair ? checkItem + 1 : checkItem));
}

namespace {
size_t CatalogueHash(FourCharCode type, int16_t id) {
    // The id goes through uint16_t first, so that -1 counts as 65535 and its sign does not spread
    // into the upper bits. The unsigned products simply wrap.
    return size_t((uint32_t(type) * 0x9E3779B1u) ^ (uint32_t(uint16_t(id)) * 0x85EBCA6Bu));
}

// The slot of a type and id in the index: the one holding it, or the free
// slot where it goes. The table is never full (kept at most half used).
uint32_t* CatalogueSlot(StructureToolState* s, FourCharCode type, int16_t id) {
    // Masking replaces the remainder only because the size is a power of two. The table must not
    // be empty; FindCatalogueEntry tests for that, and AddCatalogueEntry grows it first.
    const size_t mask = s->catalogueIndex.size() - 1;
    for (size_t at = CatalogueHash(type, id) & mask;; at = (at + 1) & mask) {
        // A slot holds an entry's position plus one, leaving 0 for a free slot. Entries are not
        // removed from the index, so the search may end at the first free slot.
        uint32_t& slot = s->catalogueIndex[at];
        if (slot == 0) return &slot;
        const StructureCatalogueEntry& e = s->catalogue[slot - 1];
        if (e.type == type && e.id == id) return &slot;
    }
}

void GrowCatalogueIndex(StructureToolState* s, size_t entries = 0) {
    std::vector<uint32_t> old;
    old.swap(s->catalogueIndex);
    // Starts at 4096 and doubles, which keeps the size a power of two. For 5000 expected entries,
    // 5001 * 2 = 10002 passes 4096 and 8192 and gives 16384. The old positions are then placed
    // anew, since the mask has changed.
    size_t size = std::max<size_t>(4096, old.size() * 2);
    while ((entries + 1) * 2 > size) size *= 2;
    s->catalogueIndex.assign(size, 0);
    for (uint32_t position : old)
        if (position) *CatalogueSlot(s, s->catalogue[position - 1].type, s->catalogue[position - 1].id) = position;
}
} // namespace

void PrepareCatalogue(StructureToolState* s, size_t entries) {
    // The catalogue grows in blocks of 1024 entries.
    s->catalogue.reserve((entries + 1023) / 1024 * 1024);
    s->catalogueInMap.reserve(entries);
    if ((entries + 1) * 2 > s->catalogueIndex.size()) GrowCatalogueIndex(s, entries);
}

// The pointer leads into the catalogue's storage and holds only until an entry is added, which may
// move the whole vector.
StructureCatalogueEntry* FindCatalogueEntry(StructureToolState* s, FourCharCode type, int16_t id) {
    if (s->catalogueIndex.empty()) return nullptr;
    const uint32_t position = *CatalogueSlot(s, type, id);
    return position ? &s->catalogue[position - 1] : nullptr;
}

StructureCatalogueEntry* AddCatalogueEntry(StructureToolState* s, FourCharCode type, int16_t id, bool inMap) {
    // Grown in blocks of 1024 entries.
    if (s->catalogue.size() == s->catalogue.capacity()) s->catalogue.reserve(s->catalogue.size() + 1024);
    StructureCatalogueEntry e{};
    e.type = type;
    e.id = id;
    s->catalogue.push_back(e);
    // Runs parallel to the catalogue, with the same position for the same entry, so the two must
    // grow together.
    s->catalogueInMap.push_back(inMap ? 1 : 0);
    // Counts the entry just pushed, so with 4096 slots the index grows at the 2048th entry. The
    // growth comes before the entry is placed, as it would otherwise be entered in a table about
    // to be replaced.
    if ((s->catalogue.size() + 1) * 2 > s->catalogueIndex.size()) GrowCatalogueIndex(s);
    // A later entry of the same type and id takes the index over.
    *CatalogueSlot(s, type, id) = uint32_t(s->catalogue.size());
    return &s->catalogue.back();
}

void ReportStructureProblem(StructureToolState* s, FourCharCode type, int16_t id, const std::string& name,
                            int16_t problem) {
    uint8_t pname[256];
    DisplayName(pname, name);
    // Only a check records damage in the maintenance record; a repair reports it in the log alone.
    if (!s->repair && problem == kProblemDamaged) RecordMaintenanceEvent(type, id, 0, pname);
    int16_t item = problem;
    // Problems 32700 to 32706 use items 23 to 29, so 32703 gives 26, and 32707 uses item 19. Other
    // problem numbers are already item numbers.
    if (problem >= 32700 && problem <= 32706) item = int16_t(problem - 32700 + 23);
    else if (problem == 32707) item = 19;
    const std::string line = ToolText(kToolStrings, item,
                                      {std::string(std::min<int>(s->depth, 15), '\t'), name, TypeText(type),
                                       std::to_string(id)});
    s->log += line + "\r";
    s->errors += line + "\r";
    uint8_t p[256];
    p[0] = uint8_t(std::min<size_t>(line.size(), 255));
    std::memcpy(p + 1, line.data(), p[0]);
    if (CheckLogFileOpen()) WriteCheckLogLine(p);
}

void MarkResourceBad(StructureToolState* s, FourCharCode type, int16_t id) {
    // The structure counts as unsound even when the catalogue has no such entry.
    if (StructureCatalogueEntry* e = FindCatalogueEntry(s, type, id)) e->bad = 1;
    s->sound = 0;
}

CheckedResource LoadResourceForCheck(StructureToolState* s, FourCharCode type, int16_t id, const std::string& name,
                                     bool copy) {
    CheckedResource out;
    // Once the run has failed or been stopped, nothing more is loaded and the caller gets an empty
    // result. A resource not in the catalogue is added below, so its state is remembered for the
    // next caller too.
    if (s->result != 0) return out;
    StructureCatalogueEntry* e = FindCatalogueEntry(s, type, id);
    const bool listed = e != nullptr;
    if (!e) e = AddCatalogueEntry(s, type, id);
    DisplayName(e->name, name);
    // Several objects may refer to one resource. Its absence is reported at the first visit only,
    // while marking it visited also keeps it out of the orphan count.
    const bool firstVisit = !e->visited;
    e->visited = 1;
    if (e->state == 2) return out;
    if (!copy) {
        // Present in the map: whoever reads it next finds out whether it
        // loads (the code check does).
        if ((listed && s->catalogueInMap[size_t(e - s->catalogue.data())]) ||
            FindResourceEntry(ResourceFileIndex(s->structureRef), type, id, true)) {
            e->state = 1;
            // A marker for "present", not a real handle. It may only be tested against null, not
            // dereferenced, disposed of or written back.
            out.data = Handle(1);
            return out;
        }
        e->state = 2;
        if (firstVisit) ReportStructureProblem(s, type, id, name, listed ? kProblemNotLoadable : kProblemNotListed);
        return out;
    }
    // Asked before the load, so that afterwards only a resource this call brought into memory is
    // released. One that someone else had loaded is left alone.
    const bool wasLoaded = InFile(s->structureRef, [&] { return LoadedResourceData(type, id, 1) != 0; });
    Handle h = InFile(s->structureRef, [&] { return GetResourceCurrentFile(type, id); });
    if (!h) {
        e->state = 2;
        if (firstVisit) ReportStructureProblem(s, type, id, name, listed ? kProblemNotLoadable : kProblemNotListed);
        return out;
    }
    e->state = 1;
    out.scrambled = IsResourceScrambled(h) ? 1 : 0;
    Handle own = h;
    // Turns own into a separate copy that belongs to the caller, so it survives the release below
    // and can be changed without touching the structure's resource.
    if (TbxHandToHand(&own) != noErr) {
        s->result = -108;
        own = 0;
    }
    if (!wasLoaded) ReleaseResource(h);
    out.data = own;
    return out;
}

// Takes over the handle: it is disposed of when there is no repair, and otherwise given to the new
// file. The caller must not use or dispose of it afterwards.
void WriteBackCheckedResource(StructureToolState* s, CheckedResource resource, FourCharCode type, int16_t id) {
    if (!s->repair || s->newRef <= 0) {
        if (resource.data) TbxDisposeHandle(resource.data);
        return;
    }
    // An empty resource asks for the original to be carried over as it stands, so a caller that
    // changed nothing need not load it. A missing "PAQZ" passes without a report.
    if (!resource.data) {
        resource.scrambled = 0;
        Handle h = InFile(s->structureRef, [&] { return GetResourceCurrentFile(type, id); });
        if (!h) {
            if (type != T("PAQZ")) ReportStructureProblem(s, type, id, "", kProblemUnreadable);
            return;
        }
        resource.scrambled = IsResourceScrambled(h) ? 1 : 0;
        resource.data = h;
        if (TbxHandToHand(&resource.data) != noErr) {
            s->result = -108;
            return;
        }
    }
    InFile(s->newRef, [&] {
        // An earlier version in the new file is taken out first, so that a type and id written
        // twice, as by a later replacement, is there once.
        if (Handle old = GetResourceCurrentFile(type, id)) {
            RemoveResource(old);
            TbxDisposeHandle(old);
        }
        AddResource(resource.data, type, id);
        return 0;
    });
    if (const OSErr err = ResourceManagerError(); err != noErr) {
        // The file did not take the handle, so it still belongs here. After a successful add it is
        // the new file's and must be left alone.
        TbxDisposeHandle(resource.data);
        if (type != T("PAQZ")) ReportStructureProblem(s, type, id, "", kProblemNotWritten);
        s->result = err;
        return;
    }
    if (resource.scrambled) MarkResourceScrambled(resource.data);
    // Shifts the signed id into the 65536 entries: -32768 gives 0, id 0 gives 32768 and 32767
    // gives 65535.
    if (type == kTypeCCQZ) s->writtenCode[size_t(int32_t(id) + 32768)] = 1;
}

void WriteReplacement(StructureToolState* s, const std::vector<uint8_t>& bytes, FourCharCode type, int16_t id,
                      const std::string& name) {
    if (!s->repair) return;
    Handle h = CopyOf(bytes);
    if (!h) {
        s->result = -108;
        return;
    }
    WriteBackCheckedResource(s, {h, 0}, type, id);
    ReportStructureProblem(s, type, id, name, kProblemReplaced);
}

// Counts the entries of the type that no check has visited, so it must come after everything that
// refers to the type has been gone through. Called earlier, it would count resources that are in
// use.
void LogOrphans(StructureToolState* s, FourCharCode type, int16_t orphanItem) {
    int32_t orphans = 0;
    for (const StructureCatalogueEntry& e : s->catalogue) {
        if (e.type != type || e.visited) continue;
        ++orphans;
        if (s->verbose) ReportStructureProblem(s, type, e.id, "", kProblemOrphan);
    }
    if (orphans || s->verbose) LogItem(s, orphanItem, {std::to_string(orphans)});
}

void DirectoryVerdict(StructureToolState* s, FourCharCode type, int16_t id, const std::string& name, bool sound) {
    ReportStructureProblem(s, type, id, name, sound ? kProblemSound : kProblemDamaged);
    if (!sound) MarkResourceBad(s, type, id);
}

int16_t ShowProgressThermometer(StructureToolState* s, int32_t done, int32_t total) {
    // The thermometer is the dialog's: without one there is nothing to
    // show, and the clock is not read for every item.
    if (!StructureCheckDialog::gDialog) {
        // Without a dialog the stop procedure is asked at every call, as nothing limits it to the
        // redraw interval.
        if (gStopProc && gStopProc(s->currentStep, done, total)) s->result = -128;
        return s->result != 0 ? -128 : 0;
    }
    const uint32_t now = TbxTickCount();
    // The first and last items are shown at once, those between at most every 12 ticks, a fifth of
    // a second, because a redraw fills all the rows again.
    if (done <= 1 || done >= total || now - s->lastProgressTick >= 12) {
        s->lastProgressTick = now;
        // Multiplied in 64 bits, since a count above about 21 million times 100 would overflow 32.
        // One of three gives 33, and a total below 1 gives 0 instead of a division by zero.
        const int32_t percent = total < 1 ? 0 : int32_t(int64_t(done) * 100 / total);
        if (percent != s->lastPercent) {
            s->lastPercent = percent;
            if (StructureCheckDialog::gDialog) StructureCheckDialog::gDialog->ShowProgress(percent);
        }
    }
    if (gStopProc && gStopProc(s->currentStep, done, total)) s->result = -128;
    if (StructureCheckDialog::gDialog && StructureCheckDialog::gDialog->QuitPressed()) s->result = -128;
    // The answer is -128 for any failure, not only a stop, so a caller's loop has one value to
    // test. The real cause stays in the state's result.
    return s->result != 0 ? -128 : 0;
}

int16_t ValidateStructureCode(StructureToolState* s, int16_t id) {
    // The structure's code, not the engine's own forms' code that a
    // process in the engine's context would read.
    ProcessRecord* process = CurrentProcessRecord();
    const auto context = process ? process->engineContext : 0;
    if (process) process->engineContext = 0;
    const int16_t problem = InFile(s->structureRef, [&] { return ValidateCodeResource(0, id); });
    // The process record is asked for again because the validation has run in between; the pointer
    // from before is not relied on.
    if ((process = CurrentProcessRecord())) process->engineContext = context;
    return problem;
}

bool CheckMethodCodeResource(StructureToolState* s, int16_t id, const std::string& name) {
    // Ids 0 and -1 and the methods of a compiled structure are accepted without a look, so they
    // are neither marked as visited nor copied here.
    if (s->compiled || id == 0 || id == -1) return true;
    CheckedResource code = LoadResourceForCheck(s, kTypeCCQZ, id, name, false);
    int16_t problem = 0;
    CheckedResource copy;
    if (!code.data) {
        problem = kProblemNotLoadable;
    } else {
        // A repair copies the code it keeps: the copy is taken from the
        // loaded resource before the validation reads it (and lets it go),
        // so that the file is read once. Without a copy the write below
        // reads it again.
        if (s->repair && s->newRef > 0) {
            if (Handle h = InFile(s->structureRef, [&] { return GetResourceCurrentFile(kTypeCCQZ, id); })) {
                copy.scrambled = IsResourceScrambled(h) ? 1 : 0;
                copy.data = h;
                // A failed copy is no error here: an empty one makes the write-back read the
                // resource again.
                if (TbxHandToHand(&copy.data) != noErr) copy = {};
            }
        }
        // The code is validated as the engine reads it (converted when the
        // file is of the other order).
        problem = ValidateStructureCode(s, id);
    }
    if (problem == 0) {
        WriteBackCheckedResource(s, copy, kTypeCCQZ, id);
        return true;
    }
    // The copy of rejected code is dropped before the replacement is written. A resource that
    // could not be loaded has already been reported by LoadResourceForCheck, so the line below
    // leaves it out.
    if (copy.data) TbxDisposeHandle(copy.data);
    if (problem != kProblemNotLoadable) ReportStructureProblem(s, kTypeCCQZ, id, name, problem);
    MarkResourceBad(s, kTypeCCQZ, id);
    WriteReplacement(s, s->replacementMethod, kTypeCCQZ, id, name);
    return false;
}

StructureCheckRequest OpenStructureCheckRequest() {
    StructureCheckRequest request;
    // Shift (key code 56) held with the check's key asks for a repair.
    request.operation = KeyMapKeyDown(56) ? 2 : 1;
    return request;
}

void SetStructureCheckStopProc(StructureCheckStopProc proc) { gStopProc = proc; }

const StructureCheckOutcome& LastStructureCheck() { return gOutcome; }

int16_t CheckStructureResources(const StructureCheckRequest& request) {
    gOutcome = StructureCheckOutcome{};
    StructureToolState state;
    StructureToolState* s = &state;
    s->selectedTypes = SelectedTypes(request.types, s->selected);
    s->operation = request.operation;
    s->repair = request.operation == 2 ? 1 : 0;
    s->verbose = request.verbose;
    s->report = request.report;
    s->structureRef = StructureResourceRef;
    // The run reads the structure resource by resource, nearly all of it:
    // the reads are served from larger pieces read once. Nothing writes the
    // structure meanwhile (a repair writes a new file), and the window goes
    // when the run ends.
    const int16_t windowed = s->structureRef;
    if (windowed > 0) TbxSetReadWindow(windowed, kStructureReadWindow);
    // A log that was already open is shared and left open at the end; only one opened here is
    // closed.
    const bool ownLog = !CheckLogFileOpen();
    if (ownLog) OpenCheckLogFile();
    WriteIndentedCheckLogLine(s, "");
    WriteIndentedCheckLogLine(s, ToolText(kToolStrings, s->repair ? 2 : 1, {PText(gDatabase.structureName)}));
    WriteIndentedCheckLogLine(s, "");
    // The returns below all go through this, so that the read window and an own log are ended on
    // each path. It moves the catalogue and texts out of the state and must therefore be the last
    // thing done.
    auto finish = [&](int16_t answer) {
        if (windowed > 0) TbxSetReadWindow(windowed, 0);
        if (ownLog) CloseCheckLogFile();
        gOutcome.result = answer;
        gOutcome.internal = s->result;
        gOutcome.sound = s->sound != 0;
        gOutcome.passwordsRebuilt = s->passwordsRebuilt != 0;
        // The run's state ends here: what it gathered moves over whole.
        gOutcome.catalogue = std::move(s->catalogue);
        gOutcome.log = std::move(s->log);
        gOutcome.errors = std::move(s->errors);
        for (int i = 0; i < 12; ++i) {
            gOutcome.modes[size_t(i)] = s->steps[i].mode;
            for (int k = 0; k < 4; ++k) gOutcome.stats[size_t(i)][size_t(k)] = s->stats[i][k];
        }
        gOutcome.newFile = s->newFile;
        return answer;
    };
    // Only a structure of the current format is examined.
    Handle properties = InFile(s->structureRef, [] { return GetResourceCurrentFile(T("PRQZ"), 0); });
    // The size is tested before byte 4 is read. A structure of another format answers 0 with only
    // a log line, and one without this resource goes on to the tests below.
    if (properties && TbxGetHandleSize(properties) > 4 && TbxDeref(properties)[4] != kCurrentStructureFormat) {
        WriteIndentedCheckLogLine(s, ToolText(kToolStrings, 4));
        return finish(0);
    }
    s->compiled = InFile(s->structureRef, [] { return GetResourceCurrentFile(T("VART"), 0) != 0; }) ? 1 : 0;
    // Only a repair writes replacements.
    if (s->repair) PrepareReplacements(s);
    s->writtenCode.assign(65536, 0);
    s->native = IsResourceFileNative(s->structureRef) ? 1 : 0;
    // Without an open database the tool reads the tables itself: the
    // properties and the table names must both be there.
    const bool ownTables = !gDatabase.databaseOpened;
    if (ownTables) {
        const bool present = InFile(s->structureRef, [] {
            return GetResourceCurrentFile(T("PRQZ"), 0) != 0 && GetResourceCurrentFile(T("WNQZ"), 0) != 0;
        });
        if (!present) {
            s->sound = 0;
            s->result = 2;
        }
    }
    s->structureToolboxRef = OpenStructureResourceFile() ? StructureToolboxRef() : -1;
    FillSteps(s);
    // Applied here as well as in the dialog, so the modes are right for a run made without one.
    ApplySelectionRules(s, request.recoverOrphans != 0);
    if (s->result == 0) {
        StructureCheckDialog dialog(s, &request);
        dialog.wantsOrphans = request.recoverOrphans != 0;
        dialog.RunModal(0);
        // Without the dialog (no form to show it) an auto-started run still
        // runs; a dialog closed before any run is a stop.
        if (!dialog.opened && request.autoStart && !dialog.ran) {
            RunTool(s, request);
            dialog.ran = true;
        }
        // Distinguishes a dialog closed without a run from a completed one, since both leave the
        // result at 0.
        if (!dialog.ran && s->result == 0) s->result = -128;
    }
    if (s->newRef > 0) {
        UpdateResourceFile(s->newRef);
        CloseResourceFile(s->newRef);
    }
    if (s->newToolboxRef != -1) TbxCloseResFile(s->newToolboxRef);
    // What the run read of the structure is let go: the engine goes on with
    // its files opened afresh.
    if (ownTables) ReopenStructureFiles(s);
    // The level taken above is ended even when the file did not open.
    CloseStructureResourceFile();
    // The outcome.
    std::string status;
    if (s->result == 0) {
        // At 60 ticks a second, 7500 ticks are 125 seconds, logged as 2 and 5, and long enough for
        // the beeps. A run shorter than a second counts as 1.
        const uint32_t seconds = std::max<uint32_t>(1, (TbxTickCount() - s->startTick) / 60);
        WriteIndentedCheckLogLine(s, ToolText(kToolStrings, 5, {std::to_string(seconds / 60), std::to_string(seconds % 60)}));
        if (seconds > 120) {
            TbxSysBeep(5);
            TbxSysBeep(5);
        }
        status = StatusText(s);
    } else {
        // A repair that failed or was stopped leaves an incomplete file, which is removed. Both
        // its files were closed above, before the delete.
        if (s->repair && s->newFile.name[0]) TbxFSpDelete(&s->newFile);
        status = StatusText(s);
        if (s->result != -128) {
            TbxSysBeep(5);
            TbxSysBeep(5);
        }
    }
    WriteIndentedCheckLogLine(s, status);
    gOutcome.status1 = status;
    if (s->report) {
        uint8_t p[256];
        p[0] = uint8_t(std::min<size_t>(status.size(), 255));
        std::memcpy(p + 1, status.data(), p[0]);
        AppendReportLine(s->report, p);
    }
    if (s->passwordsRebuilt) {
        gOutcome.status2 = ToolText(kStepStrings, 16);
        WriteIndentedCheckLogLine(s, gOutcome.status2);
    }
    // Zero is a sound structure or a finished repair with nothing marked bad, -1 a completed run
    // that found bad resources, and -128 a stop. Other results are passed on as they are.
    int16_t answer = int16_t(s->result);
    if (s->result == -128 || s->result == 1) answer = -128;
    else if (s->result == 0 && !s->sound) answer = -1;
    return finish(answer);
}
