// The start-up picture in the main window, with the version of a beta build,
// and the names the debugger shows for a form object's method.
#include "engine/services/EngineGlobals.h"
#include "engine/services/MainWindow.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/Tokenizer.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

#include <cstdio>
#include <cstring>

namespace {
// Added to the process's startupPicture number to get the resource number, so picture 3 is MEPI
// resource 503.
constexpr int16_t kStartupPictureBase = 500;
constexpr int16_t kToolboxStartupPicture = 5002;
constexpr int16_t kVersionMargin = 5;
constexpr int16_t kBoldFace = 1;
} // namespace

void EndPrintingIfOpen() {
    if (!DocumentClosed) EndPrintJob();
}

// Shows the version in the lower left corner of the current port, and draws nothing unless the
// version's top four bits are 0xB or when there is no port.
void DrawVersionText() {
    if ((gShell.engineVersion >> 28) != 0xB) return;
    GrafPtr port = GetCurrentPort();
    if (!port) return;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "Version %08X, Beta, Not Debug", unsigned(gShell.engineVersion));
    // The font, size and face belong to the port, so they are kept here and put back after the
    // text is drawn.
    const int16_t font = port->txFont, size = port->txSize, face = port->txFace;
    int16_t defaultFont, defaultSize;
    GetDefaultListFont(&defaultFont, &defaultSize);
    TbxTextFont(defaultFont);
    TbxTextSize(defaultSize);
    TbxTextFace(kBoldFace);
    FontInfo info;
    TbxGetFontInfo(&info);
    // The line is placed from the bottom up: with bottom 300, margin 5 and line height 12 it
    // starts at 283. Text is drawn from its baseline, so an ascent of 9 puts the pen at 292.
    const int16_t lineTop = int16_t(port->portRect.bottom - kVersionMargin - CurrentLineHeight());
    TbxMoveTo(int16_t(port->portRect.left + kVersionMargin), int16_t(lineTop + info.ascent));
    TbxDrawText(text, 0, int16_t(length));
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
}

// The picture goes down first and the version text over it, both between the begin and end of the
// offscreen drawing. Without a main window nothing is touched.
void DrawStartupSplash() {
    WindowPtr window = MainWindow();
    if (!window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    ProcessRecord* process = CurrentProcessRecord();
    // The splash covers the whole window.
    if (process) process->drawingRect = window->portRect;
    BeginWindowOffscreenDrawing();
    // Number 0 means the process has no picture of its own. That case, and a MEPI resource that is
    // not found, both fall back to the PICT.
    const int16_t number = process ? process->startupPicture : 0;
    Handle picture = number ? GetResource(MakeFourCharCode("MEPI"), int16_t(kStartupPictureBase + number), 0) : 0;
    if (!picture) picture = TbxGetResource(MakeFourCharCode("PICT"), kToolboxStartupPicture);
    if (picture) {
        Rect frame;
        TbxGetPictureFrame(picture, &frame);
        const Rect& area = window->portRect;
        const int16_t width = int16_t(frame.right - frame.left), height = int16_t(frame.bottom - frame.top);
        // Half the spare space goes on either side: a 200 wide picture in a 640 wide window starts
        // at 220. A picture wider than the window gets a negative offset, so it overhangs both
        // edges.
        const int16_t left = int16_t(area.left + (area.right - area.left - width) / 2);
        const int16_t top = int16_t(area.top + (area.bottom - area.top - height) / 2);
        const Rect at{top, left, int16_t(top + height), int16_t(left + width)};
        DrawPictureSafely(picture, &at);
    }
    DrawVersionText();
    EndOffscreenDrawing();
    TbxSetPort(saved);
}

// Gives the object's method number, or -1 for a null object and for types other than field and
// active objects.
int16_t GetObjectLinkedNumber(Handle object) {
    const FormObjectRecord* record = object ? FormObjectOf(object) : nullptr;
    if (!record) return -1;
    if (record->type == kFieldObjectType) return int16_t(FormObjectAs<FieldObjectRecord>(object)->methodNumber);
    if (record->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(object)->methodNumber;
    return -1;
}

// Writes a Pascal string of at most size bytes. The name is emptied first, so the early return for
// a null object leaves an empty name, and a size of 0 or less leaves the buffer untouched.
void GetObjectSourceName(Handle definition, Handle object, uint8_t* name, int16_t size) {
    if (size > 0) name[0] = 0;
    const FormObjectRecord* record = object ? FormObjectOf(object) : nullptr;
    if (!record || size <= 0) return;
    uint8_t full[256];
    full[0] = 0;
    if (record->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(object);
        // Table 0 in a field object stands for the table whose definition the caller passed.
        Handle table = field->table ? GetTableDefinition(field->table) : definition;
        if (table) GetFieldFullName(table, FormObjectAs<FieldObjectRecord>(object)->field, full);
    } else if (record->type == kActiveObjectType) {
        CopyPString(FormObjectAs<ActiveObjectRecord>(object)->variableName, full, 32);
    }
    CopyPString(full, name, size);
}
