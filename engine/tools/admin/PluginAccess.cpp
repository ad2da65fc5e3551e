// Plug-in access: the access group kept for each plug-in ("carg"), the
// lists of access groups the editors offer, and the dialog that assigns a
// group to each loaded plug-in.
#include "engine/tools/admin/UsersEditor.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kUserEditorStrings = 132, kNoGroupItem = 12;
constexpr int16_t kChartComponent = 14500;

// The list's entries in order: their texts and access-group numbers.
struct GroupEntry {
    std::vector<uint8_t> name;
    int32_t number;
};
// The order of the entries is the numbering of list positions, so it must agree with
// AccessGroupToListPosition and ListPositionToAccessGroup. With 3 groups and 2 second groups,
// position 1 is no group, 2 to 4 are groups 1 to 3, and 5 and 6 are groups -1 and -2.
std::vector<GroupEntry> GroupEntries() {
    std::vector<GroupEntry> entries;
    uint8_t none[256] = {0};
    GetIndexedString(none, kUserEditorStrings, kNoGroupItem);
    entries.push_back({std::vector<uint8_t>(none, none + none[0] + 1), 0});
    if (PasswordModuleActive) {
        for (int16_t i = 1; i <= GetModuleEntryCount(); ++i) {
            uint8_t name[256] = {0};
            int32_t number = 0;
            GetModuleUserInfo(i, name, &number);
            entries.push_back({std::vector<uint8_t>(name, name + name[0] + 1), number});
        }
        return entries;
    }
    const UserGroupTables& t = GetUserGroupTables();
    auto add = [&](const std::vector<Handle>& table, int32_t sign) {
        for (size_t i = 0; i < table.size(); ++i) {
            uint8_t name[32] = {0};
            // A missing or short record still gets an entry, with an empty name; leaving it out
            // would shift the positions of those after it.
            if (table[i] && TbxGetHandleSize(table[i]) >= 32) std::memcpy(name, TbxDeref(table[i]), 32);
            name[0] = std::min<uint8_t>(name[0], 31);
            entries.push_back({std::vector<uint8_t>(name, name + name[0] + 1), sign * int32_t(i + 1)});
        }
    };
    add(t.groups, 1);
    add(t.secondGroups, -1);
    return entries;
}

class PluginAccessDialog;
PluginAccessDialog* gOpenDialog = nullptr;

class PluginAccessDialog : public EngineDialog {
public:
    PluginAccessDialog() : EngineDialog("EditPassModule") {
        InitHierList(&plugins_, 0, 255);
        gOpenDialog = this;
    }
    ~PluginAccessDialog() override {
        // The form refers to plugins_ through its list reference, so it is closed while the list
        // still exists. The base class destructor would be too late, as it runs after the members
        // are gone.
        CloseOwnForm();
        DisposeHierList(&plugins_);
        gOpenDialog = nullptr;
    }
    void WillOpen() override {
        for (int16_t k = 1; k <= PluginCount(); ++k) {
            const PluginEntry* entry = GetPluginEntry(k);
            if (!entry || entry->bundleId == kChartComponent) continue;
            // The item keeps the plug-in's number k, which SelectedPlugin reads back, so the sort
            // below cannot mix up plug-ins and rows.
            AppendHierListItem(&plugins_, entry->name, 0, 0, k, nullptr, 1, 0, 0, &plugins_.firstItem, &plugins_.lastItem);
        }
        SortHierList(&plugins_, true);
        RebuildHierListLines(&plugins_);
        // A plug-in must be selected before ShowGroup runs, because without a selection it shows
        // nothing.
        if (HierItem first = GetHierListLineItem(&plugins_, 1)) SelectHierListItem(&plugins_, first, false, 0);
        if (!context) return;
        SetDialogNumber(context, "ListPack", HierListRef(&plugins_));
        TypedValue groups{};
        FillPasswordModuleUserList(&groups);
        SetDialogValue(context, "ListGroup", &groups, true);
        ShowGroup();
    }
    void InitValues() override { ShowGroup(); }
    int32_t HandleEndObject(int16_t, const uint8_t* name, uint8_t cancelled, uint8_t* endOfEntry) override {
        // The end of the dialog answers 0 for a cancel and 1 otherwise. Before that, choosing a
        // plug-in shows its group and choosing a group stores it at once, so a later cancel does
        // not take back groups already stored.
        if (*endOfEntry) return cancelled ? 0 : 1;
        if (NameEquals(name, "ListPack")) ShowGroup();
        else if (NameEquals(name, "ListGroup")) StoreGroup();
        return 0;
    }

private:
    int16_t SelectedPlugin() {
        HierItem item = GetSelectedHierListItem(&plugins_);
        return item ? int16_t(HierItemPtr(item)->objectRef) : int16_t(0);
    }
    void ShowGroup() {
        const int16_t plugin = SelectedPlugin();
        if (context && plugin) SetDialogNumber(context, "ListGroup", AccessGroupToListPosition(ReadPluginAccessGroup(plugin)));
    }
    void StoreGroup() {
        const int16_t plugin = SelectedPlugin();
        if (!context || !plugin) return;
        StorePluginAccessGroup(plugin, ListPositionToAccessGroup(int16_t(GetDialogNumber(context, "ListGroup"))));
    }
    HierList plugins_{};
};

} // namespace

// The group is stored as 4 big-endian bytes, so FF FF FF FE reads as -2. A missing or shorter
// resource gives 0, the number of the entry for no group.
int32_t ReadPluginAccessGroup(int16_t plugin) {
    Handle resource = GetResource(kPluginAccessType, plugin, 0);
    if (!resource) return 0;
    int32_t group = 0;
    if (TbxGetHandleSize(resource) >= 4) {
        const uint8_t* p = TbxDeref(resource);
        group = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
    ReleaseResource(resource);
    return group;
}

// Group 0 is written like any other and does not remove the resource. When the resize of an
// existing resource fails, it is released without being marked changed. A new handle belongs to
// this function until AddResource succeeds, so it is disposed of on failure.
void StorePluginAccessGroup(int16_t plugin, int32_t group) {
    const uint8_t bytes[4] = {uint8_t(group >> 24), uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
    Handle resource = GetResource(kPluginAccessType, plugin, 0);
    if (resource) {
        TbxSetHandleSize(resource, 4);
        if (TbxMemError() != noErr) {
            ReleaseResource(resource);
            return;
        }
        std::memcpy(TbxDeref(resource), bytes, 4);
        MarkResourceChanged(resource);
    } else {
        resource = TbxNewHandle(4);
        if (!resource) return;
        std::memcpy(TbxDeref(resource), bytes, 4);
        AddResource(resource, kPluginAccessType, plugin);
        if (ResourceManagerError() != noErr) {
            TbxDisposeHandle(resource);
            return;
        }
    }
    if (StructureResourceRef > 0) UpdateResourceFile(StructureResourceRef);
    ReleaseResource(resource);
}

void FillPasswordModuleUserList(TypedValue* array) {
    NewTextArray(array);
    for (const GroupEntry& entry : GroupEntries()) AppendTextElement(array, entry.name.data());
}

// Each item carries its 1-based position, and also the entry's own number while the module is in
// use; otherwise that number is 0.
void FillUserHierList(HierList* list) {
    const std::vector<GroupEntry> entries = GroupEntries();
    for (size_t p = 0; p < entries.size(); ++p)
        AppendHierListItem(list, entries[p].name.data(), int16_t(PasswordModuleActive ? entries[p].number : 0), 0,
                           int32_t(p + 1), nullptr, 1, 0, 0, &list->firstItem, &list->lastItem);
    RebuildHierListLines(list);
}

// With 3 groups and 2 second groups, group 2 gives position 3 and group -1 gives 3 + 1 + 1 = 5. A
// number outside both tables, such as that of a group no longer there, falls back to position 1.
int16_t AccessGroupToListPosition(int32_t group) {
    if (PasswordModuleActive) return UserNumberToListPosition(int16_t(group));
    const UserGroupTables& t = GetUserGroupTables();
    const auto m = int32_t(t.groups.size()), k = int32_t(t.secondGroups.size());
    if (group >= 1 && group <= m) return int16_t(group + 1);
    if (group <= -1 && -group <= k) return int16_t(m + 1 - group);
    return 1;
}

// The inverse of AccessGroupToListPosition: with 3 groups, position 5 gives -(5 - 3 - 1) = -1.
// Position 0 or less counts as no group.
int32_t ListPositionToAccessGroup(int16_t position) {
    if (PasswordModuleActive) return ListPositionToUserNumber(position);
    const auto m = int32_t(GetUserGroupTables().groups.size());
    if (position <= 1) return 0;
    if (position <= m + 1) return position - 1;
    return -(position - m - 1);
}

void PasswordModuleDialog() {
    // Users 1 and 2, and user 0 only with all rights.
    if (CurrentUser != 1 && CurrentUser != 2 && !(CurrentUser == 0 && AllRightsFlag)) return;
    PluginAccessDialog dialog;
    dialog.OpenAndRun();
}

// Null unless a PluginAccessDialog exists; its constructor and destructor set and clear the
// pointer.
DialogContext* PluginAccessContext() { return gOpenDialog ? gOpenDialog->context : nullptr; }
