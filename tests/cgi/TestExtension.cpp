// A server extension for the tests, built against the published interface.
// Its query string chooses what it does: "vars" reports what the server
// answers for a missing variable and a buffer too small, "pending" finishes
// its reply through an asynchronous write and the done request, "post"
// echoes the posted body, "transmit" sends a file of its own between a head
// and a tail (after a first try without the asynchronous flag, which the
// server refuses), anything else writes a plain page. Each page
// names how often GetExtensionVersion ran since the library was loaded.
// Built with QZ_REFUSE_VERSION, GetExtensionVersion answers false.
#include <cstdio>
#include <cstring>

#include "framework/foundation/IsapiInterface.h"

static int gVersionCalls = 0;

extern "C" int GetExtensionVersion(QzExtensionVersion* version) {
    ++gVersionCalls;
    version->dwExtensionVersion = QZ_HSE_VERSION;
    strcpy(version->lpszExtensionDesc, "test extension");
#ifdef QZ_REFUSE_VERSION
    return 0;
#else
    return 1;
#endif
}

static void Write(QzExtensionControlBlock* block, const char* text) {
    uint32_t size = (uint32_t)strlen(text);
    block->WriteClient(block->ConnID, text, &size, 0);
}

static void Completed(QzExtensionControlBlock* block, void* context, uint32_t bytes, uint32_t error) {
    (void)context;
    char line[64];
    snprintf(line, sizeof line, " (%u bytes, error %u)", bytes, error);
    Write(block, line);
    block->ServerSupportFunction(block->ConnID, QZ_HSE_REQ_DONE_WITH_SESSION, nullptr, nullptr, nullptr);
}

extern "C" uint32_t HttpExtensionProc(QzExtensionControlBlock* block) {
    char page[512];
    Write(block, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    if (strcmp(block->lpszQueryString, "vars") == 0) {
        char buffer[64];
        uint32_t size = sizeof buffer;
        int found = block->GetServerVariable(block->ConnID, "NO_SUCH_VARIABLE", buffer, &size);
        uint32_t missing = block->GetLastError();
        uint32_t small = 2;
        int fits = block->GetServerVariable(block->ConnID, "QUERY_STRING", buffer, &small);
        uint32_t tooSmall = block->GetLastError();
        uint32_t auth = sizeof buffer;
        int hasAuth = block->GetServerVariable(block->ConnID, "HTTP_AUTHORIZATION", buffer, &auth);
        snprintf(page, sizeof page, "missing=%d/%u small=%d/%u need=%u authorization=%d", found, missing, fits,
                 tooSmall, small, hasAuth);
        Write(block, page);
    } else if (strcmp(block->lpszQueryString, "pending") == 0) {
        static const char text[] = "pending body";
        uint32_t size = sizeof text - 1;
        block->ServerSupportFunction(block->ConnID, QZ_HSE_REQ_IO_COMPLETION, reinterpret_cast<void*>(Completed), nullptr, nullptr);
        block->WriteClient(block->ConnID, text, &size, QZ_HSE_IO_ASYNC);
        return QZ_HSE_STATUS_PENDING;
    } else if (strcmp(block->lpszQueryString, "transmit") == 0) {
        static FILE* file = nullptr;
        if (file) fclose(file);
        file = tmpfile();
        fputs("0123456789", file);
        fflush(file);
        QzTransmitFileInfo info;
        memset(&info, 0, sizeof info);
        info.pfnHseIO = Completed;
        info.hFile = fileno(file);
        info.Offset = 2;
        info.pHead = "<head>";
        info.HeadLength = 6;
        info.pTail = "<tail>";
        info.TailLength = 6;
        int sent = block->ServerSupportFunction(block->ConnID, QZ_HSE_REQ_TRANSMIT_FILE, &info, nullptr, nullptr);
        snprintf(page, sizeof page, "without async %d/%u: ", sent, block->GetLastError());
        Write(block, page);
        info.dwFlags = QZ_HSE_IO_ASYNC;
        block->ServerSupportFunction(block->ConnID, QZ_HSE_REQ_TRANSMIT_FILE, &info, nullptr, nullptr);
        return QZ_HSE_STATUS_PENDING;
    } else if (strcmp(block->lpszQueryString, "post") == 0) {
        char body[256];
        uint32_t size = sizeof body - 1;
        if (block->ReadClient(block->ConnID, body, &size)) {
            body[size] = 0;
            snprintf(page, sizeof page, "posted=%s total=%u", body, block->cbTotalBytes);
            Write(block, page);
        }
    } else {
        snprintf(page, sizeof page, "version calls %d, method %s", gVersionCalls, block->lpszMethod);
        Write(block, page);
    }
    return QZ_HSE_STATUS_SUCCESS;
}

extern "C" int TerminateExtension(uint32_t flags) {
    (void)flags;
    return 1;
}
