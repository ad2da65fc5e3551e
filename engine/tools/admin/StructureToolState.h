// The structure check and repair tool's run: its state, the resource
// catalogue, loading and writing back, problem reports and log lines, which
// the steps share.
#pragma once

#include "engine/tools/admin/StructureCheck.h"

#include <string>
#include <vector>

// The run's state: one record for a run.
struct StructureToolState {
    uint8_t running = 0;
    uint8_t repair = 0;
    uint8_t verbose = 0;
    int32_t operation = 1;
    uint8_t passwordsRebuilt = 0;
    std::string log;    // the run's full log text
    std::string errors; // the problems, shown in "vErrors"
    uint8_t sound = 1;
    int32_t result = 0;
    uint32_t startTick = 0;
    uint8_t depth = 0;
    uint8_t native = 1;
    uint8_t recoverOrphans = 0;
    uint8_t compiled = 0;
    int16_t structureRef = 0; // the engine resource manager's files
    int16_t newRef = -1;
    int16_t structureToolboxRef = -1; // the toolbox resource view
    int16_t newToolboxRef = -1;
    std::vector<StructureCatalogueEntry> catalogue;
    // Per catalogue position: 1 when the entry was listed from the
    // structure's map at the start of the run (the map does not change
    // during a run, so such a resource is present without asking again).
    std::vector<uint8_t> catalogueInMap;
    // Type and id to the catalogue position + 1 (0 free), open addressing
    // over a power-of-two table: a run looks up thousands of entries.
    std::vector<uint32_t> catalogueIndex;
    struct Step {
        int32_t number;
        int32_t mode; // 0 not run, 1 check, 8 repair (fixed), 9 repair
        int32_t status;
        void (*routine)(StructureToolState*);
    };
    Step steps[12] = {};
    uint8_t selected[9] = {}; // steps 1-8
    std::vector<FourCharCode> selectedTypes;
    FSSpec newFile{};
    GrowableBuffer* report = nullptr;
    // The progress block.
    uint32_t lastProgressTick = 0;
    int32_t lastPercent = -1;
    // Method code ids already written to the new file (id + 32768).
    std::vector<uint8_t> writtenCode;
    int16_t stats[12][4] = {};
    uint8_t otherProblems = 0;
    int32_t currentStep = -1;
    // Prepared replacements.
    std::vector<uint8_t> emptyDirectory, emptyChoiceList, emptyMenuBar, emptyMenu, replacementMethod,
        replacementHierList;
    std::vector<uint8_t> replacementPicture;
    // The first user of "PAQZ" 0 (the designer), kept by step 1.
    std::vector<uint8_t> designer;
    // The new project methods of recovered orphan code.
    int32_t recovered = 0;
};

enum StructureProblem : int16_t {
    kProblemSound = 18,
    kProblemNotLoadable = 19,
    kProblemNotListed = 20,
    kProblemDamaged = 21,
    kProblemOrphan = 22,
    kProblemByteOrder = 23,
    kProblemRebuiltDirectory = 31,
    kProblemReplaced = 32,
    kProblemRecovered = 33,
    kProblemUnusable = 35,
    kProblemUnreadable = 36,
    kProblemNotWritten = 37,
};

// A loaded copy of a structure resource (the caller's) and whether it is
// stored scrambled.
struct CheckedResource {
    Handle data = 0;
    uint8_t scrambled = 0;
};

// The catalogue entry of a resource, null when it is not catalogued.
StructureCatalogueEntry* FindCatalogueEntry(StructureToolState* s, FourCharCode type, int16_t id);
// Loads a copy for a step, naming and visiting its catalogue entry.
// Without a copy wanted, only the entry is visited and the resource's
// presence answered (data 1 when present).
CheckedResource LoadResourceForCheck(StructureToolState* s, FourCharCode type, int16_t id, const std::string& name,
                                     bool copy = true);
// Makes room in the catalogue and its index for this many entries.
void PrepareCatalogue(StructureToolState* s, size_t entries);
// Adds a catalogue entry (indexed); inMap when it is listed from the
// structure's map.
StructureCatalogueEntry* AddCatalogueEntry(StructureToolState* s, FourCharCode type, int16_t id,
                                           bool inMap = false);
// In repair mode writes the resource (the copy, or a fresh one when none)
// into the new file; in check mode drops the copy.
void WriteBackCheckedResource(StructureToolState* s, CheckedResource resource, FourCharCode type, int16_t id);
// Writes prepared bytes under a type and id (repair) and reports the
// replacement.
void WriteReplacement(StructureToolState* s, const std::vector<uint8_t>& bytes, FourCharCode type, int16_t id,
                      const std::string& name);
void ReportStructureProblem(StructureToolState* s, FourCharCode type, int16_t id, const std::string& name,
                            int16_t problem);
// Sets the catalogue entry's bad flag and clears the structure-sound flag.
void MarkResourceBad(StructureToolState* s, FourCharCode type, int16_t id);
// 0, or -128 when the run is to stop.
int16_t ShowProgressThermometer(StructureToolState* s, int32_t done, int32_t total);
void WriteIndentedCheckLogLine(StructureToolState* s, const std::string& text);
// String list texts, with their "^" placeholders replaced in turn.
std::string ToolText(int16_t list, int16_t item, const std::vector<std::string>& inserts = {});
void LogItem(StructureToolState* s, int16_t item, const std::vector<std::string>& inserts = {});
// The counts line of string list 8022 item n.
void LogCounts(StructureToolState* s, int16_t item, int32_t total, int32_t good);
void LogOrphans(StructureToolState* s, FourCharCode type, int16_t orphanItem);
void DirectoryVerdict(StructureToolState* s, FourCharCode type, int16_t id, const std::string& name, bool sound);
// The step's heading: its check item, or the next in repair mode.
void StepHeading(StructureToolState* s, int16_t checkItem);
// Validates the structure's method code of an id (0 or the first fault),
// whatever context the tool's dialog runs in.
int16_t ValidateStructureCode(StructureToolState* s, int16_t id);
// Checks the method code of an id; true when sound. Writes it (or its
// replacement) in repair mode.
bool CheckMethodCodeResource(StructureToolState* s, int16_t id, const std::string& name);

// The steps.
void CheckResourceFileStep(StructureToolState* s);
void CheckPasswordsStep(StructureToolState* s);
void CheckChoiceListsStep(StructureToolState* s);
void CheckMenuBarsStep(StructureToolState* s);
void CheckDatabasePreferencesStep(StructureToolState* s);
void CheckMethodDirectoryStep(StructureToolState* s);
void CheckPictureLibraryStep(StructureToolState* s);
void CheckHierarchicalListsStep(StructureToolState* s);
void CopyStructureStep(StructureToolState* s);
void CheckResourceMapStep(StructureToolState* s);
void CheckOtherResourcesStep(StructureToolState* s);
void CopyResourcesStep(StructureToolState* s);
// The form copy: counts the form, walks it and carries it over; false when
// it is bad.
bool CopyFormResources(StructureToolState* s, int16_t formId, const std::string& name);

constexpr int16_t kToolStrings = 8021, kStepStrings = 8022, kStepNames = 8013;
constexpr FourCharCode kTypeCCQZ = MakeFourCharCode("CCQZ");
