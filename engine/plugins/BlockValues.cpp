/*
 * Moves one typed value between the engine's TypedValue and the callback block, with the field
 * type choosing which block member carries it. ValueToBlock trusts the type it is passed rather
 * than the value's own, and BlockToValue stamps that type on the value it rebuilds. Scalars and
 * short strings are copied, while text, pictures and blobs travel as handles, so ownership matters
 * on the way back.
 */
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/core/Values.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Goes through memcpy because the payload offset need not be aligned for T.
template <typename T> T Payload(const TypedValue& value, int offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&value) + offset, sizeof v);
    return v;
}
template <typename T> void PutPayload(TypedValue* value, int offset, T v) {
    std::memcpy(reinterpret_cast<uint8_t*>(value) + offset, &v, sizeof v);
}

} // namespace

void ValueToBlock(const TypedValue& value, uint8_t type, EngineCallbackBlock* block) {
    switch (type) {
    case kFieldAlpha: {
        uint8_t n = std::min<uint8_t>(value.payload[0], 80);
        block->alphaValue[0] = n;
        std::memcpy(block->alphaValue + 1, value.payload + 1, n);
        break;
    }
    case kFieldReal: block->realValue = Payload<double>(value, kValuePayload); break;
    case kFieldText:
    case kFieldPicture:
    case kFieldBlob:
        // The block receives the value's own handle, not a duplicate, so both name the same
        // storage.
        block->textLength = Payload<int16_t>(value, kValuePayload);
        block->textHandle = Payload<Handle>(value, kValueTextHandle);
        break;
    case kFieldDate: std::memcpy(block->dateValue, value.payload, 6); break;
    case kFieldBoolean:
    case kFieldInteger: block->shortValue = Payload<int16_t>(value, kValuePayload); break;
    case kFieldLong:
    case kFieldTime: block->longValue.Set(Payload<int32_t>(value, kValuePayload)); break;
    case kFieldEightByte: block->SetValue64(Payload<int64_t>(value, kValuePayload)); break;
    default: break;
    }
}

bool BlockToValue(EngineCallbackBlock* block, uint8_t type, TypedValue* value) {
    // Clearing first means an unlisted type still yields true, with a zero payload.
    std::memset(value, 0, sizeof *value);
    value->type = type;
    switch (type) {
    case kFieldAlpha: {
        uint8_t n = std::min<uint8_t>(block->alphaValue[0], 80);
        value->payload[0] = n;
        std::memcpy(value->payload + 1, block->alphaValue + 1, n);
        break;
    }
    case kFieldReal: PutPayload(value, kValuePayload, block->realValue); break;
    case kFieldText: {
        Handle given = block->textHandle;
        Handle copy = 0;
        // The shorter of the stated length and the handle's real size wins: 100 stated over a
        // 40-byte handle copies 40. A null or invalid handle, or a length below 1, gives empty
        // text and leaves the block's handle alone.
        int32_t length = given && block->textLength > 0 && TbxIsValidHandle(given)
                             ? std::min<int32_t>(block->textLength, TbxGetHandleSize(given))
                             : 0;
        if (length > 0) {
            copy = TbxNewHandle(length);
            // On failure the caller's handle is still intact in the block.
            if (!copy) {
                block->result = -108;
                return false;
            }
            std::memcpy(TbxDeref(copy), TbxDeref(given), size_t(length));
            TbxDisposeHandle(given);
            // The original is gone once copied, so the block must not keep naming it.
            block->textHandle = 0;
        }
        PutPayload<int16_t>(value, kValuePayload, int16_t(length));
        PutPayload<Handle>(value, kValueTextHandle, copy);
        break;
    }
    case kFieldPicture:
    case kFieldBlob: {
        Handle given = block->textHandle && TbxIsValidHandle(block->textHandle) ? block->textHandle : 0;
        int32_t size = given ? TbxGetHandleSize(given) : 0;
        // Sizes beyond 16 bits are stored as -1: 32767 stays, 40000 becomes -1. Unlike text, the
        // handle itself goes into the value and also stays in the block.
        PutPayload<int16_t>(value, kValuePayload, int16_t(size >= 32768 ? -1 : size));
        PutPayload<Handle>(value, kValueTextHandle, given);
        break;
    }
    case kFieldDate: std::memcpy(value->payload, block->dateValue, 6); break;
    case kFieldBoolean:
    case kFieldInteger: PutPayload(value, kValuePayload, block->shortValue); break;
    case kFieldLong:
    case kFieldTime: PutPayload(value, kValuePayload, block->longValue.Get()); break;
    case kFieldEightByte: PutPayload(value, kValuePayload, block->GetValue64()); break;
    default: break;
    }
    return true;
}
