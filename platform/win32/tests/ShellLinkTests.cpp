/*
 * Checks that saving a shell link produces a symbolic link, and that loading and resolving one
 * leads back to its target. MakeLink does the saving; the test then inspects the result with
 * readlink and through a second shell-link object. That object has to load a link before Resolve
 * and GetPath have anything to work on.
 */
#include "platform/win32/ShellLink.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

using namespace win32;

namespace {

// Turns each byte into one UTF-16 unit, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Makes a link through the shell-link object as callers do; answers Save's result.
HRESULT MakeLink(const std::string& link, const std::string& target) {
    IShellLinkA* shellLink = nullptr;
    if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                         reinterpret_cast<void**>(&shellLink)) != S_OK)
        return E_FAIL;
    IPersistFile* file = nullptr;
    // Both interface pointers hold a reference of their own, so each is released separately.
    HRESULT r = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (r == S_OK) {
        shellLink->SetPath(target.c_str());
        shellLink->SetDescription("");
        WCHAR path[MAX_PATH];
        // The length -1 converts the terminator too, which Save needs to find the end of the path.
        MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, path, MAX_PATH);
        r = file->Save(path, 1);
        file->Release();
    }
    shellLink->Release();
    return r;
}

TEST(ShellLink, LinksAreSymbolicLinksThatResolveWhileTheTargetExists) {
    TempFolder dir;
    dir.Write("target.txt", "t");
    ASSERT_EQ(MakeLink(dir / "a.lnk", dir / "target.txt"), S_OK);
    ASSERT_EQ(MakeLink(dir / "folder.lnk", dir.path()), S_OK);
    char buffer[4096];
    ssize_t n = readlink((dir / "a.lnk").c_str(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    // readlink writes no terminator, so the string is built from the returned length.
    EXPECT_EQ(std::string(buffer, size_t(n)), dir / "target.txt");

    IShellLinkA* shellLink = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                               reinterpret_cast<void**>(&shellLink)),
              S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    // Saved as "a.lnk" and loaded as "A.LNK": the lookup ignores case.
    EXPECT_EQ(file->Load(Wide(dir / "A.LNK").c_str(), STGM_READ), S_OK);
    EXPECT_EQ(shellLink->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH), S_OK);
    EXPECT_EQ(shellLink->GetPath(buffer, MAX_PATH, nullptr, SLGP_UNCPRIORITY), S_OK);
    EXPECT_EQ(std::string(buffer), dir / "target.txt");
    // Leaves the link dangling, so resolving the link already loaded has to fail.
    unlink((dir / "target.txt").c_str());
    EXPECT_EQ(shellLink->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH), E_FAIL);
    EXPECT_EQ(file->Load(Wide(dir / "none.lnk").c_str(), STGM_READ), E_FAIL);
    file->Release();
    shellLink->Release();

    void* other = nullptr;
    EXPECT_EQ(
        CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &other),
        REGDB_E_CLASSNOTREG);
    IMalloc* allocator = nullptr;
    ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
    allocator->Free(allocator->Alloc(10));
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
