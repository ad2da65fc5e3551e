/* The server extension interface, published for extension libraries: an
   extension is a shared library exporting GetExtensionVersion,
   HttpExtensionProc and (optionally) TerminateExtension, loaded from the
   program's own "ISAPI" folder when a URL under "/cgi-bin/" names
   "<name>.dll". The control block keeps the classic member order with
   pointer-size members where an address is held; cbSize is its own size.
   The server's last error (232 no such variable or no body, 122 buffer too
   small or nothing left, 87 bad parameter, 29 write and 30 read faults) is
   read through the block's GetLastError, which the classic block lacks and
   which therefore comes last. Plain C: extensions include this alone. */
#ifndef QZ_ISAPI_INTERFACE_H
#define QZ_ISAPI_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QZ_HSE_VERSION 0x40000u
#define QZ_HSE_STATUS_SUCCESS 1u
#define QZ_HSE_STATUS_SUCCESS_AND_KEEP_CONN 2u
#define QZ_HSE_STATUS_PENDING 3u
#define QZ_HSE_STATUS_ERROR 4u
#define QZ_HSE_IO_ASYNC 2u

/* Server support requests. */
#define QZ_HSE_REQ_SEND_URL_REDIRECT_RESP 1u
#define QZ_HSE_REQ_SEND_URL 2u
#define QZ_HSE_REQ_SEND_RESPONSE_HEADER 3u
#define QZ_HSE_REQ_DONE_WITH_SESSION 4u
#define QZ_HSE_REQ_MAP_URL_TO_PATH 1001u
#define QZ_HSE_REQ_IO_COMPLETION 1005u
#define QZ_HSE_REQ_TRANSMIT_FILE 1006u
#define QZ_HSE_REQ_GET_IMPERSONATION_TOKEN 1008u
#define QZ_HSE_REQ_ASYNC_READ_CLIENT 1010u
#define QZ_HSE_REQ_SEND_RESPONSE_HEADER_EX 1016u

typedef struct QzExtensionVersion {
    uint32_t dwExtensionVersion;
    char lpszExtensionDesc[256];
} QzExtensionVersion;

typedef struct QzExtensionControlBlock QzExtensionControlBlock;
typedef void (*QzIoCompletion)(QzExtensionControlBlock* block, void* context, uint32_t bytes, uint32_t error);

/* Request 1016's record: status and header texts. */
typedef struct QzSendHeaderExInfo {
    const char* pszStatus;
    const char* pszHeader;
    uint32_t cchStatus;
    uint32_t cchHeader;
    int fKeepConn;
} QzSendHeaderExInfo;

/* Request 1006's record. The file is a POSIX file descriptor the extension
   opened (kept in a pointer-size member where the classic record holds a
   handle); BytesToWrite 0 sends the file from Offset to its end. Head and
   tail texts go before and after the file's bytes. dwFlags must hold
   QZ_HSE_IO_ASYNC; pszStatusCode is kept for the member order and not
   read. */
typedef struct QzTransmitFileInfo {
    QzIoCompletion pfnHseIO;
    void* pContext;
    intptr_t hFile;
    const char* pszStatusCode;
    uint32_t BytesToWrite;
    uint32_t Offset;
    const void* pHead;
    uint32_t HeadLength;
    const void* pTail;
    uint32_t TailLength;
    uint32_t dwFlags;
} QzTransmitFileInfo;

struct QzExtensionControlBlock {
    uint32_t cbSize;
    uint32_t dwVersion;
    void* ConnID;
    uint32_t dwHttpStatusCode;
    char lpszLogData[80];
    char* lpszMethod;
    char* lpszQueryString;
    char* lpszPathInfo;
    char* lpszPathTranslated;
    uint32_t cbTotalBytes;
    uint32_t cbAvailable;
    uint8_t* lpbData;
    char* lpszContentType;
    int (*GetServerVariable)(void* connection, const char* name, void* buffer, uint32_t* size);
    int (*WriteClient)(void* connection, const void* buffer, uint32_t* bytes, uint32_t flags);
    int (*ReadClient)(void* connection, void* buffer, uint32_t* size);
    int (*ServerSupportFunction)(void* connection, uint32_t request, void* buffer, uint32_t* size,
                                 uint32_t* dataType);
    uint32_t (*GetLastError)(void);
};

typedef int (*QzGetExtensionVersion)(QzExtensionVersion* version);
typedef uint32_t (*QzHttpExtensionProc)(QzExtensionControlBlock* block);
typedef int (*QzTerminateExtension)(uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
