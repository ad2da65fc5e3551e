// The root of the framework's classes and the framework's allocation pair.
//
// Every framework object comes from the object heap through AllocateObject and
// goes back through FreeObject: RootObject's class operator new and delete do
// this for every class below it, so `new` and `delete` of any framework object
// use the heap, and a virtual destructor plus that operator delete is the
// "destroy and release" of an object.
//
// The virtual operations are in a fixed slot order: the destructor, then the
// stream, handle and buffer forms of reading and writing, then QueryInfo.
// Classes replace the stream forms (and the destructor); the handle and buffer
// forms are the root's alone and go through a temporary stream.
//
// Results of the read and write operations: 0 success, -2 the class cannot be
// streamed, 100 no temporary stream could be had, 200-218 stream errors.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>

class Stream;

// A block of at least size bytes from the object heap, 16-byte aligned, contents
// undefined; the heap is made on first use when start-up has not made it yet.
// Never null: when the heap has nothing, it asks again a few times
// (the heap asks its low-memory callback each time) and then stops the program
// with a message.
void* AllocateObject(size_t size);
// Returns a block from AllocateObject; null is ignored.
void FreeObject(void* block);

constexpr int32_t kNotStreamable = -2;

class RootObject {
public:
    RootObject() = default;
    virtual ~RootObject() = default;

    virtual int32_t ReadFromStream(Stream* stream, int32_t parameter);
    virtual int32_t WriteToStream(Stream* stream, int32_t parameter);
    // Reads the object from the bytes of a relocatable handle.
    virtual int32_t ReadFromHandle(Handle handle, int32_t parameter);
    // Writes the object into the handle held in *handleRef; a new empty handle
    // is made and stored there when it holds none.
    virtual int32_t WriteToHandle(Handle* handleRef, int32_t parameter);
    // Reads the object from a plain memory block.
    virtual int32_t ReadFromBuffer(const void* address, int32_t length, int32_t parameter);
    // A query with one argument and one out-parameter: stores 0 and answers 1.
    virtual int32_t QueryInfo(int32_t selector, int32_t* result);

    static void* operator new(size_t size) { return AllocateObject(size); }
    static void operator delete(void* block) { FreeObject(block); }
};
