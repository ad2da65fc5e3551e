/*
 * Carries a request's fields and its one-byte answer; GetAnswer gives 0 until SetAnswer stores a
 * value, so HasAnswer tells a real 0 apart.
 */
#include "framework/foundation/ProcessMessage.h"

ProcessMessage::ProcessMessage(int32_t kind, int32_t target, intptr_t data, uint8_t furtherValue)
    : kind_(kind), target_(target), data_(data), furtherValue_(furtherValue) {}

void ProcessMessage::GetFields(int32_t* kind, int32_t* target, intptr_t* data) const {
    *kind = kind_;
    *target = target_;
    *data = data_;
}

void ProcessMessage::SetAnswer(uint8_t answer) {
    answer_ = answer;
    answered_ = 1;
}
