// Dock layouts: a docking view keeps its bars' arrangement in an 'XDOK'
// resource inside a resource container held in a handle, with the bars'
// own resources beside it; the whole container is stored in the engine's
// resource file as a 'DOCK' resource under a name the caller chooses.
//
// 'XDOK' (16-bit values, host order inside a container): the id of the
// button menu bar's 'XMBA' (0 none), the id of the bottom bar's 'XBAR'
// (0 none), the count n of toolbars, then the n toolbars' 'XBAR' ids.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class ResourceFile;
class StringObject;

constexpr ResType kDockLayoutType = 0x58444F4B;    // 'XDOK'
constexpr ResType kDockResourceType = 0x444F434B;  // 'DOCK'
constexpr ResType kToolbarProfileType = 0x58505246; // 'XPRF'
constexpr ResType kDockVersionType = 0x58445645;   // 'XDVE'

// One bar of the layout: its id and how it writes its own entry into the
// container.
struct DockLayoutBar {
    int16_t id = 0;
    std::function<void(ResourceFile* container)> save;
};

// The fields of an 'XDOK' resource. The ids are those that lie inside the
// data, whatever the stored count says.
struct DockLayoutDescription {
    int16_t menuBarId = 0;
    int16_t bottomBarId = 0;
    std::vector<int16_t> barIds;
};
// False when the data is shorter than its three first values.
bool ParseDockLayout(const uint8_t* data, int32_t size, DockLayoutDescription* out);
bool ReadDockLayout(ResourceFile* file, int16_t id, DockLayoutDescription* out);

// 'XPRF': which framework resources a docking view's customised toolbars
// are made of: a 32-bit version, a 16-bit count, then entries of a type, a
// first id (-1: every resource of the type) and a last id. An entry whose
// first id lies above its last takes none.
struct ToolbarProfileEntry {
    ResType type = 0;
    int16_t firstId = 0, lastId = 0;
};
struct ToolbarProfile {
    int32_t version = 0;
    std::vector<ToolbarProfileEntry> entries;
};
// False when the data is shorter than its version and count; the entries
// are those that lie inside the data.
bool ParseToolbarProfile(const uint8_t* data, int32_t size, ToolbarProfile* out);
bool ReadToolbarProfile(ResourceFile* file, int16_t id, ToolbarProfile* out);
// The version a container's 'XDVE' 0 holds; false without a whole one.
bool ReadDockVersion(ResourceFile* container, int32_t* version);

// Whether the container in block is whole: valid, and holding as many
// entries as its header counts (a cut or damaged block keeps only the
// entries before the damage).
bool IsWholeContainer(Handle block);

// A new container (in a new handle) holding copies of the framework's
// resources that 'XPRF' id lists, or without it every resource of the
// toolbar types, with 'XDVE' 0 holding the profile's version (0 without
// one). 0 when memory runs out.
Handle BuildToolbarContainer(ResourceFile* framework, int16_t id);

// Saves the layout: rewrites the 'XDOK' dockId of the container in layout
// with the ids of the bars (those equal to its first value left out of the
// list but still saved), lets every bar and then the extra layout object
// write their entries, and stores the container as the 'DOCK' named name in
// the engine's resource file, replacing one of that name. 0 without a
// layout handle, without the 'XDOK' or without the engine's file; noSave
// answers 1 at once and touches nothing.
int32_t SaveDockLayout(Handle layout, int16_t dockId, bool noSave, const std::vector<DockLayoutBar>& bars,
                       const std::function<void(ResourceFile* container)>& saveLayoutObject, StringObject* name);
