// Change watches of plug-in areas and external windows: a plug-in registers
// watches on variables, fields or a table's current record with an id and a
// notification routine; the engine checks them and calls the routine with
// the ids that fired.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kBadTable = 4001;
constexpr int16_t kBadField = 4003;
constexpr int kNameLimit = 31;

// The bit of a number below 32 in a change mask (always "set" from 32 on).
bool MaskHolds(uint32_t mask, int16_t number) { return number < 0 || number >= 32 || (mask >> number) & 1; }

// The running process's entry level (0 without a process).
int16_t EntryLevel() {
    const ProcessRecord* process = CurrentProcessRecord();
    return process ? process->entryLevel : int16_t(0);
}

class VariableWatch : public PluginWatch {
public:
    VariableWatch(int32_t id, int16_t process, const uint8_t* name, bool interprocess)
        : PluginWatch(id, process), interprocess_(interprocess) {
        name_[0] = std::min<uint8_t>(name[0], kNameLimit);
        std::memcpy(name_ + 1, name + 1, name_[0]);
    }
    // An interprocess variable's mask has a bit per process; a process
    // variable's a bit per entry level (level n owns bit 31 - n), as the form
    // runtime marks and clears them.
    void Check(Handle* fired) override {
        if (!interprocess_ && CurrentProcessNumber != process_) return;
        Handle record = Find();
        if (!record) return;
        uint32_t mask;
        std::memcpy(&mask, TbxDeref(record) + kVariableChangeMask, 4);
        const int16_t bit = interprocess_ ? CurrentProcessNumber : int16_t(kDeepestMarkedLevel - EntryLevel());
        if (MaskHolds(mask, bit)) Fire(fired);
    }

private:
    // The variable's record in the interprocess or the running process's
    // table.
    Handle Find() const {
        Handle table = gVariables.interprocessTable;
        int16_t count = gVariables.interprocessCount;
        if (!interprocess_) {
            Handle* own = nullptr;
            int16_t* owned = nullptr;
            GetProcessVariableTable(&own, &owned);
            if (!own || !owned) return 0;
            table = *own;
            count = *owned;
        }
        for (int16_t i = 1; i <= count; ++i) {
            Handle record = VariableRecordAt(table, count, i);
            if (!record) continue;
            const uint8_t* name = reinterpret_cast<const uint8_t*>(TbxDeref(record)) + kVariableName;
            if (name[0] == name_[0] && std::memcmp(name + 1, name_ + 1, name_[0]) == 0) return record;
        }
        return 0;
    }
    uint8_t name_[kNameLimit + 1] = {};
    bool interprocess_;
};

class FieldWatch : public PluginWatch {
public:
    FieldWatch(int32_t id, int16_t process, int16_t table, int16_t field)
        : PluginWatch(id, process), table_(table), field_(field) {}
    // Fires when the field is marked in the current record, or, inside an
    // entry level, when the table's current record changed since the level
    // began.
    void Check(Handle* fired) override {
        if (CurrentProcessNumber != process_) return;
        const TableContext* context = GetTableContext(table_);
        if (!context || field_ < 1 || field_ >= 512) return;
        if (context->recordBuffer) {
            const auto* buffer = reinterpret_cast<const RecordBuffer*>(TbxDeref(context->recordBuffer));
            if ((buffer->modifiedFields[field_ / 8] >> (field_ % 8)) & 1) return Fire(fired);
        }
        const int16_t level = EntryLevel();
        if (level >= 1 && level < kEntryLevelSlots &&
            SavedTableCounter(level, table_) != context->currentRecordChangeCount)
            Fire(fired);
    }

private:
    int16_t table_, field_;
};

class RecordWatch : public PluginWatch {
public:
    RecordWatch(int32_t id, int16_t process, int16_t table, int32_t seen)
        : PluginWatch(id, process), table_(table), seen_(seen) {}
    void Check(Handle* fired) override {
        if (CurrentProcessNumber != process_) return;
        const TableContext* context = GetTableContext(table_);
        if (!context || context->currentRecordChangeCount == seen_) return;
        seen_ = context->currentRecordChangeCount;
        Fire(fired);
    }

private:
    int16_t table_;
    int32_t seen_;
};

// The collection of the area or external window of the key, made when
// asked; null when neither exists.
std::shared_ptr<WatchCollection>* CollectionSlot(int32_t key) {
    if (Handle area = FindFormPluginArea(key)) return &GetPluginHostState().areaWatches[area];
    if (const int16_t position = FindExternalWindowByKey(key))
        if (ExternalWindowRecord* record = GetExternalWindowRecord(position)) return &record->watches;
    return nullptr;
}

// Attaches the watch with the routine in `long1` to the area or window of
// `handle`; without one the watch goes.
void Attach(std::unique_ptr<PluginWatch> watch, EngineCallbackBlock* block) {
    std::shared_ptr<WatchCollection>* slot = CollectionSlot(block->handle.Get());
    if (!slot) return;
    if (!*slot) *slot = std::make_shared<WatchCollection>();
    (*slot)->notify = reinterpret_cast<WatchNotifyProc>(block->long1.GetPointer());
    (*slot)->watches.push_back(std::move(watch));
}

void RemoveWatch(EngineCallbackBlock* block) {
    std::shared_ptr<WatchCollection>* slot = CollectionSlot(block->handle.Get());
    if (!slot || !*slot) return;
    auto& watches = (*slot)->watches;
    const int32_t id = block->long1.Get();
    watches.erase(std::remove_if(watches.begin(), watches.end(), [id](const auto& w) { return w->Id() == id; }),
                  watches.end());
    if (watches.empty()) slot->reset();
}

// The table of the block, 0 when it is not one of the structure's.
int16_t CheckedTable(const EngineCallbackBlock* block) {
    const int16_t table = block->tableNumber;
    return table >= 1 && table <= GetTableCount() && GetTableContext(table) ? table : int16_t(0);
}

} // namespace

// The plug-in area (type 9, kind 11) of the current form whose key is the
// given one, or 0.
Handle FindFormPluginArea(int32_t key) {
    const auto* form = static_cast<const FormState*>(CurrentFormContext);
    if (!form || key == 0) return 0;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        if (FormObjectOf(object)->type != kActiveObjectType) continue;
        const auto* area = FormObjectAs<ActiveObjectRecord>(object);
        if (area->kind == kPluginAreaKind && area->privateData == key) return object;
    }
    return 0;
}

void PluginWatch::Fire(Handle* fired) {
    if (!*fired) *fired = TbxNewHandle(0);
    if (!*fired) return;
    const int32_t size = TbxGetHandleSize(*fired);
    TbxSetHandleSize(*fired, size + 4);
    if (TbxMemError() != noErr) return;
    std::memcpy(TbxDeref(*fired) + size, &id_, 4);
}

WatchCollection* AreaWatches(Handle area) {
    auto& watches = GetPluginHostState().areaWatches;
    auto found = watches.find(area);
    return found == watches.end() ? nullptr : found->second.get();
}

void CheckExternalWindowWatches() {
    for (int16_t position = 1; position <= ExternalWindowCount(); ++position) {
        ExternalWindowRecord* record = GetExternalWindowRecord(position);
        if (!record || !record->watches || !record->watches->notify) continue;
        // The routine may close windows: the collection stays alive meanwhile.
        std::shared_ptr<WatchCollection> watches = record->watches;
        Handle fired = 0;
        for (auto& watch : watches->watches) watch->Check(&fired);
        if (!fired) continue;
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        if (record->window) TbxSetPort(record->window);
        Handle ids = fired;
        watches->notify(record, record->areaKey, &ids, TbxGetHandleSize(fired) / 4);
        TbxDisposeHandle(fired);
        TbxSetPort(saved);
    }
}

void HandleWatchAndColumnSelector(int16_t selector, EngineCallbackBlock* block) {
    const int32_t id = block->long2.Get();
    const int16_t process = int16_t(block->long3.Get());
    switch (selector) {
    case 500:
        Attach(std::make_unique<VariableWatch>(id, process, block->text, block->flagA != 0), block);
        break;
    case 501: {
        const int16_t table = CheckedTable(block);
        if (!table) {
            block->result = kBadTable;
            break;
        }
        if (block->fieldNumber < 1 || block->fieldNumber > TableFieldCount(table)) {
            block->result = kBadField;
            break;
        }
        Attach(std::make_unique<FieldWatch>(id, process, table, block->fieldNumber), block);
        break;
    }
    case 502: {
        const int16_t table = CheckedTable(block);
        if (!table) {
            block->result = kBadTable;
            break;
        }
        Attach(std::make_unique<RecordWatch>(id, process, table, GetTableContext(table)->currentRecordChangeCount),
               block);
        break;
    }
    case 503: RemoveWatch(block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}
