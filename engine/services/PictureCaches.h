// The picture library and the colour-icon cache: pictures and icons shown
// by number, each loaded once for the whole engine and shared through a
// numbered cache with use counts.
//
// Library pictures: a positive number names a 'PICT' of the structure, a
// negative one the engine's own 'PICT' of the opposite id. The structure's
// index 'PIC#' 128 lists the library's entries (a 16-bit count, then 34
// bytes each: a name of up to 31 characters after its length byte, and the
// id of its 'PICT'); 'PIWZ' beside each picture stored here holds the
// editor's frame grid (tag, version 1, edited flag, columns, rows, grid
// flag, 4 reserved bytes). A picture is freed when its last user lets go.
//
// Colour icons ('cicn'): references hold an icon for as long as they live;
// an icon whose last reference goes stays loaded, and only a memory
// shortage (after the library pictures) or the cache's end frees it.
#pragma once

#include "engine/util/memory/HandleArray.h"
#include "framework/foundation/RootObject.h"
#include "platform/toolbox/MacTypes.h"

// --- The numbered cache ---

// One element: the picture number (the sort key), its use count, two bytes
// kept free, and the loaded item (0 when not loaded): 10 bytes.
#pragma pack(push, 2)
struct PictureNumberElement {
    int16_t number;
    uint16_t useCount;
    uint16_t reserved;
    Handle item;
};
#pragma pack(pop)
static_assert(sizeof(PictureNumberElement) == 10);

// A sorted array of elements, ascending by number, grown 5 at a time. An
// element stays once made; unloading only clears its item. Subclasses say
// how an item is loaded and disposed of (answering the bytes freed).
class PictureNumberArray : public HandleArray {
public:
    explicit PictureNumberArray(bool releaseAtZero);

    virtual Handle LoadItem(int16_t number, const uint8_t* name) = 0;
    virtual int32_t DisposeItem(Handle item, int16_t number) = 0;

    // Every loaded item disposed of, then the array emptied.
    void Clear() override;
    int32_t CompareElements(const void* a, const void* b) override;

    // The item of the number, loaded on first use; its count grows. None
    // when it cannot be loaded (a failed first load keeps no element).
    Handle Acquire(int16_t number, const uint8_t* name);
    // One use less, found by number (else by item when one is given); at 0
    // the item is disposed of when the array releases at zero.
    void Release(int16_t number, Handle item);
    // Disposes of unused loaded items in order until the bytes freed reach
    // the target (every one when the target is 0 or less); the bytes freed.
    int32_t Purge(int32_t target);
    // The element of the number (tests and callers that look).
    bool Find(int16_t number, PictureNumberElement* element);

    uint8_t releaseAtZero;

protected:
    PictureNumberElement* ElementAt(int32_t index) {
        return reinterpret_cast<PictureNumberElement*>(GetElements()) + index;
    }
    // Disposes of every loaded item (subclasses' destructors call it).
    void DisposeAll();
};

// Library pictures: released at zero.
class PictureRefArray2 : public PictureNumberArray {
public:
    PictureRefArray2();
    ~PictureRefArray2() override;
    Handle LoadItem(int16_t number, const uint8_t* name) override;
    int32_t DisposeItem(Handle item, int16_t number) override;
};

// --- Library pictures ---

// The picture of the number: a negative number the engine's own 'PICT' of
// the opposite id (else the one of the name); a positive one the
// structure's 'PICT' of that id, else the picture of the first index entry
// whose name matches (the "@" wildcard allowed). None when there is none.
Handle GetLibraryPicture(int16_t number, const uint8_t* name);
// Through the shared cache: the picture, counted; none when missing.
Handle GetLibraryPictureHandle(int16_t number, const uint8_t* name);
void ReleaseLibraryPictureHandle(int16_t number, Handle picture);
// A form object of kind 21 takes its library picture into its picture
// field, and gives it back; other objects are left alone.
void AttachLibraryPicture(Handle object);
void DetachLibraryPicture(Handle object);
// Frees unused library pictures (the memory-shortage callback's first
// step); the bytes freed.
int32_t PurgeLibraryPictures(int32_t target);
// Stores a picture in the library under the id and the name (31 characters
// at most): an existing entry gets the picture and the name (-1), a new id
// a new 'PICT', 'PIWZ' and index entry (the entry's index; the index is
// made when the structure has none). A value's picture ends with its 6-byte
// trailer (withTrailer). An empty picture stores nothing; -1 when nothing
// was added or memory ran out (the last toolbox error says which).
int32_t EditPictureLibrary(Handle picture, int16_t id, const uint8_t* name, bool withTrailer);
// The count of entries a lookup may walk: the stored count, but never more
// than the index's bytes hold.
int32_t PictureIndexEntries(Handle index);

// --- Colour icons ---

// Colour icons: kept at zero.
class PictureRefArray : public PictureNumberArray {
public:
    PictureRefArray();
    ~PictureRefArray() override;
    Handle LoadItem(int16_t number, const uint8_t* name) override;
    int32_t DisposeItem(Handle item, int16_t number) override;
    // Frees every loaded icon, in use or not.
    void ReleaseAll();
};

// The engine's one icon cache, made by the dialog library on first use and
// handed over with SetPictureCache.
class PictureCache : public RootObject {
public:
    PictureCache();
    ~PictureCache() override;
    // Within the cache, wherever the cache lives.
    PictureRefArray iconArray;
    PictureRefArray* icons = &iconArray;
};
void SetPictureCache(PictureCache* cache);
// The cache the references use (null before one was handed over).
PictureCache* PictureReferencesCache();
Handle AcquireCachedPicture(PictureCache* cache, int16_t number);
void ReleaseCachedPicture(PictureCache* cache, int16_t number);
// Draws the colour icon of the number into the rectangle; whether one was.
bool DrawCachedPicture(PictureCache* cache, const Rect* rect, int16_t number);
// Frees every icon not in use, whatever the amount; the bytes freed.
int32_t PurgePictureCacheOnShortage(int32_t amount);

// A use of one cached colour icon for the reference's life. Drawing goes
// into the current port; without an icon, a reference with the fallback
// flag draws the black-and-white 'ICON' of the number.
class PictureRef : public RootObject {
public:
    PictureRef(int16_t number, bool fallback);
    ~PictureRef() override;
    void GetSize(int16_t* width, int16_t* height) const;
    // Centred: an icon-sized rectangle in the middle of the given one
    // (offsets rounded towards zero). Disabled draws it greyed.
    void Draw(const Rect* rect, bool disabled, bool centred);
    // Through a lighter (or darker) copy of its colours.
    void DrawShaded(const Rect* rect, bool centred, bool lighter);
    // Its pure greys in the look's colours.
    void DrawFramed(const Rect* rect, bool centred);
    // Its colour pixels into the rectangle with the transfer mode, without
    // the mask; false (nothing drawn) without an icon.
    bool CopyPixels(const Rect* rect, int16_t mode);
    // Its one-bit mask or image into the rectangle.
    void DrawMaskOrImage(const Rect* rect, bool useMask);

    int16_t number;
    uint8_t fallback;
    Handle icon = 0;

private:
    // The rectangle the icon goes into; false without an icon (the
    // fallback drawn instead when asked).
    bool Place(const Rect* rect, bool centred, Rect* at);
    void DrawFallback(const Rect* rect);
};
void DrawIconByNumber(const Rect* rect, int16_t number, bool disabled, bool centred);
void DrawShadedIconByNumber(const Rect* rect, int16_t number, bool centred, bool lighter);

// A new picture (the caller's) of the engine palette's 256 colours as a
// 16 × 16 grid of cells of cellSize pixels gap apart (0: cells of 8, gap
// 2), on white; colour i in row i / 16, column i mod 16.
Handle MakeColorPalettePicture(int16_t cellSize, int16_t gap);
