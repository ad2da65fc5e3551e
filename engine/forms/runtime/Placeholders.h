// Services of the form runtime that the language runtime uses before the
// form runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// --- Record code services ---
// A hot link: a form object that shows a field of a record buffer.
struct HotLink {
    Handle data;
    uint8_t active;
    int16_t table;
    int16_t field;
    int32_t record; // -3: a new record not saved yet
    Handle recordBuffer;
    uint8_t savedTarget;
    uint8_t savedActive;
    int32_t savedRecord;
    int16_t savedTable;
    int16_t savedField;
};
// The hot-link list (empty until forms run; tests fill it).
struct HotLinkList {
    HotLink* entries = nullptr;
    int16_t count = 0;
};
extern HotLinkList gHotLinks;
// Removes entry n (1-based) and frees its handles.
void DeleteHotLink(int16_t n);
struct ExecutionFrame;

// The hot-link selectors of the engine callback entry.
struct EngineCallbackBlock;
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block);
// Tells the plug-ins whose hot links watch the fields an entry stored.
struct FormState;
void NotifyHotLinksOfModifiedFields(FormState* form);

// --- Handlers of form events, until each is built ---
// Each records its call through NoteFormStep, so the dispatcher is tested
// alone.
struct FormEventContext;
struct FormState;
// The Edit menu and the web bridge.
void UpdateFormEditMenu(FormEventContext* context);
void SetUpWebForm(FormEventContext* context);
void CloseWebForm(FormEventContext* context);
void BindPostedFormData(FormEventContext* context);
void HandleWebFormRefresh(FormEventContext* context);
void NotifyAreaObjectsOfClose(FormEventContext* context);
// The form's edit commands and the hot links of modified fields.
void DoFormEditCommand(FormEventContext* context, int32_t choice);
void NotifyHotLinksOfModifiedFields(FormEventContext* context);

// --- The objects a web URL names ---
// The first active object of the form's page objects bound to the variable
// (its name, length-prefixed) whose interprocess flag equals the given one;
// the first picture object (type 10 or 21) whose web picture number is the
// given one. 0 when none.
Handle FindWebVariableObject(FormState* form, const uint8_t* variable, uint8_t interprocess);
Handle FindWebPictureObject(FormState* form, int32_t number);
