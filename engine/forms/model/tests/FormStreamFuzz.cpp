// Fuzz targets for the reader of stored forms in the older stream format: the
// input is the 'FOQZ' data, in host order, or in the other byte order and
// converted as the resource manager converts it. Beyond never reading outside
// the data:
// - a refused stream leaves no form, an error and no handle behind;
// - an accepted one has chains that end, records of the sizes their types
//   and texts need, reads the same a second time, and gives back every
//   handle it took when disposed.
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// What the reader made, record by record: type, rectangle and the size of
// the record and its text.
std::vector<int32_t> Describe(Handle form, bool* sound) {
    std::vector<int32_t> out;
    const FormRecord* f = FormObjectAs<FormRecord>(form);
    const int32_t limit = TbxLiveHandleCount();
    for (int32_t page = 0; page <= f->lastPage; ++page) {
        const FormPageEntry entry = FormObjectAs<FormRecord>(form)->pages[page];
        int32_t steps = 0;
        for (Handle h = entry.first; h; h = FormObjectOf(h)->next) {
            if (++steps > limit) {
                *sound = false;
                return out;
            }
            const FormObjectRecord* r = FormObjectOf(h);
            int32_t size = TbxGetHandleSize(h);
            out.insert(out.end(), {page, r->type, r->rect.top, r->rect.left, r->rect.bottom, r->rect.right, size});
            switch (r->type) {
            case kFieldObjectType: *sound &= size == FieldRecordSize(FormObjectAs<FieldObjectRecord>(h)->format[0]); break;
            case kActiveObjectType: *sound &= size == ActiveRecordSize(FormObjectAs<ActiveObjectRecord>(h)->title[0]); break;
            case kTextObjectType:
            case kFramedTextObjectType: {
                const TextObjectRecord* t = FormObjectAs<TextObjectRecord>(h);
                *sound &= size == int32_t(sizeof(TextObjectRecord)) && TbxGetHandleSize(t->text) == t->textLength;
                break;
            }
            case kGroupObjectType: *sound &= size == int32_t(sizeof(GroupObjectRecord)); break;
            case kPictureObjectType: *sound &= size == int32_t(sizeof(PictureObjectRecord)); break;
            case kSubformObjectType: *sound &= size == int32_t(sizeof(SubformObjectRecord)); break;
            case kGridObjectType: *sound &= size == int32_t(sizeof(GridObjectRecord)); break;
            default: *sound &= size == int32_t(sizeof(ShapeObjectRecord)) && r->type >= 2 && r->type <= 6; break;
            }
            if (h == entry.last) {
                *sound &= r->next == 0;
                break;
            }
        }
    }
    return out;
}

int ReadInput(const uint8_t* data, size_t size, bool otherOrder) {
    if (size > 65536) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    if (otherOrder) SwapFormListResource(1, int32_t(size), TbxDeref(input.handle));
    std::vector<uint8_t> before(TbxDeref(input.handle), TbxDeref(input.handle) + size);
    const int32_t handles = TbxLiveHandleCount();
    OSErr error = 0;
    Handle form = ReadFormStream(input.handle, &error);
    FuzzCheck(size == 0 || std::memcmp(TbxDeref(input.handle), before.data(), size) == 0, "reading changes nothing");
    if (!form) {
        FuzzCheck(error != 0, "a refused stream sets an error");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused stream owns nothing");
        DisposeFuzzInput(&input);
        return 0;
    }
    const int32_t taken = TbxLiveHandleCount() - handles;
    bool sound = true;
    std::vector<int32_t> first = Describe(form, &sound);
    FuzzCheck(sound, "chains end and records have the sizes of their types");
    OSErr again = 0;
    Handle second = ReadFormStream(input.handle, &again);
    FuzzCheck(second && again == error, "a second read succeeds alike");
    std::vector<int32_t> other = Describe(second, &sound);
    FuzzCheck(other == first, "a second read gives the same records");
    FuzzCheck(DisposeFormObject(second) == taken, "disposing gives back every handle taken");
    DisposeFormObject(form);
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left behind");
    DisposeFuzzInput(&input);
    return 1;
}

} // namespace

int FormStreamFuzzInput(const uint8_t* data, size_t size) { return ReadInput(data, size, false); }
int FormStreamOtherOrderFuzzInput(const uint8_t* data, size_t size) { return ReadInput(data, size, true); }

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the byte order.
    ReadInput(data + 1, size - 1, data[0] & 1);
    return 0;
}
#endif
