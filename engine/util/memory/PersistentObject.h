// Objects that can archive themselves through a ByteStream. The defaults
// read and write nothing and succeed.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class ByteStream;

class PersistentObject : public RootObject {
public:
    ~PersistentObject() override = default;
    // context is handed down unchanged to the objects this one reads in turn.
    // Both answer 0 on success.
    virtual int32_t ReadData(ByteStream& stream, int32_t context);
    virtual int32_t WriteData(ByteStream& stream);
};
