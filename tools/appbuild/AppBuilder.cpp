/*
 * Turns an application description into files the engine opens, and reads a structure file back
 * into such a description. BuildApplication has MakeFiles write the structure, its reports, the
 * data file and the label sets into a temporary folder, which is renamed into place once all of it
 * has succeeded. ReadStructure walks the same resources in the other direction, so the byte
 * offsets used by the writing and reading halves must agree. Most helpers work on the resource
 * manager's current file and on engine globals, which their callers set beforehand and put back
 * afterwards.
 */
#include "tools/appbuild/AppBuilder.h"

#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/db/StructureEditing.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/model/Forms.h"
#include "engine/tools/reports/Labels.h"
#include "engine/util/Runtime.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "tools/appbuild/MethodCode.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// 'PRQZ' 0 starts with the table count and, after its header, has one entry per table that begins
// with the id of that table's 'FIQZ' definition. 'WNQZ' 0 holds the table names in slots of a
// fixed size, in the same order.
constexpr FourCharCode kPRQZ = MakeFourCharCode("PRQZ");
constexpr FourCharCode kWNQZ = MakeFourCharCode("WNQZ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");

// A length-prefixed string, as the engine's calls and records take it. Text over 255 bytes is cut,
// because the length must fit the first byte. The bytes after the text are left unset, so callers
// copy only the length byte and the text.
struct PString {
    uint8_t bytes[256];
    explicit PString(const std::string& s) {
        bytes[0] = uint8_t(std::min<size_t>(s.size(), 255));
        std::memcpy(bytes + 1, s.data(), bytes[0]);
    }
};

// The capacity is that of the whole slot, length byte included: a 32-byte slot yields at most 31
// characters. A stored length larger than that is cut to it, so a damaged length byte never makes
// the read run past the slot.
std::string FromPString(const uint8_t* p, size_t capacity) {
    size_t n = std::min<size_t>(p[0], capacity - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Copies the value out instead of casting the pointer, because the offsets in these records need
// not be aligned for T. There is no bounds check here: callers compare the handle's size with the
// offset first. The handle is dereferenced afresh at each call, so no pointer outlives a move of
// the block.
template <class T> T At(Handle h, int32_t offset) {
    T v;
    std::memcpy(&v, TbxDeref(h) + offset, sizeof v);
    return v;
}

// The prefix of messages about a line of the description: "shop.txt" and 12 give "shop.txt:12: ".
std::string Where(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

constexpr FourCharCode kWcgi = MakeFourCharCode("wcgi");
constexpr FourCharCode kWlog = MakeFourCharCode("wlog");
constexpr FourCharCode kPath = MakeFourCharCode("path");
constexpr FourCharCode kSsl = MakeFourCharCode("eSSL");
// Byte offsets into 'PRQZ' 0: the port takes the two bytes 68 and 69, the start flag the single
// byte 71. WriteWeb and ReadWeb both use them, so a change here affects the files already written.
constexpr int32_t kPropertiesWebPort = 68;
constexpr int32_t kPropertiesWebStart = 71;
constexpr int kNewStructureWebPort = 80;

// The web server's settings, in the current (structure) file: the port and
// the start at open in the structure's properties, the rest as settings.
// A server a method starts has its port and no start at open.
bool WriteWeb(const WebSpec& web, const std::string& file, std::string* error) {
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    // The settings are poked into the resource's bytes without further bounds checks, so its size
    // has to be settled before the first write.
    if (!properties || TbxGetHandleSize(properties) < kPropertiesHeaderSize) {
        *error = Where(file, web.line) + "the structure has no properties to hold the web settings";
        return false;
    }
    const uint16_t port = uint16_t(web.port);
    std::memcpy(TbxDeref(properties) + kPropertiesWebPort, &port, 2);
    TbxDeref(properties)[kPropertiesWebStart] = web.byMethod ? 0 : 1;
    // The bytes were changed directly in memory; without the mark the resource manager would not
    // write them back to the file.
    MarkResourceChanged(properties);
    // Only options that are on get a resource. ReadWeb passes 0 as the default for each, so a
    // missing resource reads back as off. The ids, -1 and for 'eSSL' -2, have to match those used
    // there.
    if (web.contextless) WriteLongResource(kWcgi, -1, 1);
    if (web.log) WriteLongResource(kWlog, -1, 1);
    if (web.ssl) WriteLongResource(kSsl, -2, 1);
    if (!web.folder.empty()) {
        // The folder is stored as a full 256-byte block, a length byte and then the text, with the
        // rest zeroed. ReadWeb asks for the same 256 bytes.
        uint8_t path[256] = {};
        path[0] = uint8_t(web.folder.size());
        std::memcpy(path + 1, web.folder.data(), web.folder.size());
        WriteResourceData(kPath, -1, path, 256, 1);
    }
    // One check covers the writes above, whose own results are not looked at.
    if (ResourceManagerError() != noErr) {
        *error = Where(file, web.line) + "the web settings could not be written";
        return false;
    }
    return true;
}

constexpr FourCharCode kLIBA = MakeFourCharCode("LIBA");
constexpr FourCharCode kBAQZ = MakeFourCharCode("BAQZ");
constexpr FourCharCode kMENQ = MakeFourCharCode("MENQ");
constexpr int16_t kMenuBarId = 1;
constexpr int16_t kFirstMenuId = 1000;
// The layouts of a bar and a menu as the engine keeps them (EngineMenus.h).
constexpr int kBarMenusOffset = 12, kBarEntrySize = 6;
// A menu holds its item count, its title from byte 2, and items of 86 bytes from byte 24, so the
// second item starts at 24 + 86 = 110. ReadMenus reads the title as a 16-byte slot, which leaves
// 15 characters after the length byte.
constexpr int kMenuTitleOffset = 2, kMenuItemsOffset = 24, kMenuItemSize = 86;
// Within an item the text fills bytes 0 to 31 and the method name bytes 32 to 63, each a length
// byte and up to 31 characters. The flags and the style follow at 64 and 65.
constexpr int kItemMethodOffset = 32, kItemFlagsOffset = 64, kItemStyleOffset = 65;

// Copies the bytes into a new handle, or returns a null handle when there is no memory. The caller
// owns the result until it gives it to the resource manager.
Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandleClear(int32_t(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// The menu bar, in the current (structure) file: one 'MENQ' per menu, the
// bar 'BAQZ' 1 naming them, and the bar list 'LIBA' 0 naming the bar.
bool WriteMenus(const AppDescription& app, const std::string& file, std::string* error) {
    // The bar is sized for all its entries at once and zeroed, so the bytes not set below stay 0.
    // Three menus make 12 + 6 * 3 = 30 bytes. The caller makes sure there is at least one menu,
    // which the error message at the end relies on.
    std::vector<uint8_t> bar(size_t(kBarMenusOffset + kBarEntrySize * app.menus.size()), 0);
    const int16_t menuCount = int16_t(app.menus.size());
    std::memcpy(bar.data(), &menuCount, 2);
    for (size_t m = 0; m < app.menus.size(); ++m) {
        const MenuSpec& menu = app.menus[m];
        std::vector<uint8_t> bytes(size_t(kMenuItemsOffset + kMenuItemSize * menu.items.size()), 0);
        const int16_t items = int16_t(menu.items.size());
        std::memcpy(bytes.data(), &items, 2);
        // The title's own size plus its length byte is copied, so the title has to fit its slot;
        // the same goes for the text and the method name of each item below.
        std::memcpy(bytes.data() + kMenuTitleOffset, PString(menu.title).bytes, menu.title.size() + 1);
        for (size_t i = 0; i < menu.items.size(); ++i) {
            uint8_t* item = bytes.data() + kMenuItemsOffset + kMenuItemSize * i;
            std::memcpy(item, PString(menu.items[i].text).bytes, menu.items[i].text.size() + 1);
            std::memcpy(item + kItemMethodOffset, PString(menu.items[i].method).bytes, menu.items[i].method.size() + 1);
            item[kItemFlagsOffset] = menu.items[i].newWindow ? 0x01 : 0;
            item[kItemStyleOffset] = 0x01; // enabled
        }
        // Menus are numbered from 1000 in the order of the description: the third one is 'MENQ'
        // 1002. The same id goes into the first two bytes of the menu's entry in the bar, which is
        // how ReadMenus finds it.
        const int16_t id = int16_t(kFirstMenuId + m);
        AddResource(HandleOf(bytes), kMENQ, id);
        std::memcpy(bar.data() + kBarMenusOffset + kBarEntrySize * m, &id, 2);
    }
    AddResource(HandleOf(bar), kBAQZ, kMenuBarId);
    // The bar list is not created here: 'LIBA' 0 must already be in the new structure, and its
    // absence is reported as a failure below.
    Handle list = GetResourceCurrentFile(kLIBA, 0);
    if (list) {
        // The whole list becomes two words, a count of 1 and the bar's id. The handle is resized
        // before it is dereferenced, since resizing may move its block.
        const int16_t one[2] = {1, kMenuBarId};
        TbxSetHandleSize(list, 4);
        std::memcpy(TbxDeref(list), one, 4);
        MarkResourceChanged(list);
    }
    if (!list || ResourceManagerError() != noErr) {
        *error = Where(file, app.menus.front().line) + "the menu bar could not be written";
        return false;
    }
    return true;
}

// Follows the chain WriteMenus lays down, from the list to the bar to each menu. Only the first
// bar of the list is read. A missing or short list or bar leaves the description without menus and
// is not an error.
void ReadMenus(AppDescription* out) {
    Handle list = GetResourceCurrentFile(kLIBA, 0);
    if (!list || TbxGetHandleSize(list) < 4 || At<int16_t>(list, 0) < 1) return;
    Handle bar = GetResourceCurrentFile(kBAQZ, At<int16_t>(list, 2));
    if (!bar || TbxGetHandleSize(bar) < kBarMenusOffset) return;
    const int16_t menus = At<int16_t>(bar, 0);
    // The count comes from the file, so each entry must also lie wholly inside the resource: a bar
    // of 24 bytes has room for (24 - 12) / 6 = 2 menus, whatever its count says.
    for (int16_t m = 0; m < menus && kBarMenusOffset + kBarEntrySize * (m + 1) <= TbxGetHandleSize(bar); ++m) {
        Handle menu = GetResourceCurrentFile(kMENQ, At<int16_t>(bar, kBarMenusOffset + kBarEntrySize * m));
        // A menu that is missing or too short for its header is left out, and the others are still
        // read.
        if (!menu || TbxGetHandleSize(menu) < kMenuItemsOffset) continue;
        MenuSpec menuText;
        menuText.title = FromPString(TbxDeref(menu) + kMenuTitleOffset, 16);
        const int16_t items = At<int16_t>(menu, 0);
        for (int16_t i = 0; i < items && kMenuItemsOffset + kMenuItemSize * (i + 1) <= TbxGetHandleSize(menu); ++i) {
            // This pointer goes straight into the handle's block, so it is taken anew for each
            // item and used only until the strings are copied out.
            const uint8_t* item = TbxDeref(menu) + kMenuItemsOffset + kMenuItemSize * i;
            menuText.items.push_back(MenuItemSpec{FromPString(item, 32), FromPString(item + kItemMethodOffset, 32),
                                              (item[kItemFlagsOffset] & 0x01) != 0, 0});
        }
        out->menus.push_back(menuText);
    }
}

// Leaves *web untouched unless the structure holds settings worth printing, so the caller's
// default stands for "no web line". The properties are passed in, but the other settings are read
// from the current file.
void ReadWeb(Handle properties, WebSpec* web) {
    if (!properties || TbxGetHandleSize(properties) < kPropertiesHeaderSize) return;
    const uint16_t port = At<uint16_t>(properties, kPropertiesWebPort);
    const bool startAtOpen = TbxDeref(properties)[kPropertiesWebStart] != 0;
    // Neither a start at open nor a port means that no web server was set up at all.
    if (!startAtOpen && port == 0) return;
    WebSpec read;
    read.enabled = true;
    read.byMethod = !startAtOpen;
    read.port = port;
    read.contextless = ReadLongResource(kWcgi, -1, 0) != 0;
    read.log = ReadLongResource(kWlog, -1, 0) != 0;
    read.ssl = ReadLongResource(kSsl, -2, 0) != 0;
    uint8_t path[256] = {};
    // A result of 0 means the block was read; otherwise the folder stays empty.
    if (ReadResourceData(kPath, -1, path, 256, 1) == 0) read.folder = FromPString(path, 256);
    // Every new structure holds port 80, started by a method: that is what
    // a description without a web line leaves, so it is not printed.
    if (read.port == kNewStructureWebPort && read.byMethod && !read.contextless && !read.log && !read.ssl &&
        read.folder.empty())
        return;
    *web = read;
}

// Each table has a form list 'TFQZ', whose id is kept in the table's definition. The list's
// entries give the ids of the 'FOQZ' resources, one per form.
constexpr FourCharCode kTFQZ = MakeFourCharCode("TFQZ");
constexpr FourCharCode kFOQZ = MakeFourCharCode("FOQZ");

// The definition of table t (1-based) in the current file, its form list
// handle set in it as the engine sets it when it loads a structure; the
// four bytes it held are kept in *saved.
Handle TableDefinitionWithForms(int t, uint8_t saved[4]) {
    // A null result means the definition was not changed and there is nothing to undo. After any
    // other result the caller must copy saved back, because the handle put in is only meaningful
    // while this process runs and does not belong in the stored definition.
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    if (!properties) return 0;
    Handle definition =
        GetResourceCurrentFile(kFIQZ, At<int16_t>(properties, kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1)));
    // The size check makes sure that the four bytes about to be overwritten exist.
    if (!definition || TbxGetHandleSize(definition) < kDefinitionTFQZHandle + 4) return 0;
    Handle list = GetResourceCurrentFile(kTFQZ, At<int16_t>(definition, kDefinitionTFQZId));
    if (!list) return 0;
    std::memcpy(saved, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    return definition;
}

// Stores a 16-bit word by copying, since the entry offsets it is used with need not be aligned.
void PutWord(uint8_t* at, int16_t value) {
    std::memcpy(at, &value, 2);
}

// A form of a size of its own is kept in the chunked format, which holds
// the form's properties: the stored stream is read into a layout, given its
// name and size, and stored again in the layout's format.
// The border style of a sunken frame, drawn by the current look.
constexpr int16_t kSunkenBorder = 4;
// A list form without a size of its own shows this many rows, beside and
// above its scroll bars.
constexpr int kDefaultListRows = 10;
// With ten rows of kListLineHeight, a list without a size gets the width -16 and the height -(10 *
// kListLineHeight + 16).
constexpr int kListScrollBarRoom = 16;

// Runs after WriteForms has stored the classic stream under id, and stores the form again from
// that. The definition must still have its form list handle set. A false result covers every
// failure here; the caller words the message.
bool StoreSizedForm(const FormSpec& form, Handle definition, const uint8_t* entry, int16_t id) {
    FormLayout layout;
    FormReference reference{id, 0};
    layout.SetContext(definition);
    layout.SetFormReference(&reference);
    // The stream just stored, from the structure being written (whatever
    // process or resource chain the builder runs in).
    Handle stored = GetResourceCurrentFile(kFOQZ, id);
    if (!stored) return false;
    ReadStoredLayout(&layout, stored, id, false, nullptr);
    if (!layout.pages) return false;
    // A label is a text on the form, not a box: the classic stream can only
    // hold opaque texts, the chunked one keeps them transparent. A field to
    // enter into has a sunken frame, so that a user sees where to type (a
    // list's columns have none).
    for (FormPage& page : layout.pages->pages)
        for (FormObject* o = page.first; o; o = o->next)
            if (o->RecordType() == kTextObjectType) {
                uint8_t pattern[8], flag = 0;
                // The object's own pattern is read and handed back unchanged with a flag of 0, so
                // only the flag differs afterwards.
                o->GetFillPattern(pattern, &flag);
                o->SetFillPattern(pattern, 0);
            } else if (o->RecordType() == kFieldObjectType && form.role != FormRole::Output) {
                o->SetBorderStyle(kSunkenBorder);
            }
    // The width alone decides whether the form has a size of its own; the height is then taken
    // along with it. An input form without a size keeps what the stored layout gave it.
    if (form.width > 0) {
        layout.properties.width = int16_t(form.width);
        layout.properties.height = int16_t(form.height);
    } else if (form.role == FormRole::Output) {
        // A list described without a size: what is not positive is a margin
        // the engine adds to the objects' extent (the header band and the
        // detail line, which the list keeps below its rows), here room for
        // the scroll bars and the rows, so that the list opens showing its
        // header whole and ten rows.
        layout.properties.width = int16_t(-kListScrollBarRoom);
        layout.properties.height = int16_t(-(kDefaultListRows * kListLineHeight + kListScrollBarRoom));
    }
    // The name is written as a length byte and the text, and has to fit the name field of the
    // properties.
    layout.properties.name[0] = uint8_t(form.name.size());
    std::memcpy(layout.properties.name + 1, form.name.data(), form.name.size());
    // The layout fills this empty handle, growing it as needed. It is released here only when that
    // fails; afterwards it is passed on to StoreFormResource.
    Handle chunked = TbxNewHandle(0);
    if (!chunked || !layout.StoreForm(chunked)) {
        if (chunked) TbxDisposeHandle(chunked);
        return false;
    }
    // The first store started from id 0 and got a new id back. Passing that id this time addresses
    // the form already stored instead of asking for another.
    int16_t again = id;
    return StoreFormResource(definition, entry, chunked, &again, nullptr);
}

// The forms, stored through the engine's own call as each table's form
// list and 'FOQZ' resources, the stream compiled by the form block parser
// and turned into the engine's order as a resource read from a file is.
bool WriteForms(const AppDescription& app, const std::string& file, std::string* error) {
    for (size_t f = 0; f < app.forms.size(); ++f) {
        const FormSpec& form = app.forms[f];
        std::vector<uint8_t> stream;
        int line = 0;
        // The parser sets the line of the fault itself, so the message points at the line inside
        // the form and not at the form's first line.
        if (!CompileFormStream(app, f, &stream, &line, error)) {
            *error = Where(file, line) + *error;
            return false;
        }
        SwapFormListResource(1, int32_t(stream.size()), stream.data());
        uint8_t saved[4];
        // From here until the saved bytes are copied back, the definition holds a live handle. No
        // path in between may return early, which is why the steps below collect their outcome in
        // ok.
        Handle definition = TableDefinitionWithForms(FindTableNumber(app, form.table), saved);
        if (!definition) {
            *error = Where(file, form.line) + "the table of form " + form.name + " has no form list";
            return false;
        }
        // The form's entry in the list starts zeroed: a form without a method keeps 0 there, which
        // ReadForms takes as "none".
        uint8_t entry[kFormListEntrySize] = {};
        entry[kFormListNameOffset] = uint8_t(form.name.size());
        std::memcpy(entry + kFormListNameOffset + 1, form.name.data(), form.name.size());
        for (size_t m = 0; m < form.methods.size(); ++m)
            if (form.methods[m].name.empty()) PutWord(entry + kFormListMethodOffset, int16_t(FormMethodId(app, f, m)));
        // Only list forms have markers. The header ends at kListHeaderHeight and the detail one
        // line further down; the break marker sits at the same height as the detail marker, so
        // nothing lies between them. ReadFormObjects later recognises list columns by the header
        // marker.
        if (form.role == FormRole::Output) {
            PutWord(entry + kFormListHeaderMarkerOffset, kListHeaderHeight);
            PutWord(entry + kFormListDetailMarkerOffset, kListHeaderHeight + kListLineHeight);
            PutWord(entry + kFormListBreakMarkerOffset, kListHeaderHeight + kListLineHeight);
        }
        // A failed allocation is not reported here: the null handle goes on to StoreFormResource.
        Handle bytes = TbxNewHandle(int32_t(stream.size()));
        if (bytes) std::memcpy(TbxDeref(bytes), stream.data(), stream.size());
        // Both are filled in by the call: id names the new 'FOQZ' resource, and index is the
        // form's place in the table's list, needed for the default forms below.
        int16_t id = 0, index = 0;
        bool ok = StoreFormResource(definition, entry, bytes, &id, &index);
        if (ok) ok = StoreSizedForm(form, definition, entry, id);
        // The list is asked for after both stores, so that the words below go into its present
        // state.
        Handle list = TableFormList(definition);
        if (ok && form.role != FormRole::None) {
            // The words at bytes 2 and 4 of the list hold the places of the default input and
            // output forms. If a table has two forms with the same role, the later one wins.
            PutWord(TbxDeref(list) + (form.role == FormRole::Input ? 2 : 4), index);
            MarkResourceChanged(list);
        }
        // Done on success and on failure alike, so that the definition never keeps the handle.
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, saved, 4);
        if (!ok) {
            *error = Where(file, form.line) + "the engine refused form " + form.name;
            return false;
        }
    }
    return true;
}

// The object lines of a stored form, read by the engine's own reader.
bool ReadFormObjects(const AppDescription& app, int table, Handle resource, FormSpec* form, std::string* error,
                     const std::string& path, int headerMarker) {
    OSErr err = noErr;
    Handle record = 0;
    // The first four bytes tell the formats apart: a chunked form begins with the tag "FORM", or
    // "MROF" when its bytes are in the other order. Anything else is read as a classic stream,
    // which leaves the width and height of the form unset.
    if (TbxGetHandleSize(resource) >= 4 && (std::memcmp(TbxDeref(resource), "FORM", 4) == 0 || std::memcmp(TbxDeref(resource), "MROF", 4) == 0)) {
        uint8_t sizeObject[32] = {};
        // The reader checks a subform's table against the open structure's
        // tables; the builder has none open, so it lends it as many.
        const size_t open = gStructure.tables.size();
        // The list is only ever made longer here, and cut back to its former size right after the
        // read, whether or not the read worked.
        if (open < app.tables.size()) gStructure.tables.resize(app.tables.size());
        record = ReadChunkedFormRecord(resource, sizeObject);
        gStructure.tables.resize(open);
        // The chunked reader returns no error of its own, so it is taken from the engine's global
        // before another call can change it.
        err = gUtil.LastToolboxError;
        if (record) {
            form->width = FormObjectAs<FormRecord>(record)->width;
            form->height = FormObjectAs<FormRecord>(record)->height;
        }
    } else {
        record = ReadFormStream(resource, &err);
    }
    if (!record || err != noErr) {
        if (record) DisposeFormObject(record);
        *error = path + ": form " + form->name + " cannot be read (error " + std::to_string(err) + ")";
        return false;
    }
    const int16_t lastPage = FormObjectAs<FormRecord>(record)->lastPage;
    // A form always counts at least one page. With a last page of 0 the loop below does not run
    // and the form has no objects.
    form->pages = std::max<int>(lastPage, 1);
    auto fieldName = [&](int t, int f) {
        if (t == 0) t = table;
        if (t < 1 || t > int(app.tables.size()) || f < 1 || f > int(app.tables[size_t(t - 1)].fields.size()))
            return "field" + std::to_string(f) + "of" + std::to_string(t);
        const std::string name = app.tables[size_t(t - 1)].fields[size_t(f - 1)].name;
        return t == table ? name : app.tables[size_t(t - 1)].name + "." + name;
    };
    std::vector<std::pair<int, std::string>> methods; // id, object
    // Pages count from 1, and each page chains its objects through next. Page 0 is not visited.
    for (int16_t page = 1; page <= lastPage; ++page) {
        for (Handle o = FormObjectAs<FormRecord>(record)->pages[page].first; o; o = FormObjectOf(o)->next) {
            const FormObjectRecord* header = FormObjectOf(o);
            FormObjectSpec placed;
            placed.page = page;
            FormDescriptionLine& line = placed.object;
            line.x = header->rect.left;
            line.y = header->rect.top;
            line.width = header->rect.right - header->rect.left;
            line.height = header->rect.bottom - header->rect.top;
            int method = 0;
            if (header->type == kFieldObjectType) {
                const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(o);
                line.name = fieldName(field->table, field->field);
                // A field whose top edge lies exactly on the header marker is a column of a list.
                // A marker of 0 or less means the form is no list, so its fields are all plain
                // ones.
                line.kind = headerMarker > 0 && line.y == headerMarker ? FormLineKind::ListColumn : FormLineKind::Field;
                if (line.kind == FormLineKind::ListColumn) {
                    // A column's rectangle is stored inset on both sides. Moving x left by the
                    // inset and adding it twice to the width gives back the described column: with
                    // an inset of 2, x 12 and width 96 become 10 and 100.
                    line.x -= kListColumnInset;
                    line.width += 2 * kListColumnInset;
                }
                method = field->methodNumber;
            } else if (header->type == kTextObjectType) {
                const TextObjectRecord* text = FormObjectAs<TextObjectRecord>(o);
                line.kind = FormLineKind::Label;
                // A text object may have no text handle; the label is then kept with an empty
                // text.
                if (text->text)
                    line.text.assign(reinterpret_cast<const char*>(TbxDeref(text->text)), size_t(text->textLength));
            } else if (header->type == kActiveObjectType &&
                       FormObjectAs<ActiveObjectRecord>(o)->kind == kButtonKind) {
                const ActiveObjectRecord* button = FormObjectAs<ActiveObjectRecord>(o);
                line.kind = FormLineKind::Button;
                line.name.assign(reinterpret_cast<const char*>(button->variableName + 1), button->variableName[0]);
                line.text.assign(reinterpret_cast<const char*>(button->title + 1), button->title[0]);
                line.action = FormButtonAction(button->optionBytes[0]);
                method = button->methodNumber;
                // Ids from 1 to the number of methods in the description name one of those
                // methods, so the button is described as calling it. Clearing the id keeps that
                // method from being collected as the button's own below. This needs app.methods to
                // be filled before any form is read.
                if (method > 0 && method <= int(app.methods.size())) {
                    line.action = FormButtonAction::Method;
                    line.method = app.methods[size_t(method - 1)].name;
                    method = 0;
                }
            } else if (header->type == kActiveObjectType &&
                       FormObjectAs<ActiveObjectRecord>(o)->kind == kChartAreaKind) {
                const ActiveObjectRecord* chart = FormObjectAs<ActiveObjectRecord>(o);
                line.kind = FormLineKind::Chart;
                line.name.assign(reinterpret_cast<const char*>(chart->variableName + 1), chart->variableName[0]);
            } else if (header->type == kSubformObjectType &&
                       FormObjectAs<SubformObjectRecord>(o)->tableReference < 0) {
                const SubformObjectRecord* subform = FormObjectAs<SubformObjectRecord>(o);
                const int t = -subform->tableReference;
                line.kind = FormLineKind::Subform;
                line.name = t <= int(app.tables.size()) ? app.tables[size_t(t - 1)].name : "table" + std::to_string(t);
                line.text.assign(reinterpret_cast<const char*>(subform->listFormName + 1), subform->listFormName[0]);
            } else {
                continue; // nothing a description writes
            }
            // Only the ids are noted during the walk; the methods themselves are read once the
            // record has been released.
            if (method > 0) methods.emplace_back(method, line.name);
            form->objects.push_back(placed);
        }
    }
    DisposeFormObject(record);
    // Sorting by id puts the methods in the order of their numbers, not in the order the objects
    // happen to be chained. Objects with equal ids follow each other by name, and each gets its
    // own copy of the method.
    std::sort(methods.begin(), methods.end());
    for (const auto& [id, object] : methods) {
        MethodSpec method;
        method.name = object;
        if (!ReadFormMethod(int16_t(id), "form " + form->name + ", method of " + object, path, &method, error))
            return false;
        form->methods.push_back(method);
    }
    return true;
}

// The forms of every table, in the order of the tables and their lists.
bool ReadForms(AppDescription* app, const std::string& path, std::string* error) {
    for (size_t t = 1; t <= app->tables.size(); ++t) {
        uint8_t saved[4];
        Handle definition = TableDefinitionWithForms(int(t), saved);
        // A table without a definition or form list simply has no forms to read.
        if (!definition) continue;
        Handle list = TableFormList(definition);
        const int16_t count = FormListCount(list);
        const int16_t input = FormListDefaultForm(list, false), output = FormListDefaultForm(list, true);
        bool ok = true;
        // List entries count from 1, and the default forms are given as such places. The loop ends
        // at the first failure but still reaches the line that restores the definition.
        for (int16_t e = 1; ok && e <= count; ++e) {
            FormSpec form;
            form.table = app->tables[t - 1].name;
            uint8_t name[256] = {};
            FormListEntryName(list, e, name);
            form.name = std::string(reinterpret_cast<const char*>(name + 1), name[0]);
            // Input is tested first, so a form that is both defaults is described as the input
            // form only.
            form.role = e == input ? FormRole::Input : e == output ? FormRole::Output : FormRole::None;
            Handle resource = GetResourceCurrentFile(kFOQZ, FormListEntryId(list, e));
            if (!resource) {
                *error = path + ": form " + form.name + " is missing";
                ok = false;
                break;
            }
            // The form's own method goes in before those of its objects, which ReadFormObjects
            // appends in the order of their ids.
            const int16_t formMethod = FormListEntryWord(list, e, kFormListMethodOffset);
            if (formMethod > 0) {
                MethodSpec method;
                ok = ReadFormMethod(formMethod, "form " + form.name + " method", path, &method, error);
                form.methods.push_back(method);
            }
            // Because of the short circuit the objects are not read once the form's method has
            // failed, so the first error message is kept.
            ok = ok && ReadFormObjects(*app, int(t), resource, &form, error, path,
                                       FormListEntryWord(list, e, kFormListHeaderMarkerOffset));
            app->forms.push_back(form);
        }
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, saved, 4);
        if (!ok) return false;
    }
    return true;
}

// The field flags that let forms enter a field and change its stored value.
constexpr uint16_t kFieldEnterableInForms = 0x0400, kFieldModifiableInForms = 0x0800;

// The structure's resources, written into the open structure file.
bool WriteStructure(const AppDescription& app, const std::string& file, int16_t ref, std::string* error) {
    // Every field's flags are known before it is made: the relation bits
    // live on the field a relation starts from.
    for (size_t t = 0; t < app.tables.size(); ++t) {
        const TableSpec& table = app.tables[t];
        int16_t number = 0;
        OSErr err = CreateTableResources(ref, PString(table.name).bytes, 0, 1, int16_t(20 + 40 * t), 20, &number);
        // Tables are referred to by their place in the description, in relations and forms alike.
        // A number other than t + 1 would make those point at the wrong table, so it counts as a
        // refusal even without an error code.
        if (err != noErr || number != int16_t(t + 1)) {
            *error = Where(file, table.line) + "the engine refused table " + table.name + " (error " +
                     std::to_string(err) + ")";
            return false;
        }
        for (const FieldSpec& f : table.fields) {
            // A new index is to be built at the first open; every field can
            // be typed into and changed in the application's forms.
            uint16_t flags = f.flags | ((f.flags & kFieldIndexed) ? kFieldRebuildIndex : 0) | kFieldEnterableInForms |
                             kFieldModifiableInForms;
            int16_t field = 0;
            err = CreateFieldInStructure(ref, number, 0, PString(f.name).bytes, f.type, f.length, flags, &field);
            if (err != noErr) {
                *error = Where(file, f.line) + "the engine refused field " + f.name + " (error " +
                         std::to_string(err) + ")";
                return false;
            }
        }
    }
    // Relations come after all the tables, since either end may lie in a table described later
    // than the other.
    for (const RelationSpec& r : app.relations) {
        OSErr err = CreateRelationInStructure(ref, int16_t(r.table), int16_t(r.field), int16_t(r.relatedTable),
                                              int16_t(r.relatedField));
        if (err != noErr) {
            *error = Where(file, r.line) + "the engine refused the relation (error " + std::to_string(err) + ")";
            return false;
        }
    }
    // The edits are finished before methods, forms and settings are added to the same file.
    OSErr err = FinishStructureEdits(ref);
    if (err != noErr) {
        *error = file + ": the engine could not finish the structure (error " + std::to_string(err) + ")";
        return false;
    }
    int16_t saved = CurrentResourceFile();
    // The writers below look their resources up in the current file. The previous one is put back
    // at the end on every path that comes this far.
    UseResourceFile(ref);
    bool ok = WriteMethods(app, file, error);
    if (ok) {
        // The engine stores a form into the structure it has open.
        const int16_t open = StructureResourceRef;
        // The global is switched only around the forms and restored even if one of them fails;
        // otherwise later engine calls would go on using this file.
        StructureResourceRef = ref;
        ok = WriteForms(app, file, error);
        StructureResourceRef = open;
    }
    if (ok && app.web.enabled) ok = WriteWeb(app.web, file, error);
    if (ok && !app.menus.empty()) ok = WriteMenus(app, file, error);
    // Written out only when everything succeeded. After a failure MakeFiles gives up and
    // BuildApplication removes the whole folder.
    if (ok) UpdateResourceFile(ref);
    UseResourceFile(saved);
    return ok;
}

constexpr int16_t kBlackOnWhite = 0;

// A label set as the label document the engine prints: the sheet, and per
// item a field list (the set's table's fields; "/" starts a line) or a
// text, in the set's font.
bool MakeLabelDocument(const AppDescription& app, const LabelSetSpec& set) {
    // The engine keeps one label document in its globals, and everything below fills that one. On
    // failure it is left as it is; WriteLabelSets disposes of it either way.
    if (!NewLabelDocument(false) || !LabelDocumentPtr()) return false;
    const int table = FindTableNumber(app, set.table);
    LabelDocument* d = LabelDocumentPtr();
    d->labelsAcross = int16_t(set.across);
    d->labelsDown = int16_t(set.down);
    d->topMargin = int16_t(set.top);
    d->leftMargin = int16_t(set.left);
    d->bottomMargin = int16_t(set.bottom);
    d->rightMargin = int16_t(set.right);
    d->horizontalGap = int16_t(set.gapAcross);
    d->verticalGap = int16_t(set.gapDown);
    // Its printouts are named after it.
    const PString documentName(set.name);
    std::memcpy(d->documentName, documentName.bytes, size_t(documentName.bytes[0]) + 1);
    // Without a size the labels share the sheet (US Letter when the
    // document has no paper).
    Rect paper = d->paper;
    if (paper.bottom <= paper.top || paper.right <= paper.left) paper = Rect{0, 0, 792, 612};
    // What is left of the sheet after margins and gaps is shared evenly. On Letter, 612 wide,
    // three labels across with side margins of 18 and gaps of 9 leave 612 - 36 - 18 = 558, so each
    // is 186 wide. There is one gap fewer than labels.
    const int width = paper.right - paper.left - set.left - set.right - set.gapAcross * (set.across - 1);
    const int height = paper.bottom - paper.top - set.top - set.bottom - set.gapDown * (set.down - 1);
    // A given size wins over the computed one. A computed size is at least 1, even when margins
    // and gaps use up the sheet.
    d->labelWidth = int16_t(set.width > 0 ? set.width : std::max(1, width / set.across));
    d->labelHeight = int16_t(set.height > 0 ? set.height : std::max(1, height / set.down));
    PString fontName(set.font);
    int16_t font = 1;
    TbxGetFNum(fontName.bytes, &font);
    for (const LabelItemSpec& item : set.items) {
        // A Point takes its vertical coordinate first, and a Rect its top and left, hence the y
        // before the x here and in the rectangle below.
        const Point at{int16_t(item.y), int16_t(item.x)};
        int16_t element = 0;
        if (item.fieldList) {
            for (const LabelFieldRef& ref : item.fields) {
                int t = 0, f = 0;
                std::string unused;
                if (!ResolveFormField(app, table, ref.field, &t, &f, &unused)) return false;
                const uint8_t type = app.tables[size_t(t - 1)].fields[size_t(f - 1)].type;
                // The first field is added to element 0 with a position, which creates a new
                // element and returns its number; the others are appended to that number without
                // one. Whether a field starts a new line is passed only for the later ones, as the
                // first always begins the list.
                element = element == 0 ? AddFieldToElement(0, &at, int16_t(t), int16_t(f), type, true)
                                       : AddFieldToElement(element, nullptr, int16_t(t), int16_t(f), type, true,
                                                           ref.newLine);
                if (element == 0) return false;
            }
        } else {
            element = AddTextElement(reinterpret_cast<const uint8_t*>(item.text.data()), int32_t(item.text.size()), &at);
            if (element == 0) return false;
        }
        // Looked up after the element is complete, as adding elements or fields may move the table
        // it lives in.
        LabelElement& e = LabelElementsPtr()[element];
        e.rect = Rect{int16_t(item.y), int16_t(item.x), int16_t(item.y + item.height), int16_t(item.x + item.width)};
        e.fontNumber = font;
        // The name is copied up to the size of the field, and then its length byte is cut to
        // match, so a long font name is shortened and never claims more characters than were
        // stored.
        std::memcpy(e.fontName, fontName.bytes, std::min<size_t>(size_t(fontName.bytes[0]) + 1, sizeof e.fontName));
        e.fontName[0] = uint8_t(std::min<int>(fontName.bytes[0], int(sizeof e.fontName) - 1));
        e.fontSize = int16_t(set.size);
        e.style = 0;
        e.selected = 0;
        // Black text on white: colour code 0 is black as the text's colour
        // and white as its background, and the white pattern paints the
        // element's box in that background (the editor's attribute template
        // would fill it black, and a field list's fixed colour is a palette
        // entry of its own).
        e.fillColor = kBlackOnWhite;
        e.fillBackColor = kBlackOnWhite;
        std::memset(e.fillPattern, 0, sizeof e.fillPattern);
    }
    return true;
}

// Each label set as NAME.QLB in the folder.
bool WriteLabelSets(const AppDescription& app, const std::string& file, const std::string& folder,
                    std::string* error) {
    for (const LabelSetSpec& set : app.labels) {
        Handle bytes = 0;
        bool made = MakeLabelDocument(app, set);
        if (made) made = SaveLabelDocumentToHandle(&bytes) == 0 && bytes;
        // Comes before the next set and before any error return, so that each set starts from a
        // new document and none is left open.
        DisposeLabelDocument();
        const std::string path = folder + "/" + set.name + ".QLB";
        bool written = false;
        if (made) {
            std::ofstream out(path, std::ios::binary);
            // The handle's bytes go to the file as they are. The scope closes the file before the
            // handle is released and the outcome is judged.
            out.write(reinterpret_cast<const char*>(TbxDeref(bytes)), TbxGetHandleSize(bytes));
            written = bool(out);
        }
        if (bytes) TbxDisposeHandle(bytes);
        // A set that could not be made, saved or opened for writing ends up here as well, so all
        // of these share one message.
        if (!written) {
            *error = Where(file, set.line) + "cannot write the label set " + path;
            return false;
        }
    }
    return true;
}

// The label documents beside a structure, as label sets: the table of the
// first field list (else the first table), and their field lists and texts.
void ReadLabelSets(AppDescription* app, const std::string& structurePath) {
    std::error_code ec;
    std::vector<fs::path> files;
    // If the folder cannot be listed, the error code takes the place of an exception and there are
    // no label sets. Only the exact, upper-case extension counts.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(structurePath).parent_path(), ec))
        if (entry.path().extension() == ".QLB") files.push_back(entry.path());
    // A directory is listed in no particular order; sorting makes the description come out the
    // same each time.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Handle bytes = TbxNewHandle(int32_t(data.size()));
        if (!bytes) continue;
        std::memcpy(TbxDeref(bytes), data.data(), data.size());
        NewLabelDocument(false);
        const int32_t status = LoadLabelDocumentFromHandle(bytes);
        // The status for a changed print record also counts as read, since the labels themselves
        // are there. Any other negative status skips the file without an error.
        const bool read = status >= 0 || status == kLabelLoadPrintRecordChanged;
        TbxDisposeHandle(bytes);
        const LabelDocument* d = LabelDocumentPtr();
        if (!read || !d) {
            DisposeLabelDocument();
            continue;
        }
        LabelSetSpec set;
        set.name = path.stem().string();
        set.across = d->labelsAcross;
        set.down = d->labelsDown;
        set.width = d->labelWidth;
        set.height = d->labelHeight;
        set.top = d->topMargin;
        set.left = d->leftMargin;
        set.bottom = d->bottomMargin;
        set.right = d->rightMargin;
        set.gapAcross = d->horizontalGap;
        set.gapDown = d->verticalGap;
        int table = 0;
        // Elements are counted from 1. Kinds other than texts and field lists have no form in a
        // description and are left out.
        for (int16_t i = 1; i <= d->elementCount; ++i) {
            const LabelElement& e = LabelElementsPtr()[i];
            if (e.kind != kLabelText && e.kind != kLabelFieldList) continue;
            LabelItemSpec item;
            item.fieldList = e.kind == kLabelFieldList;
            item.x = e.rect.left;
            item.y = e.rect.top;
            item.width = e.rect.right - e.rect.left;
            item.height = e.rect.bottom - e.rect.top;
            // A description has one font and size for the whole set, while the document keeps them
            // per element: the last text or field list looked at decides.
            set.font = FromPString(e.fontName, sizeof e.fontName);
            set.size = e.fontSize;
            if (item.fieldList) {
                const int16_t* pairs = e.fieldList ? TbxDerefAs<int16_t>(e.fieldList) : nullptr;
                // Each field is a pair of words, the table and the field number. A negative field
                // number starts a new line, so the pair 2, -3 is field 3 of table 2 on a line of
                // its own. Pairs that name no table or field of the structure are dropped.
                for (int16_t k = 0; pairs && k < e.fieldCount; ++k) {
                    const int t = pairs[2 * k], f = std::abs(pairs[2 * k + 1]);
                    if (t < 1 || t > int(app->tables.size()) || f < 1 ||
                        f > int(app->tables[size_t(t - 1)].fields.size()))
                        continue;
                    // The first usable field settles the table for the whole set. Fields of that
                    // table are then named plainly, and those of others with their table in front.
                    if (table == 0) table = t;
                    std::string name = app->tables[size_t(t - 1)].fields[size_t(f - 1)].name;
                    if (t != table) name = app->tables[size_t(t - 1)].name + "." + name;
                    // The mark for a new line is dropped on the first field kept, which starts the
                    // list anyway.
                    item.fields.push_back({name, pairs[2 * k + 1] < 0 && !item.fields.empty()});
                }
                if (item.fields.empty()) continue;
            } else {
                // The stored length is held to the handle's real size, so a damaged length cannot
                // read past the text.
                const int32_t n = e.text ? std::min<int32_t>(e.textLength, TbxGetHandleSize(e.text)) : 0;
                item.text.assign(n > 0 ? reinterpret_cast<const char*>(TbxDeref(e.text)) : "", size_t(std::max(0, n)));
                if (item.text.empty()) continue;
            }
            set.items.push_back(item);
        }
        // A set made of texts alone belongs to the first table. A structure without tables gives
        // no name here, and the set is then left out.
        if (table == 0 && !app->tables.empty()) table = 1;
        if (table > 0) set.table = app->tables[size_t(table - 1)].name;
        DisposeLabelDocument();
        if (!set.table.empty()) app->labels.push_back(set);
    }
}

// The structure comes first and is closed before the data file is made from it; the label sets,
// which are files of their own, come last. Files already made are not removed on failure, as that
// is left to BuildApplication.
bool MakeFiles(const AppDescription& app, const std::string& file, const std::string& folder, std::string* error) {
    const std::string structurePath = folder + "/" + app.name + ".QZB";
    FSSpec location;
    TbxPathToFSSpec(structurePath.c_str(), &location);
    OSErr err = CreateStructureFile(&location);
    if (err != noErr) {
        *error = file + ": cannot create " + structurePath + " (error " + std::to_string(err) + ")";
        return false;
    }
    int16_t ref = OpenResourceFile(&location);
    if (ref == -1) {
        *error = file + ": cannot open the new structure " + structurePath + " (error " +
                 std::to_string(ResourceManagerError()) + ")";
        return false;
    }
    bool ok = WriteStructure(app, file, ref, error);
    if (ok && !app.reports.empty()) {
        const int16_t saved = CurrentResourceFile();
        // WriteStructure has put the former current file back, so the structure is made current
        // once more for the reports.
        UseResourceFile(ref);
        ok = WriteReports(app, folder, file, error);
        UseResourceFile(saved);
    }
    CloseResourceFile(ref);
    // Closing can itself write to the file, so its error is checked too. An earlier failure keeps
    // its own message.
    if (ok && ResourceManagerError() != noErr) {
        *error = file + ": cannot write " + structurePath + " (error " + std::to_string(ResourceManagerError()) + ")";
        ok = false;
    }
    if (!ok) return false;

    // The data file is named after the structure and made beside it (with
    // no one to answer the file dialog, the proposed name is taken).
    FSSpec* saved = StructureFileLocation;
    // The global points at a local variable for the length of these calls and has to be restored
    // before the function returns.
    StructureFileLocation = &location;
    CreateDataFile(0);
    // Read at once, because the closing calls below may set the same global. They run even after a
    // failure, so that no open segment of this data file is left behind in the engine's state.
    err = gUtil.LastToolboxError;
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    StructureFileLocation = saved;
    if (err != noErr) {
        *error = file + ": cannot create the data file beside " + structurePath + " (error " + std::to_string(err) + ")";
        return false;
    }
    return WriteLabelSets(app, file, folder, error);
}

} // namespace

bool BuildApplication(const AppDescription& app, const std::string& descriptionFile, const std::string& outDir,
                      std::string* error) {
    std::error_code ec;
    fs::path out = fs::absolute(outDir, ec);
    // An empty folder is accepted and replaced later. Anything else at that path is refused, so
    // existing files are never overwritten.
    if (fs::exists(out, ec) && (!fs::is_directory(out, ec) || !fs::is_empty(out, ec))) {
        *error = outDir + ": the output folder exists and is not empty";
        return false;
    }
    fs::path parent = out.parent_path();
    fs::create_directories(parent, ec);
    // The temporary folder lies beside the output, so the final rename stays within one directory.
    // For an output of "/work/shop" the pattern is "/work/.shop.partial-XXXXXX".
    std::string pattern = (parent / ("." + out.filename().string() + ".partial-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so after the call pattern holds the name of the
    // folder it has made.
    if (!::mkdtemp(pattern.data())) {
        *error = outDir + ": cannot make a temporary folder beside it";
        return false;
    }
    const std::string temp = pattern;
    bool ok = MakeFiles(app, descriptionFile, temp, error);
    if (ok) {
        // Removes a single empty folder, not a tree. If something was put there in the meantime it
        // stays, and the rename reports the failure.
        if (fs::exists(out, ec)) fs::remove(out, ec); // empty, checked above
        fs::rename(temp, out, ec);
        if (ec) {
            *error = outDir + ": cannot move the new files in (" + ec.message() + ")";
            ok = false;
        }
    }
    // A failed build leaves nothing of its own behind in the temporary folder, and *error already
    // says why.
    if (!ok) fs::remove_all(temp, ec);
    return ok;
}

bool ReadStructure(const std::string& structurePath, AppDescription* out, std::string* error) {
    *out = AppDescription();
    FSSpec location;
    if (TbxPathToFSSpec(structurePath.c_str(), &location) != noErr || !fs::is_regular_file(structurePath)) {
        *error = structurePath + ": no such structure file";
        return false;
    }
    int16_t ref = OpenResourceFile(&location);
    if (ref == -1) {
        *error = structurePath + ": not a structure file (error " + std::to_string(ResourceManagerError()) + ")";
        return false;
    }
    int16_t saved = CurrentResourceFile();
    UseResourceFile(ref);
    bool ok = true;
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    Handle names = GetResourceCurrentFile(kWNQZ, 0);
    if (!properties || !names || TbxGetHandleSize(properties) < kPropertiesHeaderSize) {
        *error = structurePath + ": not a structure file (no structure properties)";
        ok = false;
    }
    std::string stem = fs::path(structurePath).stem().string();
    out->name = stem;
    // After a failed check the count is 0 and nothing is read from handles that may be null. Both
    // later exits then run as usual, so the file is closed on every path from here on.
    const int16_t count = ok ? At<int16_t>(properties, 0) : 0;
    for (int16_t t = 1; ok && t <= count; ++t) {
        // Table t uses entry t - 1 of the properties and slot t - 1 of the names. Both resources
        // have to reach that far before either is read.
        int32_t entry = kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1);
        if (TbxGetHandleSize(properties) < entry + kPropertiesEntrySize ||
            TbxGetHandleSize(names) < kTableNameSlotSize * t) {
            *error = structurePath + ": table " + std::to_string(t) + " is missing from the structure";
            ok = false;
            break;
        }
        Handle def = GetResourceCurrentFile(kFIQZ, At<int16_t>(properties, entry));
        if (!def || TbxGetHandleSize(def) < kFieldDescriptorOffset) {
            *error = structurePath + ": the definition of table " + std::to_string(t) + " is missing";
            ok = false;
            break;
        }
        TableSpec table;
        table.name = FromPString(TbxDeref(names) + kTableNameSlotSize * (t - 1), kTableNameSlotSize);
        const int16_t fields = At<int16_t>(def, kDefinitionFieldCount);
        // The size is checked once for all the fields, so the loop below can read each descriptor
        // without a test of its own.
        if (TbxGetHandleSize(def) < kFieldDescriptorOffset + kFieldDescriptorSize * fields) {
            *error = structurePath + ": the definition of table " + table.name + " is cut short";
            ok = false;
            break;
        }
        for (int16_t f = 1; f <= fields; ++f) {
            int32_t at = kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1);
            FieldSpec field;
            field.name = FromPString(TbxDeref(def) + at + kFieldName, 32);
            field.type = TbxDeref(def)[at + kFieldType];
            // Only alpha fields have a length, and it is kept in the word that holds the creation
            // value; the other types report 0.
            field.length = field.type == kFieldAlpha ? At<int16_t>(def, at + kFieldCreationValue) : 0;
            // Only the flags a description can state are kept. The others, such as the two that
            // WriteStructure adds to every field, would otherwise come back as if they had been
            // described.
            field.flags = At<uint16_t>(def, at + kFieldFlags) &
                          (kFieldIndexed | kFieldUnique | kFieldInvisible | kFieldAutomaticRelation |
                           kFieldAutomaticMany);
            // The relation is stored on the field it starts from, with 0 for none. Subtable fields
            // are passed over, so their word is not taken for a relation.
            int16_t related = At<int16_t>(def, at + kFieldRelatedTable);
            if (related > 0 && field.type != kFieldSubtableType)
                out->relations.push_back(RelationSpec{t, f, related, At<int16_t>(def, at + kFieldRelatedField), 0});
            table.fields.push_back(field);
        }
        out->tables.push_back(table);
    }
    if (ok) ReadWeb(properties, &out->web);
    if (ok) ReadMenus(out);
    // The methods have to be read before the forms, because a button that calls one of them is
    // described by the method's name, looked up in out->methods.
    if (ok) ok = ReadMethods(out, structurePath, error);
    if (ok) ok = ReadForms(out, structurePath, error);
    if (ok) ok = ReadReports(out, structurePath, error);
    UseResourceFile(saved);
    CloseResourceFile(ref);
    // Label sets are separate files beside the structure, so they are read after it is closed.
    // They need the tables just read to name their fields, and a label file that cannot be read
    // does not make the result a failure.
    if (ok) ReadLabelSets(out, structurePath);
    return ok;
}
