// Opening a built application the way the engine opens a database, to show
// that what the builder made is a database the engine accepts, and what it
// holds: its tables and their record counts from the data file.
#include "tools/appbuild/AppBuilder.h"

#include "engine/app/Alerts.h"
#include "engine/app/Placeholders.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Errors.h"
#include "engine/util/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <filesystem>

namespace {

// The cache the open reads the data file's directories into.
constexpr int32_t kCheckCacheSize = 4 << 20;

std::string Text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The open gives the running code one table context per table, which a
// language process releases when it ends; the check runs outside any
// process and releases them itself. Built structures have no subtables, so
// a context's list record has no nested records.
void ReleaseTableContexts() {
    if (!CurrentTableContexts) return;
    for (int t = 0; t < kTableContextSlots; ++t) {
        TableContext* context = CurrentTableContexts[t];
        if (!context) continue;
        if (context->listRecord) TbxDisposeHandle(context->listRecord);
        delete context;
    }
    delete[] CurrentTableContexts;
    CurrentTableContexts = nullptr;
}

void CloseEverything() {
    ReleaseTableContexts();
    CloseDatabaseFiles();
    ResetDatabaseOpen();
    ResetRollbackJournal();
    ResetFlushState();
    ResetDataFileState();
    ResetStructureState();
    ResetIndexJobs();
    ResetRecordLocks();
    ResetStructureResources();
    ResetErrorReporting();
    FreeCacheArea();
}

} // namespace

bool OpenBuiltDatabase(const std::string& structurePath, std::string* report, std::string* error) {
    FSSpec location;
    if (!std::filesystem::is_regular_file(structurePath) || TbxPathToFSSpec(structurePath.c_str(), &location) != noErr) {
        *error = structurePath + ": no such structure file";
        return false;
    }
    if (!InitCacheArea(kCheckCacheSize)) {
        *error = structurePath + ": no memory for the database cache";
        return false;
    }
    uint8_t none[1] = {0};
    ShowAlert(none);
    int16_t refused = OpenDatabase(&location);
    if (refused != 0 || !gDatabase.databaseOpened) {
        std::string why = Text(LastAlertMessage());
        *error = structurePath + ": the engine does not open it (code " + std::to_string(refused) + ")" +
                 (why.empty() ? std::string() : ": " + why);
        CloseEverything();
        return false;
    }
    const int16_t tables = GetTableCount();
    *report = std::filesystem::path(structurePath).filename().string() + " opens as a database of " +
              std::to_string(tables) + " tables:\n";
    for (int16_t t = 1; t <= tables; ++t) {
        uint8_t name[256];
        GetTableName(t, name);
        *report += "  " + Text(name) + ": " + std::to_string(TableRecordCount(t)) + " records\n";
    }
    CloseEverything();
    return true;
}
