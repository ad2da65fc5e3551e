/*
 * Builds MOD4 and MAP4 resources byte by byte, loads them into a ResourceModuleSet and checks what
 * the module code then answers. A ModuleText goes through Mod4 into a byte vector, through
 * HandleOf into a handle, and through AddModule into the structure container, with its marker in
 * the toolbox file. Components and method entries must be in place before LoadModules, which
 * compares them with the module lists and sets the flags of the methods. The tests share
 * gStructure and StructureResourceRef, so TearDown puts both back.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/MethodTables.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <functional>
#include <memory>

namespace {

// The open structure's method table: one entry per code resource id.
void SetTestMethods(const std::vector<int16_t>& ids) {
    // The old table goes first, so a test can call this repeatedly. An empty list leaves no table
    // and a count of zero, which is how TearDown clears up.
    if (gStructure.methodDirectory) TbxDisposeHandle(gStructure.methodDirectory);
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    if (ids.empty()) return;
    gStructure.methodDirectory = TbxNewHandleClear(int32_t(sizeof(MethodTableEntry) * ids.size()));
    gStructure.methodCount = int32_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) MethodTableAt(int16_t(i))->resourceId = ids[i];
}

constexpr FourCharCode kMod4 = MakeFourCharCode("MOD4");
constexpr FourCharCode kMap4 = MakeFourCharCode("MAP4");
constexpr FourCharCode kCode = MakeFourCharCode("CCQZ");
constexpr FourCharCode kPict = MakeFourCharCode("PICT");
constexpr FourCharCode kGmo = MakeFourCharCode("#GMO");

// A module as the tests describe it: texts (UTF-16), number, version and
// per list index (see kModuleTypes) the (id, state) entries.
struct ModuleText {
    // The defaults make a module that loads: version 512 and empty lists. A test changes just the
    // part it is about.
    std::u16string name = u"Alpha", second = u"Second", third = u"Third", fourth = u"Fourth";
    int32_t number = 42;
    std::u16string comment = u"A comment", fifth = u"Fifth";
    int16_t version = 512;
    std::vector<std::pair<int16_t, int16_t>> lists[kModuleTypeCount];
    // -1 means "write the real size of the list". The ten values are spelled out because an
    // element left out would become 0, which Mod4 takes as an override to zero entries.
    int32_t countOverride[kModuleTypeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Bytes of a MOD4 or MAP4 stream, written by hand in either order.
struct StreamBytes {
    bool msbFirst;
    Bytes b;
    // Writes the low n bytes of v. For v = 0x0102 and n = 2 the shifts are 8 then 0 when msbFirst
    // (01 02), and 0 then 8 otherwise (02 01).
    void Put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * (msbFirst ? n - 1 - i : i))));
    }
    // The length counts UTF-16 units without the closing zero, and an empty text is its length
    // alone. u"Fifth" takes 4 + 4 + 10 + 2 = 20 bytes, an empty text 4.
    void Text(const std::u16string& text) {
        Put(text.size(), 4);
        if (text.empty()) return;
        Put(2, 4); // UTF-16
        for (char16_t c : text)
            Put(c, 2);
        Put(0, 2);
    }
};

Bytes Mod4(const ModuleText& m, bool msbFirst) {
    StreamBytes s{msbFirst, {}};
    // The first byte tells the reader the order of what follows: 1 for most significant byte
    // first, 2 for least.
    s.b.push_back(msbFirst ? 1 : 2);
    s.Put(uint16_t(m.version), 2);
    s.Text(m.name), s.Text(m.second), s.Text(m.third), s.Text(m.fourth);
    s.Put(uint32_t(m.number), 4);
    s.Text(m.comment), s.Text(m.fifth);
    for (int t = 0; t < kModuleTypeCount; ++t) {
        // An override changes the count but not the entries written, so a stream can promise more
        // than it holds. Each entry is 8 bytes (id, state, four zeros), so a claim of 3 entries
        // for an empty list asks for 24 bytes that are not there.
        s.Put(uint32_t(m.countOverride[t] >= 0 ? m.countOverride[t] : int32_t(m.lists[t].size())),
              4);
        for (auto [id, state] : m.lists[t])
            s.Put(uint16_t(id), 2), s.Put(uint16_t(state), 2), s.Put(0, 4);
    }
    return s.b;
}

Bytes Map4(const std::vector<ModuleEntry>& entries, bool msbFirst) {
    StreamBytes s{msbFirst, {}};
    s.b.push_back(msbFirst ? 1 : 2);
    s.Put(512, 2);
    s.Put(entries.size(), 4);
    for (const ModuleEntry& e : entries) {
        // The type is copied as it lies in memory, whatever msbFirst says; the count, id and value
        // follow the chosen order.
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&e.type);
        s.b.insert(s.b.end(), raw, raw + 4);
        s.Put(uint16_t(e.id), 2), s.Put(uint16_t(e.value), 2);
    }
    return s.b;
}

// The caller owns the new handle. AddModule passes it on to AddResource, while a test that reads
// the streams directly disposes of it itself.
Handle HandleOf(const Bytes& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

std::u16string Chars(StringObject& s) {
    // The result ends at the first zero unit, so the buffer must have room for the text and its
    // terminator; the longest text read here has 200 units.
    char16_t buffer[300];
    s.GetUnicodeText(buffer, 300);
    return buffer;
}

// Callers use the result directly as a subscript of ModuleText::lists, so pass only types that
// kModuleTypes contains.
int16_t Index(FourCharCode type) {
    for (int i = 0; i < kModuleTypeCount; ++i)
        if (kModuleTypes[i] == type) return int16_t(i);
    return -1;
}

// A structure container (current) with its toolbox resource file (current
// too), where the modules' 'moQZ' markers go.
class ResourceModules : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        TbxCreateResFile(PathOf("Base.RSR").c_str());
        toolbox = TbxOpenResFile(PathOf("Base.RSR").c_str());
        ASSERT_GT(toolbox, 0);
        set = std::make_unique<ResourceModuleSet>();
    }
    void TearDown() override {
        // The set and the method table go before the base fixture resets the managers they were
        // made under.
        set.reset();
        SetTestMethods({});
        StructureResourceRef = 0;
        ResourceFixture::TearDown();
    }
    // The streams are least significant byte first. An empty map adds no MAP4 resource at all, and
    // the marker is an empty 'moQZ' with the module's id.
    void AddModule(int16_t id, const ModuleText& m, const std::vector<ModuleEntry>& map = {},
                   bool marker = true) {
        AddResource(HandleOf(Mod4(m, false)), kMod4, id);
        if (!map.empty()) AddResource(HandleOf(Map4(map, false)), kMap4, id);
        if (marker) TbxAddResource(TbxNewHandle(0), MakeFourCharCode("moQZ"), id, nullptr);
    }
    void AddComponent(FourCharCode type, int16_t id, bool scrambled) {
        Handle h = NewData("code");
        AddResource(h, type, id);
        if (scrambled) MarkResourceScrambled(h);
    }
    int16_t toolbox = 0;
    std::unique_ptr<ResourceModuleSet> set;
};

TEST_F(ResourceModules, FirstModuleWithAStateAnswersOnceThenTheCache) {
    ModuleText a, b;
    a.lists[Index(kPict)] = {{5, 0}, {6, 2}};
    // State 3 has to agree with the scrambled component added below, since LoadModules refuses a
    // module whose state and component differ.
    a.lists[Index(kCode)] = {{10, 3}};
    b.name = u"Beta";
    b.lists[Index(kPict)] = {{5, 1}, {6, 1}};
    AddModule(200, a, {{kPict, 5, 1005}});
    AddModule(201, b);
    AddComponent(kCode, 10, true);  // state 3: scrambled
    AddComponent(kCode, 11, false); // no module: plain
    SetTestMethods({10, 11});
    ASSERT_EQ(LoadModules(set.get(), 0), 0);
    ASSERT_EQ(set->modules.GetCount(), 2);

    // A state-0 entry of the first module lets the second answer.
    EXPECT_EQ(LookUpModuleResource(set.get(), kPict, 5), 1);
    ASSERT_NE(FindModuleOfResource(set.get(), kPict, 5), nullptr);
    EXPECT_EQ(Chars(FindModuleOfResource(set.get(), kPict, 5)->name), u"Beta");
    // The counter shows how many modules a lookup had to ask. Alpha's own state 2 settles picture
    // 6, so the first ask adds one and Beta is not consulted.
    int32_t asked = set->modulesAsked;
    EXPECT_EQ(LookUpModuleResource(set.get(), kPict, 6), 2);
    EXPECT_EQ(set->modulesAsked, asked + 1);
    EXPECT_EQ(LookUpModuleResource(set.get(), kPict, 6), 2);
    EXPECT_EQ(set->modulesAsked, asked + 1); // a second ask walks no module
    EXPECT_EQ(LookUpModuleResource(set.get(), MakeFourCharCode("TEXT"), 6), 0);

    // Picture 5 has state 1 from Beta and is available; picture 6 has state 2 from Alpha and is
    // not. Picture 7 is in no list, so it counts as outside the modules.
    EXPECT_TRUE(IsModuleResourceAvailable(set.get(), kPict, 5));
    EXPECT_FALSE(IsModuleResourceAvailableCopy(set.get(), kPict, 6));
    EXPECT_FALSE(IsResourceOutsideModules(set.get(), kPict, 5));
    EXPECT_TRUE(IsResourceOutsideModules(set.get(), kPict, 7));
    // Reach-all lets state 3 through FindModuleEntry only.
    EXPECT_FALSE(FindModuleEntry(set.get(), kCode, 10));
    set->reachAll = 1;
    EXPECT_TRUE(FindModuleEntry(set.get(), kCode, 10));
    EXPECT_FALSE(IsModuleResourceAvailable(set.get(), kCode, 10));
    set->reachAll = 0;

    // The state-3 method is hidden; the other stays visible.
    EXPECT_EQ(MethodTableAt(0)->flags & 1, 1);
    EXPECT_EQ(MethodTableAt(1)->flags & 1, 0);
    ASSERT_EQ(VisibleMethodCount(), 1);
    // The list is read from position 1 but holds zero-based table indexes: the value 1 stands for
    // the second entry, resource 11.
    EXPECT_EQ(VisibleMethods()->GetValue(1), 1);

    // Names are passed with a leading length byte. The literal is split because "\x05A" would be
    // read as one hexadecimal escape. The capitals show that the name is matched without regard to
    // case.
    uint8_t alpha[] = "\x05"
                      "ALPHA",
            unknown[] = "\x04"
                        "Zeta";
    // Alpha's map turns 5 into 1005. An id without a map entry, or a module name that is not
    // found, gives the id back unchanged.
    EXPECT_EQ(FindModuleEntryByData(set.get(), alpha, kPict, 5), 1005);
    EXPECT_EQ(FindModuleEntryByData(set.get(), alpha, kPict, 9), 9);
    EXPECT_EQ(FindModuleEntryByData(set.get(), unknown, kPict, 5), 5);

    UnicodeString255 text("stale");
    DescribeModuleOfResource(set.get(), kPict, 6, &text);
    // The description joins the first, second and fourth texts and the number; the third is left
    // out. A resource without a module empties the text instead of keeping the old one.
    EXPECT_EQ(Chars(text), u"Alpha Second Fourth 42");
    DescribeModuleOfResource(set.get(), kPict, 7, &text);
    EXPECT_EQ(Chars(text), u"");
    GetModuleNameByIndex(set.get(), 2, &text);
    EXPECT_EQ(Chars(text), u"Beta");
    // Module positions count from 1, so with two modules 3 is past the end and gives 0.
    EXPECT_EQ(GetModuleIdByIndex(set.get(), 2), 201);
    EXPECT_EQ(GetModuleIdByIndex(set.get(), 3), 0);

    // Removing an entry is seen by the next lookup.
    RemoveModuleResourceEntry(set.get(), kPict, 6);
    // Alpha's state 2 was cached above. Once its entry is gone the answer must come from Beta,
    // whose state is 1.
    EXPECT_EQ(LookUpModuleResource(set.get(), kPict, 6), 1);
}

TEST_F(ResourceModules, WithoutModulesEverythingIsOutsideAndVisible) {
    AddComponent(kCode, 10, false);
    SetTestMethods({10});
    EXPECT_EQ(LoadModules(set.get(), 1), 0);
    EXPECT_EQ(set->modules.GetCount(), 0);
    EXPECT_EQ(VisibleMethodCount(), 1);
    EXPECT_TRUE(IsResourceOutsideModules(set.get(), kCode, 10));
}

TEST_F(ResourceModules, LoadingRefusesWhatDisagreesOrCannotBeRead) {
    struct Case {
        const char* what;
        std::function<void(ModuleText&)> module;
        std::function<void()> structure;
        uint8_t checkAll;
        bool marker;
        int16_t result;
    };
    // Result 1 means the version is too low, 2 too high and 3 any other refusal. The accepted
    // versions 512 to 767 are 0x200 to 0x2FF, that is a high byte of 2.
    const Case cases[] = {
        {"version below 512", [](ModuleText& m) { m.version = 511; }, [] {}, 0, true, 1},
        {"version above 767", [](ModuleText& m) { m.version = 768; }, [] {}, 0, true, 2},
        {"highest version", [](ModuleText& m) { m.version = 767; }, [] {}, 0, true, 0},
        {"no marker", [](ModuleText&) {}, [] {}, 0, false, 3},
        {"scrambled, state 1",
         [](ModuleText& m) {
             m.lists[0] = {{10, 1}};
         },
         [this] { AddComponent(kCode, 10, true); }, 0, true, 3},
        {"plain, state 2",
         [](ModuleText& m) {
             m.lists[0] = {{10, 2}};
         },
         [this] { AddComponent(kCode, 10, false); }, 0, true, 3},
        {"scrambled, state 2",
         [](ModuleText& m) {
             m.lists[0] = {{10, 2}};
         },
         [this] { AddComponent(kCode, 10, true); }, 0, true, 0},
        {"other types only when all are checked", [](ModuleText&) {},
         [this] { AddComponent(kPict, 3, true); }, 0, true, 0},
        {"other types checked", [](ModuleText&) {}, [this] { AddComponent(kPict, 3, true); }, 1,
         true, 3},
        {"a list over 32767 entries", [](ModuleText& m) { m.countOverride[2] = 40000; }, [] {}, 0,
         true, 3},
        {"a list longer than its bytes", [](ModuleText& m) { m.countOverride[9] = 3; }, [] {}, 0,
         true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the files made in SetUp, so each one starts from a fresh manager and
        // removes what the previous case stored.
        ResetResourceManager();
        InitResourceManager();
        ASSERT_GT(Open("Base.QZB"), 0);
        RemoveAllModules();
        for (FourCharCode type : {kCode, kPict})
            while (CountResourcesOfType(type) > 0) {
                int16_t id = 0;
                // Index 1 is asked for each time because the rest move up after a removal. The
                // handle is fetched first, since it must still be disposed of once it has left the
                // container.
                GetIndexedResourceInfo(type, 1, &id);
                Handle data = GetResource(type, id, 1);
                RemoveResource(data);
                TbxDisposeHandle(data);
            }
        // A marker left by an earlier case would let the "no marker" case load.
        Handle marker = TbxGet1Resource(MakeFourCharCode("moQZ"), 300);
        if (marker) {
            TbxRmveResource(marker);
            TbxDisposeHandle(marker);
        }
        ModuleText m;
        c.module(m);
        AddModule(300, m, {}, c.marker);
        c.structure();
        // A new set keeps the modules and cached answers of the previous case out of this one.
        set = std::make_unique<ResourceModuleSet>();
        EXPECT_EQ(LoadModules(set.get(), c.checkAll), c.result);
    }
}

TEST_F(ResourceModules, MostSignificantFirstModuleReadsAsItsTwin) {
    ModuleText m;
    m.name = u"Modül Ω";
    // -70000 does not fit in 16 bits and the id -2 is negative, so a field read with the wrong
    // width or sign shows up.
    m.number = -70000;
    m.comment = std::u16string(200, u'ä');
    m.lists[Index(kCode)] = {{10, 3}, {-2, 1}};
    m.lists[Index(MakeFourCharCode("Styl"))] = {{300, 2}};
    const std::vector<ModuleEntry> map = {{kPict, 5, 1005}, {kCode, -2, 77}};
    ResourceModule big, little;
    Handle bigMod = HandleOf(Mod4(m, true)), littleMod = HandleOf(Mod4(m, false));
    Handle bigMap = HandleOf(Map4(map, true)), littleMap = HandleOf(Map4(map, false));
    ASSERT_TRUE(ReadModuleStreams(&big, bigMod, bigMap));
    ASSERT_TRUE(ReadModuleStreams(&little, littleMod, littleMap));
    for (ResourceModule* module : {&big, &little}) {
        EXPECT_EQ(module->version, 512);
        EXPECT_EQ(module->number, -70000);
        EXPECT_EQ(Chars(module->name), u"Modül Ω");
        EXPECT_EQ(Chars(module->comment), m.comment);
        EXPECT_EQ(Chars(module->fifth), u"Fifth");
        EXPECT_EQ(FindModuleTypeEntry(module, kCode, -2), 1);
        EXPECT_EQ(FindModuleTypeEntry(module, MakeFourCharCode("Styl"), 300), 2);
        EXPECT_EQ(FindModuleMapValue(module, kPict, 5), 1005);
        EXPECT_EQ(FindModuleMapValue(module, kCode, -2), 77);
    }
    // A text longer than its field is skipped; the rest still reads.
    m.second = std::u16string(40, u'x');
    ResourceModule skipped;
    Handle longText = HandleOf(Mod4(m, true));
    ASSERT_TRUE(ReadModuleStreams(&skipped, longText, 0));
    EXPECT_EQ(Chars(skipped.second), u"");
    EXPECT_EQ(Chars(skipped.third), u"Third");
    EXPECT_EQ(FindModuleTypeEntry(&skipped, kCode, 10), 3);
    // These handles were never added to a container, so the test still owns them.
    for (Handle h : {bigMod, littleMod, bigMap, littleMap, longText})
        TbxDisposeHandle(h);
}

TEST_F(ResourceModules, WrittenModulesSaveAndReadBack) {
    ResourceModule module;
    module.name.SetFromUnicodeText(u"Gamma Ω");
    module.number = 7;
    AddModuleTypeEntry(&module, kCode, 1, 1);
    AddModuleTypeEntry(&module, kGmo, 2, 1);
    AddModuleTypeEntry(&module, kPict, 3, 2);
    AddModuleTypeEntry(&module, kPict, 4, 2);
    RemoveModuleTypeEntry(&module, kPict, 4);
    AddModuleTypeEntry(&module, MakeFourCharCode("TEXT"), 5, 1); // not a module type

    // The cursor skips '#GMO'.
    std::unique_ptr<ModuleComponentCursor> cursor(NewModuleComponentCursor(&module));
    FourCharCode type;
    int16_t id, state;
    ASSERT_TRUE(NextModuleComponent(cursor.get(), &type, &id, &state));
    EXPECT_EQ(type, kCode);
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(NextModuleComponent(cursor.get(), &type, &id, &state));
    EXPECT_EQ(type, kPict);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(state, 2);
    EXPECT_FALSE(NextModuleComponent(cursor.get(), &type, &id, &state));

    SaveModuleResource(&module, 300);
    module.number = 8;
    SaveModuleResource(&module, 300); // replaces it
    ModuleListHolder holder;
    // An id mapped to itself is not stored, so looking it up gives -1, the answer for "no entry".
    holder.AddMapEntry(kPict, 3, 3);   // same id: nothing to map
    holder.AddMapEntry(kPict, 4, -40); // kept as 40
    EXPECT_EQ(holder.FindMapEntry(kPict, 3), -1);
    SaveModuleMapResource(&holder, 300);
    // Closing and reopening makes the checks below read what reached the container.
    CloseResourceFile(StructureResourceRef);

    StructureResourceRef = Open("Base.QZB");
    EXPECT_EQ(CountResourcesOfType(kMod4), 1);
    Handle stored = GetResource(kMod4, 300, 1);
    ASSERT_NE(stored, 0u);
    EXPECT_EQ(TbxDeref(stored)[0], 2); // least significant byte first
    // LoadModules refuses a module without its marker, and saving the module is not relied on to
    // make one.
    TbxAddResource(TbxNewHandle(0), MakeFourCharCode("moQZ"), 300, nullptr);
    ASSERT_EQ(LoadModules(set.get(), 0), 0);
    ResourceModule* loaded = set->modules.GetValue(1);
    EXPECT_EQ(Chars(loaded->name), u"Gamma Ω");
    EXPECT_EQ(loaded->number, 8);
    // The module's id is the id of its MOD4 resource; the stream holds only the number, 8 from the
    // second save.
    EXPECT_EQ(loaded->moduleId, 300);
    EXPECT_EQ(FindModuleTypeEntry(loaded, kGmo, 2), 1);
    EXPECT_EQ(FindModuleTypeEntry(loaded, kPict, 4), 0);
    EXPECT_EQ(FindModuleMapValue(loaded, kPict, 4), 40);

    RemoveAllModules();
    EXPECT_EQ(CountResourcesOfType(kMod4), 0);
    // Removing the modules takes the MOD4 resources and leaves the map behind.
    EXPECT_EQ(CountResourcesOfType(kMap4), 1);
}

} // namespace
