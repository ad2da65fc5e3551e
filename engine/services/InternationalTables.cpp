#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"

#include "engine/core/MethodTables.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr ResType kTableType = MakeFourCharCode("TRI#");
constexpr ResType kCustomType = MakeFourCharCode("TRIC");
constexpr ResType kCustomWordsType = MakeFourCharCode("TRI2");
constexpr ResType kNameTableType = MakeFourCharCode("TR2#");
constexpr int32_t kKoreanScript = 3;

uint16_t gWeights[3][kWeightTableSize];

// A 256-byte table resource of the current resource chain into table; false
// when it is missing or short.
bool LoadTable(ResType type, int16_t id, uint8_t* table) {
    Handle h = TbxGetResource(type, id);
    if (!h || TbxGetHandleSize(h) < 256) return false;
    std::memcpy(table, TbxDeref(h), 256);
    return true;
}

// A table built at start-up goes into the current resource file under its
// name, so the next start reads it instead of building it again.
void SaveBuiltTable(ResType type, int16_t id, const char* name, const uint8_t* data, int32_t size) {
    if (HasResourceBrom128() || TbxCurResFile() <= 0) return;
    Handle h = TbxNewHandle(size);
    if (!h) return;
    std::memcpy(TbxDeref(h), data, size_t(size));
    uint8_t title[256];
    title[0] = uint8_t(std::strlen(name));
    std::memcpy(title + 1, name, title[0]);
    TbxAddResource(h, type, id, title);
    if (TbxResError() != noErr) {
        TbxDisposeHandle(h);
        return;
    }
    TbxWriteResource(h);
    TbxUpdateResFile(TbxCurResFile());
}

void PutWord(std::vector<uint8_t>& out, int32_t value) {
    out.push_back(uint8_t(uint16_t(value) >> 8));
    out.push_back(uint8_t(value));
}

} // namespace

void BuildCharacterMap(uint8_t* map) {
    for (int c = 0; c < 256; ++c) map[c] = uint8_t(c);
    TbxStripUpperText(map, 256);
}

void BuildAccentMap(uint8_t* map) {
    for (int c = 0; c < 256; ++c) map[c] = UpperCaseCharKeepAccents(uint8_t(c));
}

void InvertSequence(const uint8_t* sequence, uint8_t* order) {
    std::memset(order, 0, 256);
    for (int position = 1; position < 256; ++position) order[sequence[position]] = uint8_t(position);
}

// Codes 1-255 are placed one by one before the first placed code that the
// toolbox sorts after them.
void BuildRankOrder(uint8_t* order) {
    uint8_t placed[256] = {0};
    int count = 1;
    for (int c = 1; c < 256; ++c) {
        uint8_t ch = uint8_t(c);
        int at = 1;
        while (at < count && TbxIUMagIDString(&ch, &placed[at], 1, 1) != -1) ++at;
        std::memmove(&placed[at + 1], &placed[at], size_t(count - at));
        placed[at] = ch;
        ++count;
    }
    InvertSequence(placed, order);
}

namespace {

// A 256-byte table: read, else built and saved under its name.
void LoadOrBuild(int16_t id, const char* name, uint8_t* table, void (*build)(uint8_t*)) {
    if (LoadTable(kTableType, id, table)) return;
    build(table);
    SaveBuiltTable(kTableType, id, name, table, 256);
}

// Shown while missing tables are built: a plain window of 400 by 80 points,
// 50 points below the top of the main screen and centred on it, with item 7
// of the shell windows' texts.
constexpr int16_t kShellWindowTexts = 71;
constexpr int16_t kTablesMessage = 7;

WindowPtr OpenTablesMessageWindow() {
    Rect screen = TbxScreenBounds();
    int16_t left = int16_t((screen.left + screen.right - 400) / 2);
    Rect bounds{int16_t(screen.top + 50), left, int16_t(screen.top + 130), int16_t(left + 400)};
    WindowPtr window = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\0"), true, 2,
                                     InFrontOfAll(), false, 0);
    if (!window) return nullptr;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxEraseRect(&window->portRect);
    uint8_t text[256];
    GetIndexedString(text, kShellWindowTexts, kTablesMessage);
    Rect box = window->portRect;
    TbxInsetRect(&box, 10, 10);
    DrawTextInBox(text + 1, text[0], &box, 1);
    TbxSetPort(saved);
    return window;
}

bool AnyTableMissing() {
    for (int16_t id : {6, 7, 9}) {
        Handle table = TbxGetResource(kTableType, id);
        if (!table || TbxGetHandleSize(table) < 256) return true;
    }
    return false;
}

// The application's own pair: 'TRIC' 0 the map, 'TRI#' 20 the order (built
// from the sequence 'TRIC' 1 when missing); 'TRIC' 2 and 'TRI2' 3 are kept.
void LoadCustomPair(InternationalTables& t) {
    uint8_t sequence[256];
    if (!LoadTable(kCustomType, 0, t.customPair.map) || !LoadTable(kCustomType, 1, sequence)) return;
    t.customAccentMap = ResourceDataCopy(kCustomType, 2);
    if (t.customAccentMap.size() < 256) return;
    if (!LoadTable(kTableType, 20, t.customPair.order)) {
        InvertSequence(sequence, t.customPair.order);
        SaveBuiltTable(kTableType, 20, "nouvel ordre", t.customPair.order, 256);
    }
    t.customWords = ResourceDataCopy(kCustomWordsType, 3);
    t.hasCustomPair = 1;
}

} // namespace

// An item goes before the first placed one it sorts before, else after the last.
std::vector<uint8_t> BuildCategoryOrder() {
    Handle names = TbxGetResource(MakeFourCharCode("STR#"), 4);
    int16_t count = names && TbxGetHandleSize(names) >= 2 ? int16_t(TbxDerefAs<int16_t>(names)[0]) : 0;
    // The list holds other texts after the categories: as many are
    // categories as 'TR2#' 5 has rows (its words are kept as stored, most
    // significant byte first).
    Handle rows = TbxGetResource(MakeFourCharCode("TR2#"), 5);
    if (rows && TbxGetHandleSize(rows) >= 2) {
        const uint8_t* b = TbxDeref(rows);
        count = std::min<int16_t>(count, int16_t(b[0] << 8 | b[1]));
    }
    std::vector<std::vector<uint8_t>> placedNames;
    std::vector<int16_t> placed;
    for (int16_t n = 1; n <= count; ++n) {
        uint8_t name[256];
        GetIndexedString(name, 4, n);
        size_t at = 0;
        while (at < placed.size() &&
               TbxIUMagIDString(name + 1, placedNames[at].data() + 1, name[0], placedNames[at][0]) != -1)
            ++at;
        placedNames.insert(placedNames.begin() + long(at), std::vector<uint8_t>(name, name + name[0] + 1));
        placed.insert(placed.begin() + long(at), n);
    }
    std::vector<uint8_t> out;
    PutWord(out, int32_t(placed.size()));
    for (int16_t row : placed) PutWord(out, row);
    return out;
}

std::vector<uint8_t> BuildFunctionsByName() {
    std::vector<uint8_t> out;
    Handle sorted = SortedCommandList();
    int32_t count = sorted ? TbxGetHandleSize(sorted) / 2 : 0;
    for (int32_t i = 0; i < count; ++i) PutWord(out, TbxDerefAs<int16_t>(sorted)[i]);
    // The name index is made again when a name is first looked up.
    ResetSortedCommandList();
    return out;
}

namespace {

std::vector<uint8_t> LoadOrBuildNameTable(int16_t id, const char* name, std::vector<uint8_t> (*build)()) {
    if (TbxGetResource(kNameTableType, id)) return ResourceDataCopy(kNameTableType, id);
    std::vector<uint8_t> built = build();
    if (!built.empty()) SaveBuiltTable(kNameTableType, id, name, built.data(), int32_t(built.size()));
    return built;
}

} // namespace

std::vector<uint8_t> ResourceDataCopy(ResType type, int16_t id) {
    Handle h = TbxGetResource(type, id);
    if (!h) return {};
    const uint8_t* data = TbxDeref(h);
    return std::vector<uint8_t>(data, data + TbxGetHandleSize(h));
}

InternationalTables& GetInternationalTables() {
    static InternationalTables tables{};
    return tables;
}

void LoadInternationalTables() {
    InternationalTables& t = GetInternationalTables();
    // The weights and their flags belong to the double-byte set-up.
    const uint16_t* weights[3] = {t.weights[0], t.weights[1], t.weights[2]};
    uint8_t collation = t.doubleByteCollation, korean = t.korean;
    t = InternationalTables{};
    std::memcpy(t.weights, weights, sizeof weights);
    t.doubleByteCollation = collation;
    t.korean = korean;
    WindowPtr message = AnyTableMissing() ? OpenTablesMessageWindow() : nullptr;
    LoadOrBuild(7, "Filtre intl", t.defaultPair.order, BuildRankOrder);
    LoadOrBuild(9, "Filter", t.defaultPair.map, BuildCharacterMap);
    LoadOrBuild(6, "Filter2", t.accentMap, BuildAccentMap);
    if (message) TbxDisposeWindow(message);
    if (!gUtil.DoubleByteMode) LoadCustomPair(t);
    // Method names are keyed by these tables: the name index is made again.
    NoteMethodDirectoryChanged();
    // A command list sorted before these tables existed compared every two
    // names of one length as equal; sort it again under the real order.
    ResetSortedCommandList();
    t.functionsByName = LoadOrBuildNameTable(8, "Tab func", BuildFunctionsByName);
    t.categoryOrder = LoadOrBuildNameTable(4, "Liste Cat", BuildCategoryOrder);
    t.operatorTable = ResourceDataCopy(kNameTableType, 10);
    if (gUtil.DoubleByteMode) t.operatorCharTable = ResourceDataCopy(kNameTableType, 11);
}

void InitDoubleByteMode() {
    gUtil.DoubleByteMode = TbxGetScriptManagerVariable(4) > 1 && TbxGetScriptManagerVariable(14) == 0 &&
                           TbxGetScriptManagerVariable(18) != 0;
    Handle setting = TbxGetResource(MakeFourCharCode("Scrp"), 128);
    if (setting && TbxGetHandleSize(setting) == 1) gUtil.DoubleByteMode = TbxDeref(setting)[0] != 0;
    InternationalTables& t = GetInternationalTables();
    for (const uint16_t*& w : t.weights) w = nullptr;
    t.doubleByteCollation = t.korean = 0;
    if (!gUtil.DoubleByteMode) return;
    bool loaded = true;
    for (int16_t id = 0; id < 3 && loaded; ++id) {
        Handle h = TbxGetResource(kDoubleByteWeightType, id);
        loaded = h != 0;
        if (!loaded) break;
        // Stored most significant byte first; a short table reads as zeros.
        std::memset(gWeights[id], 0, sizeof gWeights[id]);
        int32_t words = TbxGetHandleSize(h) / 2;
        if (words > kWeightTableSize) words = kWeightTableSize;
        const uint8_t* bytes = TbxDeref(h);
        for (int32_t i = 0; i < words; ++i) gWeights[id][i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    if (loaded)
        for (int id = 0; id < 3; ++id) t.weights[id] = gWeights[id];
    t.korean = TbxGetScriptManagerVariable(18) == kKoreanScript;
    t.doubleByteCollation = loaded || t.korean;
}
