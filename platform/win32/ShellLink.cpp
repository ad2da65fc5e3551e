/*
 * Implements shell links as symbolic links, behind the COM interfaces a caller expects.
 * CoCreateInstance makes a ShellLinkObject; SetPath followed by Save writes a link, and Load
 * followed by GetPath or Resolve reads one, with target_ carrying the path between them.
 * SHGetMalloc hands out one shared allocator over malloc and free.
 */
#include "platform/win32/ShellLink.h"

#include "platform/win32/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace win32 {

const CLSID CLSID_ShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID& a, const GUID& b) {
    // Comparing bytes works because the GUID's fields fill it without padding.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

// Only prefixes the current directory; dots and links in the path stay as they are. If the
// directory cannot be read, the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

class ShellLinkObject final : public IShellLinkA, public IPersistFile {
public:
    HRESULT QueryInterface(const IID& id, void** object) override {
        if (!object) return E_POINTER;
        // The two interfaces sit at different addresses in the object, so each needs its cast
        // before it is stored. IUnknown is answered through IShellLinkA each time, which gives the
        // object a single identity.
        if (id == IID_IUnknown || id == IID_IShellLinkA)
            *object = static_cast<IShellLinkA*>(this);
        else if (id == IID_IPersistFile)
            *object = static_cast<IPersistFile*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ++references_;
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetPath(LPSTR path, int size, WIN32_FIND_DATAA* data, DWORD) override {
        if (!path || size <= 0) return E_INVALIDARG;
        // Leaves room for the closing zero: a size of 4 turns "/tmp/a" into "/tm".
        std::string text = AnsiFromUtf8(target_).substr(0, size_t(size - 1));
        std::memcpy(path, text.c_str(), text.size() + 1);
        if (data) std::memset(data, 0, sizeof *data);
        // With no target the caller gets an empty string and S_FALSE, which still counts as
        // success.
        return target_.empty() ? S_FALSE : S_OK;
    }
    HRESULT SetPath(LPCSTR path) override {
        if (!path) return E_INVALIDARG;
        target_ = AbsolutePath(PathFromAnsi(path));
        return S_OK;
    }
    HRESULT SetDescription(LPCSTR) override { return S_OK; }
    HRESULT Resolve(HWND, DWORD) override {
        struct stat st;
        return !target_.empty() && stat(target_.c_str(), &st) == 0 ? S_OK : E_FAIL;
    }

    HRESULT Load(LPCWSTR path, DWORD) override {
        std::string link = ResolveWidePath(path);
        char buffer[PATH_MAX];
        // readlink adds no closing zero, so one byte is held back for it. It also fails for an
        // ordinary file, which is then no link.
        ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) return E_FAIL;
        buffer[n] = 0;
        std::string target = buffer;
        // A relative target counts from the link's own directory: "b/c" in "/home/u/a" gives
        // "/home/u/b/c".
        if (target.empty() || target[0] != '/') {
            size_t slash = link.rfind('/');
            target =
                (slash == std::string::npos ? std::string() : link.substr(0, slash + 1)) + target;
        }
        target_ = AbsolutePath(target);
        return S_OK;
    }
    HRESULT Save(LPCWSTR path, BOOL) override {
        if (target_.empty() || !path) return E_FAIL;
        std::string link = ResolveWidePath(path);
        std::string temp = link + ".linktmp";
        // symlink refuses an existing name, so a leftover temporary is removed first. The rename
        // then replaces an old link in one step, and a failure leaves the old one in place.
        unlink(temp.c_str());
        if (symlink(target_.c_str(), temp.c_str()) != 0) return E_FAIL;
        if (rename(temp.c_str(), link.c_str()) != 0) {
            unlink(temp.c_str());
            return E_FAIL;
        }
        return S_OK;
    }

private:
    // Private, so that only Release can destroy the object.
    ~ShellLinkObject() = default;
    // Starts at 0; the successful QueryInterface in CoCreateInstance makes it 1.
    ULONG references_ = 0;
    std::string target_; // UTF-8 absolute path
};

class ShellAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(const IID& id, void** object) override {
        if (!object) return E_POINTER;
        *object = id == IID_IUnknown ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The allocator is a static object, so its count is fixed and Release frees nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // malloc may answer null for 0 bytes, which would look like a failure, so at least 1 is asked
    // for.
    void* Alloc(SIZE_T bytes) override { return std::malloc(bytes ? bytes : 1); }
    void Free(void* block) override { std::free(block); }
};

} // namespace

HRESULT CoInitialize(void*) {
    return S_OK;
}

void CoUninitialize() {}

HRESULT CoCreateInstance(const CLSID& classId, IUnknown* outer, DWORD, const IID& id,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(classId == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
    if (outer) return E_INVALIDARG;
    auto* link = new ShellLinkObject;
    HRESULT r = link->QueryInterface(id, object);
    // A refused interface leaves the count at 0; going up to 1 and back down makes Release delete
    // the object.
    if (r != S_OK)
        static_cast<IShellLinkA*>(link)->AddRef(), static_cast<IShellLinkA*>(link)->Release();
    return r;
}

HRESULT SHGetMalloc(IMalloc** allocator) {
    static ShellAllocator shared;
    if (!allocator) return E_POINTER;
    *allocator = &shared;
    return S_OK;
}

} // namespace win32
