/*
 * Converts arrays between 10-byte extended reals and 8-byte doubles, singly or row by row for
 * two-dimensional arrays. Single arrays are converted either into a new handle that replaces the
 * caller's variable or into an existing destination handle. The two-dimensional functions apply
 * these conversions to the element handle in each row, and take care over which handles they own
 * when memory runs out.
 */
#include "engine/util/memory/ExtendedReals.h"

#include "framework/foundation/RealNumbers.h"
#include "platform/toolbox/Memory.h"

#include <cfenv>
#include <cstring>

// The engine's extended reals are the framework's, read in the rounding
// direction the floating-point environment is set to.
void DoubleToMacExtended(double value, uint8_t* destination) { DoubleToExtended(value, destination); }

void MacExtendedToDouble(const uint8_t* extended, double* destination) {
    ExtendedToDoubleRounded(extended, destination, std::fegetround());
}

OSErr ReplaceExtendedArrayByReal(Handle* variable) {
    // Whole elements only: 25 bytes hold 2 extended reals, giving a 16-byte result.
    int32_t count = TbxGetHandleSize(*variable) / 10;
    Handle reals = TbxNewHandle(count * 8);
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    for (int32_t i = 0; i < count; ++i) {
        double value;
        // The handle is dereferenced anew for each element, and memcpy stores the result without
        // needing an aligned address.
        MacExtendedToDouble(TbxDeref(*variable) + 10 * i, &value);
        std::memcpy(TbxDeref(reals) + 8 * i, &value, 8);
    }
    *variable = reals;
    return noErr;
}

OSErr ConvertExtendedArrayToReal(Handle source, Handle destination) {
    int32_t count = TbxGetHandleSize(source) / 10;
    // Resizing comes before locking, since a locked block may be unable to grow. An error here
    // returns with no lock state to undo.
    if (TbxGetHandleSize(destination) != count * 8) {
        TbxSetHandleSize(destination, count * 8);
        OSErr err = TbxMemError();
        if (err != noErr) return err;
    }
    uint8_t sourceState = TbxHGetState(source);
    uint8_t destinationState = TbxHGetState(destination);
    TbxLockHandle(source);
    TbxLockHandle(destination);
    for (int32_t i = 0; i < count; ++i) {
        double value;
        MacExtendedToDouble(TbxDeref(source) + 10 * i, &value);
        std::memcpy(TbxDeref(destination) + 8 * i, &value, 8);
    }
    // Restoring the saved states, rather than unlocking, keeps a handle locked if it arrived that
    // way.
    TbxHSetState(source, sourceState);
    TbxHSetState(destination, destinationState);
    return noErr;
}

OSErr ConvertRealArrayToExtended(Handle* variable) {
    // This lets a row without an element block pass through ConvertArrayKind14 with its null
    // handle intact.
    if (!*variable) return noErr;
    int32_t count = TbxGetHandleSize(*variable) / 8;
    Handle extended = TbxNewHandle(count * 10);
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    for (int32_t i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, TbxDeref(*variable) + 8 * i, 8);
        DoubleToMacExtended(value, TbxDeref(extended) + 10 * i);
    }
    *variable = extended;
    return noErr;
}

namespace {

constexpr int32_t kRowSize = 12;
constexpr uint8_t kTwoDimensionalRealArray = 14;

Handle RowHandle(Handle block, int32_t row) {
    Handle h;
    // Row 1 has its handle at byte 12 + 6 = 18, not a multiple of 4, so it is copied with memcpy
    // rather than read through a pointer.
    std::memcpy(&h, TbxDeref(block) + row * kRowSize + 6, 4);
    return h;
}

void SetRowHandle(Handle block, int32_t row, Handle h) {
    std::memcpy(TbxDeref(block) + row * kRowSize + 6, &h, 4);
}

} // namespace

OSErr ConvertArrayKind14(Handle* variable) {
    Handle old = *variable;
    int32_t size = TbxGetHandleSize(old);
    if (size < 1 || TbxDeref(old)[0] != kTwoDimensionalRealArray) return noErr;
    Handle block = TbxNewHandleClear(size);
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    int32_t rows = size / kRowSize;
    for (int32_t row = 0; row < rows; ++row) {
        // The copied row still names the old block's elements until SetRowHandle replaces them
        // below.
        std::memcpy(TbxDeref(block) + row * kRowSize, TbxDeref(old) + row * kRowSize, kRowSize);
        Handle elements = RowHandle(block, row);
        err = ConvertRealArrayToExtended(&elements);
        if (err != noErr) {
            SetRowHandle(block, row, 0);
            // Only rows before the failed one hold handles created here, so just those are
            // disposed; the old block's elements stay intact.
            for (int32_t done = 0; done < row; ++done)
                if (Handle h = RowHandle(block, done)) TbxDisposeHandle(h);
            TbxDisposeHandle(block);
            return err;
        }
        SetRowHandle(block, row, elements);
    }
    *variable = block;
    return noErr;
}

OSErr CopyArrayHandle(Handle source, Handle destination) {
    int32_t sourceRows = TbxGetHandleSize(source) / kRowSize;
    int32_t destinationRows = TbxGetHandleSize(destination) / kRowSize;
    // Surplus rows give up their elements before the block shrinks, as their handles would be lost
    // with it. For 2 source and 5 destination rows, these are rows 2 to 4.
    for (int32_t row = sourceRows; row < destinationRows; ++row)
        if (Handle h = RowHandle(destination, row)) TbxDisposeHandle(h);
    TbxSetHandleSize(destination, TbxGetHandleSize(source));
    OSErr err = TbxMemError();
    // Nulling the new rows up front means that stopping early leaves no stray handle values in
    // them.
    if (err == noErr) // rows new to the destination own nothing until filled
        for (int32_t row = destinationRows; row < sourceRows; ++row) SetRowHandle(destination, row, 0);
    for (int32_t row = 0; row < sourceRows && err == noErr; ++row) {
        if (row >= destinationRows) {
            Handle fresh = TbxNewHandle(0);
            err = TbxMemError();
            if (err != noErr) {
                SetRowHandle(destination, row, 0);
                break;
            }
            // Both pointers are taken after TbxNewHandle, because an allocation can move unlocked
            // blocks.
            uint8_t* d = TbxDeref(destination) + row * kRowSize;
            const uint8_t* s = TbxDeref(source) + row * kRowSize;
            std::memcpy(d, s, 4);
            std::memcpy(d + 10, s + 10, 2);
            SetRowHandle(destination, row, fresh);
        }
        Handle elements = RowHandle(destination, row);
        err = ConvertExtendedArrayToReal(RowHandle(source, row), elements);
        if (err == noErr) {
            // 24 bytes of reals give a last index of 2; an empty block gives -1.
            int32_t last = TbxGetHandleSize(elements) / 8 - 1;
            std::memcpy(TbxDeref(destination) + row * kRowSize + 2, &last, 4);
        }
    }
    // Runs on success and failure alike, since the source is consumed either way. Row handles go
    // first, while the block that lists them still exists.
    for (int32_t row = 0; row < sourceRows; ++row)
        if (Handle h = RowHandle(source, row)) TbxDisposeHandle(h);
    TbxDisposeHandle(source);
    return err;
}
