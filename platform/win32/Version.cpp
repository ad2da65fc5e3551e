/*
 * Answers version queries from two process-wide numbers, major and minor, which tests can change,
 * with a fixed build, the NT platform and no service pack. A caller builds a condition mask with
 * VerSetConditionMask, one call per field, and passes it to VerifyVersionInfoA. Both find a
 * field's three bits through FieldIndex, so the packing and the unpacking must change together.
 */
#include "platform/win32/Version.h"

#include <cstring>
#include <initializer_list>

namespace win32 {

namespace {

constexpr DWORD kBuild = 2195;
DWORD gMajor = 5, gMinor = 0; // the version answered: 5.0 unless a test sets another

// Each field's comparison sits in three bits of the mask, the field's bit
// number times 3 from the bottom.
int FieldIndex(DWORD typeBit) {
    for (int i = 0; i < 8; ++i)
        if (typeBit == (1u << i)) return i;
    // Reached for zero, for several bits at once and for a bit above the eighth;
    // VerSetConditionMask then leaves its mask as it was.
    return -1;
}

bool Compare(uint64_t actual, uint64_t wanted, int condition) {
    switch (condition) {
    case VER_EQUAL:
        return actual == wanted;
    case VER_GREATER:
        return actual > wanted;
    case VER_GREATER_EQUAL:
        return actual >= wanted;
    case VER_LESS:
        return actual < wanted;
    case VER_LESS_EQUAL:
        return actual <= wanted;
    // Conditions 0, 6 and 7 land here, so a build or platform check without a condition in the
    // mask fails.
    default:
        return false;
    }
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The size field tells how much memory the caller has, so the fields past szCSDVersion are
    // written only for the larger record.
    bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
    info->dwMajorVersion = gMajor;
    info->dwMinorVersion = gMinor;
    info->dwBuildNumber = kBuild;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    if (extended) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = ex->wServicePackMinor = ex->wSuiteMask = 0;
        ex->wProductType = 1; // workstation
        ex->wReserved = 0;
    }
    return 1;
}

void SetReportedVersion(DWORD major, DWORD minor) {
    gMajor = major;
    gMinor = minor;
}

ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeBit, BYTE condition) {
    int i = FieldIndex(typeBit);
    if (i < 0) return mask;
    // Clearing the old bits lets a second call for the same field replace its condition instead of
    // mixing the two. VER_MAJORVERSION has index 1, so condition 3 is stored as 3 << 3 = 0x18.
    mask &= ~(ULONGLONG(7) << (i * 3));
    return mask | (ULONGLONG(condition & 7) << (i * 3));
}

BOOL VerifyVersionInfoA(OSVERSIONINFOEXA* info, DWORD typeMask, ULONGLONG conditionMask) {
    if (!info || typeMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto condition = [&](DWORD bit) { return int(conditionMask >> (FieldIndex(bit) * 3)) & 7; };
    // Major, minor and service pack compare as one version number when asked together.
    uint64_t actual = 0, wanted = 0;
    // The loop runs from the most significant field down, and the first asked field with a
    // condition decides the operator for the whole number.
    int versionCondition = 0;
    for (DWORD bit :
         {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR}) {
        uint64_t a = bit == VER_MAJORVERSION ? gMajor : bit == VER_MINORVERSION ? gMinor : 0;
        uint64_t w = bit == VER_MAJORVERSION       ? info->dwMajorVersion
                     : bit == VER_MINORVERSION     ? info->dwMinorVersion
                     : bit == VER_SERVICEPACKMAJOR ? info->wServicePackMajor
                                                   : info->wServicePackMinor;
        actual = actual * 65536 + a;
        // A field not asked for takes the actual value on both sides and so cannot affect the
        // result. With 5.0 reported, asking for at least 4.10 passes, because the major number
        // outweighs the minor.
        wanted = wanted * 65536 + (typeMask & bit ? w : a);
        if ((typeMask & bit) && !versionCondition) versionCondition = condition(bit);
    }
    bool ok = !versionCondition || Compare(actual, wanted, versionCondition);
    if (typeMask & VER_BUILDNUMBER)
        ok = ok && Compare(kBuild, info->dwBuildNumber, condition(VER_BUILDNUMBER));
    if (typeMask & VER_PLATFORMID)
        ok = ok && Compare(VER_PLATFORM_WIN32_NT, info->dwPlatformId, condition(VER_PLATFORMID));
    if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
    return ok ? 1 : 0;
}

} // namespace win32
