// External areas: active objects that draw and handle themselves through a
// routine of a plug-in, of the chart component or of the engine. The form
// side only hands them events and keeps the long they remember between
// events (their private data) in the record and in the variable their title
// names.
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/ExternalAreas.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/HandleLock.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

// A title starting with this character gives the routine by number (in the
// font-number field).
constexpr uint8_t kRoutineByNumber = 254;
// The error a plug-in routine's call starts with, cleared by the host when
// the routine returns normally.
constexpr int16_t kPendingPluginError = 443;

enum : int16_t {
    kInitialiseCode = 16,
    kDeinitialiseCode = 17,
    kThirdCode = 18,
    kEnterCode = 21,
    kLeaveCode = 22,
    kNoEngineProcedureCode = 26,
    kOwnRectangleCode = 29,
    kSecondEnterCode = 40,
    kSecondLeaveCode = 41,
};

bool NeverForEngineProcedures(int16_t code) {
    return code == kNoEngineProcedureCode || (code >= 600 && code <= 650);
}

// The number the variable named by the title and '#' holds: one of the
// engine's procedures or of the hosted-area procedures; 0 when none.
int32_t AreaProcedureNumber(const uint8_t* title) {
    uint8_t name[32];
    name[0] = uint8_t(std::min<int>(title[0], 30));
    std::memcpy(name + 1, title + 1, name[0]);
    name[++name[0]] = '#';
    TypedValue value{};
    value.type = kUndefinedValue;
    FetchVariable(name, &value);
    constexpr int32_t kHighest = kEngineAreaProcedureCount + kHostedAreaProcedureCount;
    int32_t number = 0;
    if (value.type == kLongValue) std::memcpy(&number, value.payload, 4);
    else if (value.type == kRealValue) {
        double real = 0;
        std::memcpy(&real, value.payload, 8);
        number = real >= 1 && real <= kHighest ? int32_t(real) : 0;
    }
    return number >= 1 && number <= kHighest ? number : 0;
}

// The hosted-area procedures by number less kEngineAreaProcedureCount:
// addresses of the program's own code, the same for the whole run.
HostedAreaProc gHostedAreaProcedures[kHostedAreaProcedureCount] = {};

// Whether the areas run in the engine's own context: a process marked so,
// or the form being handled is an engine dialog's.
bool InEngineContext(const ProcessRecord* process) {
    if (process && process->engineContext) return true;
    const auto* form = static_cast<const FormState*>(CurrentFormContext);
    return form && form->dialogContext;
}

// Keeps one enter/leave pair in order: an enter while inside and a leave
// while outside are dropped; true when the event goes on.
bool PassEnterLeave(int16_t code, int16_t enter, int16_t leave, uint8_t* inside) {
    if (code == enter) {
        if (*inside) return false;
        *inside = 1;
    } else if (code == leave) {
        if (!*inside) return false;
        *inside = 0;
    }
    return true;
}

} // namespace

void SetEngineAreaProcedure(int16_t number, EngineAreaProcedure procedure) {
    if (number >= 1 && number <= kEngineAreaProcedureCount) gForms.areaProcedures[number - 1] = procedure;
}

int16_t RegisterHostedAreaProcedure(HostedAreaProc procedure) {
    if (!procedure) return 0;
    for (int16_t i = 0; i < kHostedAreaProcedureCount; ++i) {
        HostedAreaProc& slot = gHostedAreaProcedures[i];
        if (!slot) slot = procedure;
        if (slot == procedure) return int16_t(kEngineAreaProcedureCount + 1 + i);
    }
    return 0;
}

HostedAreaProc HostedAreaProcedureOf(int32_t number) {
    const int32_t index = number - kEngineAreaProcedureCount - 1;
    return index >= 0 && index < kHostedAreaProcedureCount ? gHostedAreaProcedures[index] : nullptr;
}

void SendAreaEvent(Handle object, int16_t eventType) {
    if (!IsAreaObject(object)) return;
    const int16_t savedFile = TbxCurResFile();
    UseStructureResourceFile();
    // The area reads and answers in the process's current event record
    // itself (the object-event code leaves its block there and reads the
    // reply); only the code is the area's own for the call.
    FormEventRecord& event = CurrentFormEvent;
    const int16_t currentCode = event.eventCode;

    auto* area = FormObjectAs<ActiveObjectRecord>(object);
    uint8_t title[256];
    std::memcpy(title, area->title, size_t(area->title[0]) + 1);
    ProcessRecord* process = CurrentProcessRecord();
    EngineAreaProcedure procedure = nullptr;
    HostedAreaProc hosted = nullptr;
    if (InEngineContext(process) && !NeverForEngineProcedures(currentCode)) {
        const int32_t number = AreaProcedureNumber(title);
        if (number >= 1 && number <= kEngineAreaProcedureCount) procedure = gForms.areaProcedures[number - 1];
        else if (number > kEngineAreaProcedureCount && area->kind == kPluginAreaKind)
            hosted = HostedAreaProcedureOf(number);
    }
    const bool byNumber = !procedure && !hosted && title[0] >= 1 && title[1] == kRoutineByNumber;
    int16_t routine = 0;
    if (!procedure && !hosted) {
        if (byNumber) routine = area->font;
        else if (area->kind == kChartAreaKind) routine = ChartAreaRoutine();
        else if (title[0]) routine = FindRoutineByName(title);
    }
    if (!procedure && !hosted && routine <= 0) {
        event.firstValue = kNoAreaRoutineMessage;
        TbxUseResFile(savedFile);
        return;
    }

    Rect rect = currentCode == kOwnRectangleCode && eventType == kAreaCurrentEvent ? gForms.areaEventRect
                                                                                     : area->header.rect;
    int32_t privateData = area->privateData;
    int16_t code = currentCode;
    bool deliver = true;
    switch (eventType) {
    case kAreaInitialise:
        code = kInitialiseCode;
        // An area starts outside both pairs and with nothing remembered.
        area->optionA = 0;
        area->justification = 0;
        privateData = 0;
        break;
    case kAreaDeinitialise: code = kDeinitialiseCode; break;
    case kAreaThirdEvent: code = kThirdCode; break;
    default:
        deliver = PassEnterLeave(code, kEnterCode, kLeaveCode, &area->optionA) &&
                  PassEnterLeave(code, kSecondEnterCode, kSecondLeaveCode, &area->justification);
        break;
    }

    if (deliver) {
        event.eventCode = code;
        if (hosted) {
            // The pane the procedure hosts stays in the object, where no
            // method reaches it.
            void* pane = area->areaHost;
            hosted(&pane, title, reinterpret_cast<intptr_t>(area->dialogVariable), &event, &rect);
            area = FormObjectAs<ActiveObjectRecord>(object);
            area->areaHost = pane;
        } else if (procedure) {
            uint8_t flag = process ? process->engineContext : 0;
            procedure(title, &privateData, title, &rect, code);
            if (process) process->engineContext = flag;
        } else {
            // The four fields of the plug-ins' AreaEventParameters; the code
            // is the first field of the plug-in interface's event record.
            void* blocks[] = {&event.eventCode, &rect, title, &privateData};
            int16_t previous = LastError;
            LastError = kPendingPluginError;
            int16_t status = 0;
            CallPluginCommand(&status, routine, blocks, 4, nullptr);
            // A routine that returned left nothing pending.
            if (LastError == kPendingPluginError) LastError = previous;
        }
        event.eventCode = currentCode;
    }

    // The record may have moved during the call.
    area = FormObjectAs<ActiveObjectRecord>(object);
    if (eventType == kAreaDeinitialise && event.firstValue != intptr_t(kKeepHotLinksMessage)) {
        if (int16_t entry = FindHotLinkEntry(privateData)) RemoveHotLinkEntry(entry);
        privateData = 0;
    }
    area->privateData = privateData;
    if (procedure || hosted || !byNumber) {
        TypedValue value{};
        value.type = kLongValue;
        std::memcpy(value.payload, &privateData, 4);
        uint8_t name[32];
        name[0] = std::min<uint8_t>(title[0], 31);
        std::memcpy(name + 1, title + 1, name[0]);
        if (name[0]) StoreVariable(name, &value);
    }
    TbxUseResFile(savedFile);
}

void SendIdleToHostedAreas(Handle chain) {
    constexpr int16_t kIdleCode = 0;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        if (!IsAreaObject(h) || FormObjectOf(h)->hidden) continue;
        const auto* area = FormObjectAs<ActiveObjectRecord>(h);
        if (area->kind != kPluginAreaKind) continue;
        uint8_t title[256];
        std::memcpy(title, area->title, size_t(area->title[0]) + 1);
        if (!HostedAreaProcedureOf(AreaProcedureNumber(title))) continue;
        const FormEventRecord saved = CurrentFormEvent;
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.eventCode = kIdleCode;
        Point mouse{};
        TbxGetMouse(&mouse);
        CurrentFormEvent.mouseV = mouse.v;
        CurrentFormEvent.mouseH = mouse.h;
        SendAreaEventToObject(h, kAreaCurrentEvent);
        CurrentFormEvent = saved;
    }
}

void SendAreaEventToObject(Handle object, int16_t eventType) {
    HandleLock lock(object);
    SendAreaEvent(object, eventType);
}
