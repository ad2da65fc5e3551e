// The few COM objects the framework asks for: the shell's link object (with
// its persist-file interface) and the shell's allocator, plus CoInitialize.
//
// A shell link here is a symbolic link at the link's path pointing at the
// target's absolute path. Saving writes it (replacing a link already there),
// loading reads it, resolving succeeds when the target exists. The link's
// description is accepted and not kept. Objects are counted: Release of the
// last reference destroys one. Interfaces are reached by QueryInterface with
// the interface ids below, as callers expect.
#pragma once

#include "platform/win32/FileFind.h"
#include "platform/win32/Paths.h" // MultiByteToWideChar, for the persist-file paths

namespace win32 {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
bool operator==(const GUID& a, const GUID& b);

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
constexpr DWORD CLSCTX_INPROC_SERVER = 1;
constexpr DWORD STGM_READ = 0;
constexpr DWORD SLR_NO_UI = 1;
constexpr DWORD SLR_ANY_MATCH = 2;
constexpr DWORD SLGP_UNCPRIORITY = 2;

extern const CLSID CLSID_ShellLink;
extern const IID IID_IUnknown;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersistFile;

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& id, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IShellLinkA : IUnknown {
    // The target path (code page 1252) into path (at most size characters
    // with the zero); S_FALSE with an empty path when no target is set.
    virtual HRESULT GetPath(LPSTR path, int size, WIN32_FIND_DATAA* data, DWORD flags) = 0;
    // The target, made absolute from the current directory.
    virtual HRESULT SetPath(LPCSTR path) = 0;
    virtual HRESULT SetDescription(LPCSTR text) = 0;
    // S_OK when the loaded target exists, E_FAIL otherwise; never asks anything.
    virtual HRESULT Resolve(HWND window, DWORD flags) = 0;

protected:
    ~IShellLinkA() = default;
};

struct IPersistFile : IUnknown {
    // Reads the link at path (a symbolic link; E_FAIL for anything else).
    virtual HRESULT Load(LPCWSTR path, DWORD mode) = 0;
    // Writes the link at path (E_FAIL without a target or when the folder
    // refuses).
    virtual HRESULT Save(LPCWSTR path, BOOL remember) = 0;

protected:
    ~IPersistFile() = default;
};

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T bytes) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IMalloc() = default;
};

// Nothing to start or end: S_OK.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Makes a shell link object (the only class here) and answers the asked
// interface of it; REGDB_E_CLASSNOTREG for any other class.
HRESULT CoCreateInstance(const CLSID& classId, IUnknown* outer, DWORD context, const IID& id,
                         void** object);
// The shell's allocator (malloc and free); counted references are not needed.
HRESULT SHGetMalloc(IMalloc** allocator);

} // namespace win32
