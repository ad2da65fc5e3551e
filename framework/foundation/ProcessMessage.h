// ProcessMessage: one request from code in one framework process to another
// process, with a one-byte answer. The sender hands it over, yields until it
// is answered, reads the answer and deletes it; the receiver reads the
// fields and answers.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class ProcessMessage : public RootObject {
public:
    ProcessMessage(int32_t kind, int32_t target, intptr_t data, uint8_t furtherValue);

    int32_t GetKind() const { return kind_; }
    int32_t GetTarget() const { return target_; }
    intptr_t GetData() const { return data_; }
    uint8_t GetFurtherValue() const { return furtherValue_; }
    void GetFields(int32_t* kind, int32_t* target, intptr_t* data) const;
    bool HasAnswer() const { return answered_ != 0; }
    void SetAnswer(uint8_t answer);
    uint8_t GetAnswer() const { return answer_; }

private:
    int32_t reserved_ = 0;
    int32_t kind_;
    int32_t target_;
    // A value or an address: pointer-sized.
    intptr_t data_;
    uint8_t furtherValue_;
    uint8_t answer_ = 0;
    uint8_t answered_ = 0;
};
