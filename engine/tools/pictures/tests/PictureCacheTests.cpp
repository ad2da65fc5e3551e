// The picture library over a structure (.QZB) made in the test: the index
// and its entries, pictures by number and by name, the shared cache with its
// use counts and purges, and the colour-icon cache with its references.
#include "engine/services/PictureCaches.h"

#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/WriteBack.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/tools/pictures/PicturesState.h"
#include "engine/tools/pictures/tests/PictureFuzz.h"
#include "engine/tools/pictures/tests/PictureTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"

#include <filesystem>

namespace {

constexpr FourCharCode kPict = MakeFourCharCode("PICT");
constexpr FourCharCode kIndex = MakeFourCharCode("PIC#");
constexpr FourCharCode kSettings = MakeFourCharCode("PIWZ");

// Makes a length-prefixed string: "Logo" becomes 4, 'L', 'o', 'g', 'o'. The four static buffers
// are used in turn, so a pointer keeps its text through the next three calls and the fourth
// overwrites it. The length is a single byte, so a text must stay within 255 characters.
const uint8_t* P(const char* text) {
    static uint8_t buffers[4][256];
    static int next = 0;
    uint8_t* b = buffers[next++ % 4];
    b[0] = uint8_t(std::strlen(text));
    std::memcpy(b + 1, text, b[0]);
    return b;
}

// Gives a test a new structure file, set as the engine's current structure, and a port to draw in.
// A test fills the file by hand with AddIndex and AddPicture, or goes through the engine's store
// with Store, and reads the outcome back with Stored and Element.
class PictureLibrary : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // The current port is kept before port_ takes its place, because port_ is a member and
        // dies with the fixture: TearDown has to put the old one back.
        TbxGetPort(&saved_);
        // A Rect is top, left, bottom, right, while the surface takes its width before its height.
        // Both lines mean 300 wide and 200 high.
        port_.portRect = Rect{0, 0, 200, 300};
        AttachPortSurface(&port_, 300, 200);
        TbxSetPort(&port_);
        LoadInternationalTables();
        file_ = Create("pictures.QZB");
        ASSERT_GT(file_, 0);
        StructureResourceRef = file_;
    }
    void TearDown() override {
        // The pictures' state is reset while the structure and the port still stand. The saved
        // port comes back before port_ loses its surface, so the current port is not left without
        // pixels.
        ResetPicturesState();
        StructureResourceRef = 0;
        TbxSetPort(saved_);
        DetachPortSurface(&port_);
        if (port_.clipRgn) TbxDisposeRgn(port_.clipRgn);
        ResourceFixture::TearDown();
    }
    // A picture value: the picture's bytes and the 6-byte trailer.
    static Handle Value(const Bytes& picture) {
        Handle h = TbxNewHandle(int32_t(picture.size()) + 6);
        // The copy is skipped for an empty picture, whose data() may be null. What remains is a
        // value of six zero bytes, the case the empty-picture test stores.
        if (!picture.empty()) std::memcpy(TbxDeref(h), picture.data(), picture.size());
        std::memset(TbxDeref(h) + picture.size(), 0, 6);
        return h;
    }
    // The side changes just the frame; the painted square is 2 by 2 whatever the side. Pictures of
    // different sides differ in their bytes, so a replaced picture shows in a comparison.
    static Bytes Picture(int16_t side) { return PictBuilder(side, side).Fore(0, 0, 0).PaintRect(0, 0, 2, 2).Finish(); }
    Bytes Stored(FourCharCode type, int16_t id) { return BytesOf(GetResource(type, id, 1)); }
    // Wraps the picture as a value, stores it and frees the value again, so what a test reads
    // later cannot depend on this handle. Returns the store's answer: the zero-based place of a
    // new entry, or -1 when no entry was added.
    int32_t Store(const Bytes& picture, int16_t id, const char* name) {
        Handle value = Value(picture);
        const int32_t result = EditPictureLibrary(value, id, P(name), true);
        TbxDisposeHandle(value);
        return result;
    }
    // An index of the entries, added to the structure.
    void AddIndex(const std::vector<std::pair<std::string, int16_t>>& entries, int16_t count = -1) {
        // An index is a 2-byte count and then 34 bytes an entry: the name's length at 0, its
        // characters from 1 and the picture's number at 32. A name may have at most 31 characters
        // here, or it runs into the number.
        Bytes index(2 + 34 * entries.size(), 0);
        // A negative count means the true number of entries. Another value is written as given,
        // which lets a test claim 500 entries over the bytes of one.
        int16_t n = count >= 0 ? count : int16_t(entries.size());
        std::memcpy(index.data(), &n, 2);
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = index.data() + 2 + 34 * i;
            e[0] = uint8_t(entries[i].first.size());
            std::memcpy(e + 1, entries[i].first.data(), e[0]);
            std::memcpy(e + 32, &entries[i].second, 2);
        }
        Handle h = TbxNewHandle(int32_t(index.size()));
        std::memcpy(TbxDeref(h), index.data(), index.size()); // at least its count
        // From here the handle belongs to the resource file, so it is not disposed of here. The
        // same holds in AddPicture.
        AddResource(h, kIndex, 128);
    }
    // Adds the bare picture without an index entry or settings, so a test can set up the picture
    // and the index independently of each other.
    void AddPicture(int16_t id, const Bytes& picture) {
        Handle h = TbxNewHandle(int32_t(picture.size()));
        std::memcpy(TbxDeref(h), picture.data(), picture.size());
        AddResource(h, kPict, id);
    }
    // The element as a copy (its item field is not aligned for references).
    static PictureNumberElement Element(int16_t number) {
        // These zeros come back when the number is not found or there is no cache yet. The failed
        // expectation marks the test, so a use count of 0 read from them cannot pass unnoticed.
        PictureNumberElement e{0, 0, 0, 0};
        EXPECT_TRUE(gPictures.libraryPictures && gPictures.libraryPictures->Find(number, &e)) << number;
        return e;
    }

    GrafPort port_{};
    GrafPtr saved_ = nullptr;
    int16_t file_ = 0;
};

TEST_F(PictureLibrary, StoringIntoAStructureWithoutAnIndexMakesTheIndexThePictureAndItsSettings) {
    EXPECT_EQ(GetResource(kIndex, 128, 1), 0u);
    const Bytes picture = Picture(20);
    EXPECT_EQ(Store(picture, 300, "Logo"), 0) << "the new entry's index";
    Bytes index = Stored(kIndex, 128);
    // 2 bytes of count and one entry of 34. The name's length is therefore at byte 2, its text
    // from 3, and the picture's number at 2 + 32 = 34.
    ASSERT_EQ(index.size(), 36u);
    int16_t count, id;
    std::memcpy(&count, index.data(), 2);
    std::memcpy(&id, index.data() + 34, 2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(id, 300);
    EXPECT_EQ(std::string(index.begin() + 3, index.begin() + 3 + index[2]), "Logo");
    EXPECT_EQ(Stored(kPict, 300), picture);
    Bytes settings = Stored(kSettings, 300);
    // The tag takes bytes 0 to 3, the version 4 to 7 and four 16-bit fields 8 to 15. The last four
    // bytes are not compared.
    ASSERT_EQ(settings.size(), 20u);
    FourCharCode tag;
    int32_t version;
    int16_t fields[4];
    std::memcpy(&tag, settings.data(), 4);
    std::memcpy(&version, settings.data() + 4, 4);
    std::memcpy(fields, settings.data() + 8, 8);
    EXPECT_EQ(tag, kSettings);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(std::vector<int16_t>(fields, fields + 4), (std::vector<int16_t>{0, 0, 0, 0}));
    // A second picture makes the second entry; the file holds both.
    EXPECT_EQ(Store(Picture(10), 7, "Second"), 1);
    EXPECT_EQ(Stored(kIndex, 128).size(), 70u);
    // Closing and opening again makes the checks below read what reached the file. The reference
    // number may be another one afterwards, so the engine's structure is set anew.
    CloseResourceFile(file_);
    file_ = Open("pictures.QZB");
    StructureResourceRef = file_;
    ASSERT_GT(file_, 0);
    EXPECT_EQ(Stored(kIndex, 128).size(), 70u) << "written to the file";
    EXPECT_EQ(Stored(kPict, 300), picture);
    EXPECT_EQ(Stored(kSettings, 7).size(), 20u);
}

TEST_F(PictureLibrary, AnExistingIdTakesThePictureAndTheNameAndAddsNoEntry) {
    ASSERT_EQ(Store(Picture(20), 300, "Logo"), 0);
    const Bytes other = Picture(40);
    EXPECT_EQ(Store(other, 300, "A much longer name of more than thirty-one characters"), -1);
    Bytes index = Stored(kIndex, 128);
    ASSERT_EQ(index.size(), 36u);
    EXPECT_EQ(index[2], 31) << "the name is cut at 31 characters";
    // Bytes 3 to 33 hold the 31 characters and the picture's number follows at 34, so a longer
    // name would overwrite the number.
    EXPECT_EQ(std::string(index.begin() + 3, index.begin() + 34), "A much longer name of more than");
    EXPECT_EQ(Stored(kPict, 300), other);
    // An entry whose picture went missing gets the picture again.
    Handle stored = GetResource(kPict, 300, 1);
    // RemoveResource takes the picture out of the file but leaves the handle to the caller, who
    // disposes of it. The index entry for 300 stays, which is why the next store answers -1 and
    // the index keeps its 36 bytes.
    RemoveResource(stored);
    TbxDisposeHandle(stored);
    EXPECT_EQ(GetResource(kPict, 300, 1), 0u);
    EXPECT_EQ(Store(other, 300, "Back"), -1);
    EXPECT_EQ(Stored(kPict, 300), other);
    EXPECT_EQ(Stored(kIndex, 128).size(), 36u);
}

TEST_F(PictureLibrary, AnEmptyPictureStoresNothing) {
    EXPECT_EQ(Store({}, 300, "Empty"), -1) << "a value of its trailer alone";
    EXPECT_EQ(GetResource(kIndex, 128, 1), 0u);
    EXPECT_EQ(GetResource(kPict, 300, 1), 0u);
    EXPECT_EQ(GetResource(kSettings, 300, 1), 0u);
    // An empty index is two bytes.
    AddIndex({});
    EXPECT_EQ(Stored(kIndex, 128).size(), 2u);
    EXPECT_EQ(Store(Picture(5), 9, "First"), 0);
    EXPECT_EQ(Stored(kIndex, 128).size(), 36u);
}

TEST_F(PictureLibrary, PicturesAreFoundByNumberByNameOrAmongTheEnginesOwn) {
    const Bytes logo = Picture(12);
    AddPicture(301, logo);
    // Entry 302 has no 'PICT' behind it: a name can be found in the index and still give no
    // picture.
    AddIndex({{"Chart", 302}, {"Logo", 301}});
    // No 'PICT' 999: the name finds the entry, with the wildcard.
    EXPECT_EQ(BytesOf(GetLibraryPicture(999, P("Lo@"))), logo);
    EXPECT_EQ(BytesOf(GetLibraryPicture(999, P("logo"))), logo) << "names compare as variable names";
    EXPECT_EQ(GetLibraryPicture(999, P("Nothing")), 0u);
    EXPECT_EQ(GetLibraryPicture(999, nullptr), 0u);
    EXPECT_EQ(GetLibraryPicture(302, P("Chart")), 0u) << "the entry's picture is missing";
    // -5: the engine's own 'PICT' 5.
    Handle own = GetLibraryPicture(-5, nullptr);
    ASSERT_NE(own, 0u);
    Rect frame;
    TbxGetPictureFrame(own, &frame);
    EXPECT_EQ(frame.right, 32);
    // The handle is the resource itself and not a copy, so a caller must not dispose of it as its
    // own.
    EXPECT_EQ(own, TbxGetResource(kPict, 5));
    // A damaged index: its count claims more entries than its bytes hold.
    AddIndex({{"Alpha", 301}}, 500);
    // The bytes decide, not the count: (36 - 2) / 34 gives 1 entry, however many the index claims.
    EXPECT_EQ(PictureIndexEntries(GetResource(kIndex, 128, 1)), 1);
    EXPECT_EQ(BytesOf(GetLibraryPicture(998, P("Alpha"))), logo);
    EXPECT_EQ(GetLibraryPicture(998, P("Beta")), 0u);
}

TEST_F(PictureLibrary, FormObjectsShareOneLoadedPictureUntilTheLastLetsGo) {
    AddPicture(7, Picture(16));
    auto libraryObject = [] {
        // The cleared record has 0 in its picture field until AttachLibraryPicture fills it, so a
        // nonzero field below comes from the attaching.
        Handle object = TbxNewHandleClear(int32_t(sizeof(LibraryPictureObjectRecord)));
        FormObjectAs<LibraryPictureObjectRecord>(object)->header.type = kLibraryPictureObjectType;
        return object;
    };
    Handle first = libraryObject(), second = libraryObject();
    Handle text = NewFormObjectOfType(kTextObjectType);
    ASSERT_TRUE(first && second && text);
    for (Handle object : {first, second})
        FormObjectAs<LibraryPictureObjectRecord>(object)->libraryNumber = 7;
    AttachLibraryPicture(first);
    AttachLibraryPicture(second);
    AttachLibraryPicture(text); // not a library picture: left alone
    const Handle picture = FormObjectAs<LibraryPictureObjectRecord>(first)->picture;
    ASSERT_NE(picture, 0u);
    EXPECT_EQ(FormObjectAs<LibraryPictureObjectRecord>(second)->picture, picture) << "loaded once";
    EXPECT_EQ(int(Element(7).useCount), 2);
    // The use count goes from 2 to 1 and the picture stays. The object's own field is not cleared,
    // so a nonzero field does not prove that the picture is still loaded; the cache's element
    // does.
    DetachLibraryPicture(first);
    EXPECT_EQ(Handle(Element(7).item), picture) << "still loaded for the second";
    EXPECT_EQ(FormObjectAs<LibraryPictureObjectRecord>(first)->picture, picture) << "the field is left as it is";
    DetachLibraryPicture(second);
    EXPECT_EQ(Handle(Element(7).item), 0u) << "released with the last";
    EXPECT_EQ(int(Element(7).useCount), 0);
    // The next use loads it again.
    AttachLibraryPicture(first);
    // The element stayed in the cache with no item and a count of 0, so the new load counts from
    // 1.
    EXPECT_EQ(int(Element(7).useCount), 1);
    EXPECT_NE(Handle(Element(7).item), 0u);
    DetachLibraryPicture(first);
    for (Handle object : {first, second, text})
        TbxDisposeHandle(object);
}

// A cache whose items are counters, to watch loads, disposals and purges.
class CountingArray : public PictureNumberArray {
public:
    // With false an item stays loaded at a use count of zero until a purge or DisposeAll takes it.
    explicit CountingArray(bool releaseAtZero) : PictureNumberArray(releaseAtZero) {}
    // DisposeAll has to be called here: once the base's destructor runs, a virtual call no longer
    // reaches this class's DisposeItem.
    ~CountingArray() override { DisposeAll(); }
    Handle LoadItem(int16_t number, const uint8_t*) override {
        // Number 13 plays the load that fails. It returns before the counter, so loads counts
        // successes alone.
        if (number == 13) return 0;
        ++loads;
        // The size tells the items apart in what a purge reports: item 20 is 200 bytes, item 30 is
        // 300.
        return TbxNewHandle(number * 10);
    }
    int32_t DisposeItem(Handle item, int16_t) override {
        // The size must be read before the handle goes; Purge's result is made of these sizes.
        const int32_t size = TbxGetHandleSize(item);
        TbxDisposeHandle(item);
        ++disposals;
        return size;
    }
    int loads = 0, disposals = 0;
};

TEST_F(PictureLibrary, TheCacheCountsUsesAndPurgesOnlyWhatNoOneUses) {
    CountingArray icons(false);
    // Four calls but three loads: the second use of 10 finds it loaded and raises its count to 2.
    for (int16_t n : {30, 10, 20, 10})
        EXPECT_NE(icons.Acquire(n, nullptr), 0u);
    EXPECT_EQ(icons.Acquire(13, nullptr), 0u) << "a failed first load keeps no element";
    EXPECT_FALSE(icons.Find(13, nullptr));
    EXPECT_EQ(icons.loads, 3);
    EXPECT_EQ(icons.GetCount(), 3);
    icons.Release(20, 0);
    icons.Release(30, 0);
    PictureNumberElement e;
    ASSERT_TRUE(icons.Find(20, &e));
    EXPECT_NE(Handle(e.item), 0u) << "kept at zero";
    // A target stops the walk once reached; 0 frees every unused item.
    EXPECT_EQ(icons.Purge(150), 200);
    // 20 was freed first, and its 200 bytes pass the target of 150, so 30 is still there for the
    // next purge.
    EXPECT_EQ(icons.disposals, 1);
    EXPECT_EQ(icons.Purge(0), 300);
    ASSERT_TRUE(icons.Find(10, &e));
    EXPECT_NE(Handle(e.item), 0u) << "in use: left alone";
    EXPECT_EQ(int(e.useCount), 2);
    // Found but not loaded: loaded again, counted from 1.
    EXPECT_NE(icons.Acquire(20, nullptr), 0u);
    ASSERT_TRUE(icons.Find(20, &e));
    EXPECT_EQ(int(e.useCount), 1);
    EXPECT_EQ(icons.loads, 4);
    // Released by item when the number is not known.
    const Handle ten = icons.Acquire(10, nullptr);
    // There is no element 99, so the handle finds number 10. Its count was 2, the Acquire made it
    // 3, and this brings it back to 2.
    icons.Release(99, ten);
    ASSERT_TRUE(icons.Find(10, &e));
    EXPECT_EQ(int(e.useCount), 2);
}

// Damaged indexes and settings under the lookups and the store.
TEST_F(PictureLibrary, PictureIndexFuzz) {
    // Builds one fuzz input: the mode, a byte of 2, the index size with its low byte first, the
    // index itself and 20 bytes of settings. The count is a parameter of its own, so it can
    // disagree with the entries.
    auto seed = [](const std::vector<std::pair<std::string, int16_t>>& entries, int16_t count, uint8_t mode) {
        Bytes index(2 + 34 * entries.size(), 0);
        std::memcpy(index.data(), &count, 2);
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = index.data() + 2 + 34 * i;
            e[0] = uint8_t(entries[i].first.size());
            std::memcpy(e + 1, entries[i].first.data(), e[0]);
            std::memcpy(e + 32, &entries[i].second, 2);
        }
        Bytes input{mode, 2, uint8_t(index.size()), uint8_t(index.size() >> 8)};
        input.insert(input.end(), index.begin(), index.end());
        const uint8_t settings[20] = {'P', 'I', 'W', 'Z', 0, 0, 0, 1, 0, 1, 0, 2, 0, 3, 0, 1};
        input.insert(input.end(), settings, settings + 20);
        // The index size, its count and the settings' version and counts.
        const size_t s = 4 + index.size();
        // For two entries the index is 70 bytes and the settings start at 74, which makes the last
        // three offsets 78, 84 and 86.
        return FuzzSeed{input, {2, 4, s + 4, s + 10, s + 12}};
    };
    // A sound index, one that claims 30000 entries over the bytes of one, an empty one and one
    // with a count of -1.
    std::vector<FuzzSeed> seeds = {seed({{"Logo", 3}, {"Chart", 5}}, 2, 0), seed({{"Logo", 3}}, 30000, 1),
                                   seed({}, 0, 0), seed({{"Only", 7}}, -1, 0)};
    for (const FuzzSeed& s : seeds)
        FuzzPictureIndex(s.bytes.data(), s.bytes.size());
    FuzzCounts counts = RunFuzzCampaign(FuzzPictureIndex, seeds, 40, 100, 0x9816102);
    // Had no input been accepted, the campaign would have tried nothing but refusals.
    EXPECT_GT(counts.accepted, 0);
}

// Adds a picture cache of the test's own to the structure and port of PictureLibrary, and makes it
// the engine's current one.
class IconCache : public PictureLibrary {
protected:
    void SetUp() override {
        PictureLibrary::SetUp();
        cache_ = new PictureCache();
        SetPictureCache(cache_);
    }
    void TearDown() override {
        // The cache goes first, while the resource files and the port set up by the base are still
        // there.
        delete cache_;
        PictureLibrary::TearDown();
    }
    PictureCache* cache_ = nullptr;
};

TEST_F(IconCache, ReferencesShareAnIconThatStaysUntilMemoryRunsShort) {
    const int32_t before = TbxLiveHandleCount();
    Handle icon;
    {
        // Each reference holds one use of the icon and gives it back in its destructor, so the
        // closing brace of this block brings the count to 0.
        PictureRef a(130, false), b(130, false);
        ASSERT_NE(a.icon, 0u);
        EXPECT_EQ(b.icon, a.icon) << "loaded once";
        icon = a.icon;
        int16_t w, h;
        a.GetSize(&w, &h);
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 12);
    }
    PictureNumberElement e;
    ASSERT_TRUE(cache_->icons->Find(130, &e));
    EXPECT_EQ(int(e.useCount), 0);
    EXPECT_EQ(Handle(e.item), icon) << "kept after its last reference";
    EXPECT_GT(TbxLiveHandleCount(), before);
    // A library picture in use and one that is not.
    AddPicture(7, Picture(16));
    AddPicture(8, Picture(16));
    Handle seven = GetLibraryPictureHandle(7, nullptr), eight = GetLibraryPictureHandle(8, nullptr);
    ReleaseLibraryPictureHandle(8, eight);
    // The memory-shortage callback: library pictures first, then the icons.
    const uint32_t state = gWriteBack.engineState;
    // The state is set for this one call and put back right after, so nothing later in the run
    // sees it changed.
    gWriteBack.engineState = kEngineInitialised;
    // The target is 1048576 bytes, far more than these small pictures hold, so the walk does not
    // end at the library pictures and reaches the icons.
    EXPECT_GT(FreeMemoryOnShortage(1 << 20), 0);
    gWriteBack.engineState = state;
    ASSERT_TRUE(cache_->icons->Find(130, &e));
    EXPECT_EQ(Handle(e.item), 0u) << "the unused icon went";
    EXPECT_EQ(Handle(Element(7).item), seven) << "a picture in use stays";
    ReleaseLibraryPictureHandle(7, seven);
    PictureRef again(130, false);
    EXPECT_NE(again.icon, 0u) << "loaded again";
    // Without an icon nothing is drawn and the size is 0 by 0.
    PictureRef missing(12345, false);
    int16_t w, h;
    missing.GetSize(&w, &h);
    EXPECT_EQ(w + h, 0);
}

TEST_F(IconCache, DrawingCentresTheIconAndFallsBackToTheBlackAndWhiteIcon) {
    ClearDrawingLog();
    SetDrawingRecording(true);
    PictureRef big(550, true);
    ASSERT_NE(big.icon, 0u);
    const Rect box{0, 0, 50, 40}; // left 0, top 0, right 40, bottom 50
    // The icon is 32 by 32 in a box 40 wide and 50 high. Centred it starts at top (50 - 32) / 2 =
    // 9 and left (40 - 32) / 2 = 4, logged as 9 4 41 36.
    big.Draw(&box, false, true);
    big.Draw(&box, false, false);
    // The second argument allows the black-and-white icon as a fallback. With it, 760 is plotted
    // over the whole box; without it, nothing is drawn or logged.
    PictureRef bw(760, true), none(760, false);
    EXPECT_EQ(bw.icon, 0u) << "'ICON' 760 has no colour icon";
    bw.Draw(&box, false, true);
    none.Draw(&box, false, true);
    EXPECT_TRUE(DrawCachedPicture(cache_, &box, 550));
    EXPECT_FALSE(DrawCachedPicture(cache_, &box, 760));
    SetDrawingRecording(false);
    // Only the plot lines at the start of a log entry are kept. Seven drawing calls leave four of
    // them: none's Draw and the cached 760 plot nothing.
    std::vector<std::string> plotted;
    for (const std::string& line : DrawingLog())
        if (line.rfind("PlotCIcon", 0) == 0 || line.rfind("PlotIcon", 0) == 0) plotted.push_back(line);
    // Not centred, the icon keeps its own size at the corner.
    EXPECT_EQ(plotted, (std::vector<std::string>{"PlotCIcon 9 4 41 36", "PlotCIcon 0 0 32 32", "PlotIcon 0 0 50 40",
                                                 "PlotCIcon 0 0 32 32"}));
    ClearDrawingLog();
}

TEST_F(IconCache, ThePalettePictureIsASixteenBySixteenGridOfThePalettesColours) {
    Handle palette = MakeColorPalettePicture(0, 0);
    ASSERT_NE(palette, 0u);
    DrawnPicture drawn = DrawPicture(palette);
    ASSERT_EQ(drawn.width, 160);
    ASSERT_EQ(drawn.height, 160);
    auto at = [&](int32_t x, int32_t y) { return drawn.pixels[size_t(y) * 160 + size_t(x)]; };
    Handle colours = GetEnginePalette();
    for (int32_t i : {0, 1, 17, 100, 215, 255}) {
        RGBColor c;
        TbxGetEntryColor(colours, int16_t(i), &c);
        const uint32_t expected = PixelFromRGB16(c.red, c.green, c.blue);
        // A cell is 10 pixels with 8 of colour, after a gap of 1. Entry 215 lies in column 7 and
        // row 13, so its colour starts at 71, 131 and ends at 78, 138.
        const int32_t left = 1 + (i % 16) * 10, top = 1 + (i / 16) * 10;
        EXPECT_EQ(at(left, top), expected) << i;
        EXPECT_EQ(at(left + 7, top + 7), expected) << i;
        EXPECT_EQ(at(left + 8, top + 8), 0xFFFFFFu) << "the gap " << i;
        EXPECT_EQ(at(left - 1, top), 0xFFFFFFu) << "the gap " << i;
    }
    // Cells of 20 without a gap.
    Handle wide = MakeColorPalettePicture(20, 0);
    Rect frame;
    TbxGetPictureFrame(wide, &frame);
    // 16 columns of 20 pixels.
    EXPECT_EQ(frame.right, 320);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    Surface shown;
    // The surface must have the drawn picture's size before its pixels are replaced, since the
    // writer goes by width and height.
    ResizeSurface(shown, 160, 160);
    shown.pixels = drawn.pixels;
    EXPECT_TRUE(SaveSurfacePng(shown, std::string(QZ_SCREENSHOT_DIR) + "/picture-palette.png"));
    TbxDisposeHandle(palette);
    TbxDisposeHandle(wide);
}

TEST_F(IconCache, AFormShowsLibraryPicturesAndIcons) {
    // Two objects of the library's picture 301, one of the engine's own
    // picture, and icons drawn by number beside them.
    AddPicture(301, PictBuilder(60, 40).Fore(0xCCCC, 0x3333, 0).PaintOval(0, 0, 60, 40).Fore(0, 0, 0)
                        .TextSize(10).Text(12, 24, "Logo").Finish());
    std::vector<Handle> objects;
    // Top, left, bottom, right: the first two places are 60 wide and 40 high, the picture's own
    // size, and the third is 32 by 32.
    const std::pair<int16_t, Rect> places[] = {{301, Rect{10, 10, 50, 70}}, {301, Rect{10, 80, 50, 140}},
                                               {-5, Rect{60, 10, 92, 42}}};
    for (const auto& [number, rect] : places) {
        Handle object = TbxNewHandleClear(int32_t(sizeof(LibraryPictureObjectRecord)));
        auto* record = FormObjectAs<LibraryPictureObjectRecord>(object);
        record->header.type = kLibraryPictureObjectType;
        record->header.rect = rect;
        record->libraryNumber = number;
        record->displayMode = 2;
        objects.push_back(object);
    }
    const Rect whole{0, 0, 200, 300};
    TbxEraseRect(&whole);
    // Links each object to the one after it. The last keeps the 0 of its cleared record, which
    // ends the list.
    for (size_t i = 0; i + 1 < objects.size(); ++i)
        FormObjectOf(objects[i])->next = objects[i + 1];
    DrawFormObjectList(0, 0, objects[0], false);
    int16_t left = 160;
    for (int16_t icon : {130, 131, 134, 135}) {
        const Rect box{12, left, 28, int16_t(left + 16)};
        DrawIconByNumber(&box, icon, false, true);
        left = int16_t(left + 20);
    }
    const Rect big{60, 160, 100, 200};
    DrawIconByNumber(&big, 550, false, true);
    const Rect greyed{60, 210, 100, 250};
    DrawIconByNumber(&greyed, 550, true, true);
    Surface* pixels = TbxPortSurface(&port_);
    ASSERT_NE(pixels, nullptr);
    // Both points are the middle of their object: 10 to 70 across and 10 to 50 down gives 40, 30.
    // Surface pixels have red in the high byte, so the painted colour reads CC3300.
    EXPECT_EQ(pixels->At(40, 30) & 0xFFFFFF, 0xCC3300u) << "the library's picture";
    EXPECT_EQ(pixels->At(26, 76) & 0xFFFFFF, 0x0000FFu) << "the engine's own picture";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(&port_, std::string(QZ_SCREENSHOT_DIR) + "/picture-library-form.png"));
    PictureNumberElement e;
    ASSERT_TRUE(gPictures.libraryPictures->Find(301, &e));
    EXPECT_EQ(int(e.useCount), 0) << "each drawing gave its picture back";
    for (Handle object : objects)
        TbxDisposeHandle(object);
}

} // namespace
