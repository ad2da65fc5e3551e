// The TCP network component: the web server's transport over non-blocking
// IPv4 sockets, driven entirely by the engine's calls (no thread of its own).
//
// Component code 2. Options (call 12): 'ptla' the port, 'atla' the listening
// address (IPv4, host order; 0 every interface), 'mxcn' the most open
// connections (at the limit nothing more is accepted and the kernel's
// backlog waits). A read or write that cannot finish at once leaves its
// result at 1 and is carried on during the engine's later calls (idle,
// accept and activity); a read with a time limit that passes ends with
// kNetTimedOut. Closing a connection ends its pending work with an error.
//
// A secure service (a name starting with "*", or the SSL library's enabled
// setting) speaks TLS through the SSL library's socket objects: the engine
// hands the library's interface with calls 0 and 21, the certificate and key
// are the ones it names, and a publish without them fails. The handshake is
// carried on by the first read like any pending work.
//
// The component takes writes straight from a file (kNetOptionFileWrites):
// on a plain connection the kernel sends the file's pages itself, so a
// static file never passes through the engine's memory; a secure
// connection refuses them and the engine writes the bytes as usual.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "framework/foundation/NetworkInterface.h"
#include "framework/foundation/SslInterface.h"

namespace {

constexpr int32_t kClosedError = -23004;
constexpr int32_t kUnknownConnection = -23005;
constexpr int32_t kNoCredentials = -23006;

struct Connection {
    int fd = -1;
    bool secure = false;
    SslSocket* tls = nullptr; // a secure connection's
    bool handshaken = false;
    NetCallBlock* pending = nullptr; // the read or write carried on
    int64_t done = 0;                // bytes of a pending write already sent
    int64_t deadline = 0;            // milliseconds, 0 none
};

struct Component {
    int listener = -1;
    bool secure = false;
    int32_t port = 80;
    uint32_t address = INADDR_LOOPBACK;
    int32_t maxConnections = 256;
    int32_t nextId = 1;
    std::map<int32_t, Connection> connections;
    SslLibraryInterface* ssl = nullptr;
    SslSocket* server = nullptr; // the credentials of a secure service
    // The listener's own address in network order when it is bound to one
    // (every connection it accepts has it), 0 when it listens on every
    // interface and each connection is asked its own.
    uint32_t boundAddress = 0;
    // The last accept found a connection: the next one goes straight to the
    // listener, since connections that come in a burst are usually still
    // queued. One that found nothing has the listener looked at first.
    bool acceptedLast = false;
};

const uint8_t kName[] = "\x06nettcp";

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t ErrorResult(int error) { return error > 0 ? -error : kClosedError; }

// A read that must wait: answered with the time-out when its deadline passed.
bool WaitOrTimeOut(Connection& c, NetCallBlock* block) {
    if (c.deadline && NowMs() >= c.deadline) {
        block->length = 0;
        block->result = kNetTimedOut;
        return true;
    }
    return false;
}

bool Answer(NetCallBlock* block, intptr_t length, int32_t result) {
    block->length = length;
    block->result = result;
    return true;
}

// Carries a secure connection's handshake on: 1 done, 0 still waiting, or
// the block answered with the error.
int Handshake(Connection& c, NetCallBlock* block) {
    if (c.handshaken) return 1;
    const int32_t r = c.tls->table->Handshake(c.tls);
    if (r == 1) {
        c.handshaken = true;
        return 1;
    }
    if (r == kSslWouldBlock) return 0;
    Answer(block, block->call == kNetRead ? 0 : block->length, kClosedError);
    return -1;
}

bool TryReadSecure(Connection& c, NetCallBlock* block) {
    const int h = Handshake(c, block);
    if (h < 0) return true;
    if (h == 0) return WaitOrTimeOut(c, block);
    const int32_t n = c.tls->table->Read(c.tls, reinterpret_cast<void*>(block->buffer), int32_t(block->length));
    if (n >= 0) return Answer(block, n, 0);
    if (n == kSslWouldBlock) return WaitOrTimeOut(c, block);
    return Answer(block, 0, kClosedError);
}

// One attempt at a read; true when the block is answered.
bool TryRead(Connection& c, NetCallBlock* block) {
    if (c.tls) return TryReadSecure(c, block);
    const ssize_t n = recv(c.fd, reinterpret_cast<void*>(block->buffer), size_t(block->length), 0);
    if (n >= 0) return Answer(block, n, 0);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return WaitOrTimeOut(c, block);
    return Answer(block, 0, ErrorResult(errno));
}

bool TryWriteSecure(Connection& c, NetCallBlock* block) {
    const int h = Handshake(c, block);
    if (h != 1) return h < 0;
    const char* data = reinterpret_cast<const char*>(block->buffer);
    while (c.done < block->length) {
        const int32_t n = c.tls->table->Write(c.tls, data + c.done, int32_t(block->length - c.done));
        if (n > 0) {
            c.done += n;
            continue;
        }
        if (n == kSslWouldBlock) return false;
        block->result = kClosedError;
        return true;
    }
    block->result = 0;
    return true;
}

// A write from a file: the block's buffer is the file descriptor and its
// value the offset of the first byte, after the bytes that go first (the
// reply's header) when it carries them; c.done counts what was sent of both,
// so a write carried on goes on from there. The header is held back
// (MSG_MORE) until the file's first bytes join it, so a small reply leaves
// as one packet and the client wakes once.
bool TryWriteFile(Connection& c, NetCallBlock* block) {
    if (c.tls) {
        block->result = kNetFileWriteRefused;
        return true;
    }
    const int file = int(block->buffer);
    const char* head = reinterpret_cast<const char*>(block->activity);
    const int64_t headLength = head && block->value2 > 0 ? block->value2 : 0;
    const int64_t total = headLength + int64_t(block->length);
    while (c.done < total) {
        ssize_t n;
        if (c.done < headLength) {
            const int more = block->length > 0 ? MSG_MORE : 0;
            n = send(c.fd, head + c.done, size_t(headLength - c.done), MSG_NOSIGNAL | more);
        } else {
            off_t offset = off_t(block->value) + off_t(c.done - headLength);
            n = sendfile(c.fd, file, &offset, size_t(total - c.done));
        }
        if (n > 0) {
            c.done += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        // Nothing more to read: the file became shorter than promised.
        const bool inFile = c.done >= headLength;
        block->length = inFile ? intptr_t(c.done - headLength) : 0;
        block->result = n == 0 && inFile ? kNetFileEnded : ErrorResult(n < 0 ? errno : 0);
        return true;
    }
    block->result = 0;
    return true;
}

bool TryWrite(Connection& c, NetCallBlock* block) {
    if (block->option == kNetOptionFileWrites) return TryWriteFile(c, block);
    if (c.tls) return TryWriteSecure(c, block);
    const char* data = reinterpret_cast<const char*>(block->buffer);
    while (c.done < block->length) {
        const ssize_t n = send(c.fd, data + c.done, size_t(block->length - c.done), MSG_NOSIGNAL);
        if (n > 0) {
            c.done += int32_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        block->result = ErrorResult(n < 0 ? errno : 0);
        return true;
    }
    block->result = 0;
    return true;
}

bool Try(Connection& c, NetCallBlock* block) {
    return block->call == kNetRead ? TryRead(c, block) : TryWrite(c, block);
}

// Carries every pending read and write on; whether any is still pending.
bool Progress(Component& component) {
    bool busy = false;
    for (auto& [id, c] : component.connections) {
        if (!c.pending) continue;
        if (Try(c, c.pending)) c.pending = nullptr;
        else busy = true;
    }
    return busy;
}

void CloseConnection(Component& component, Connection& c) {
    if (c.pending) {
        c.pending->result = kClosedError;
        c.pending = nullptr;
    }
    if (c.tls) {
        if (c.handshaken) c.tls->table->Shutdown(c.tls);
        if (component.ssl) component.ssl->DestroySocket(c.tls);
        c.tls = nullptr;
    }
    if (c.fd >= 0) {
        // Bytes the peer sent that were never read would turn the close into
        // a reset that can destroy the reply still on its way: the sending
        // side ends first and what is waiting is read away.
        shutdown(c.fd, SHUT_WR);
        char scratch[4096];
        while (recv(c.fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
        close(c.fd);
    }
    c.fd = -1;
}

void Unpublish(Component& component) {
    if (component.listener >= 0) close(component.listener);
    component.listener = -1;
    if (component.server && component.ssl) component.ssl->DestroySocket(component.server);
    component.server = nullptr;
}

// The credentials of a secure service: the certificate and key the engine
// names, checked against each other.
int32_t PrepareSecureService(Component& component) {
    SslLibraryInterface* ssl = component.ssl;
    if (!ssl) return kNoCredentials;
    SslSocket* server = ssl->CreateSocket(0);
    SslCertificate* certificate = ssl->LoadServerCertificate();
    SslRsaKey* key = ssl->LoadServerKey();
    const bool ready = server && server->table->UseCredentials(server, certificate, key) == 0;
    if (certificate) ssl->DestroyCertificate(certificate);
    if (key) ssl->DestroyRsaKey(key);
    if (!ready) {
        if (server) ssl->DestroySocket(server);
        return kNoCredentials;
    }
    component.server = server;
    return 0;
}

int32_t Publish(Component& component, const NetCallBlock* block) {
    Unpublish(component);
    if (block->activity) component.ssl = reinterpret_cast<SslLibraryInterface*>(block->activity);
    component.secure = (block->name && block->name[0] > 0 && block->name[1] == '*') ||
                       (component.ssl && component.ssl->GetSslEnabledSetting() != 0);
    if (component.secure) {
        if (const int32_t refused = PrepareSecureService(component)) return refused;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ErrorResult(errno);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Accepted connections inherit it: replies are not held back to be
    // joined with later bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(component.port));
    address.sin_addr.s_addr = htonl(component.address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 128) != 0) {
        const int32_t result = ErrorResult(errno);
        close(fd);
        Unpublish(component);
        return result;
    }
    component.listener = fd;
    component.boundAddress = component.address != INADDR_ANY ? address.sin_addr.s_addr : 0;
    component.acceptedLast = false;
    return 0;
}

void Accept(Component& component, NetCallBlock* block) {
    block->connection = 0;
    block->value2 = 0;
    block->remoteAddress = block->localAddress = 0;
    block->result = 0;
    Progress(component);
    if (component.listener < 0 || int32_t(component.connections.size()) >= component.maxConnections) return;
    // The engine asks far more often than connections come, and a refused
    // accept still has the kernel make and free a socket for it: a look at
    // the listener costs nothing of the kind.
    if (!component.acceptedLast) {
        pollfd waiting{component.listener, POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0) return;
    }
    sockaddr_in remote{};
    socklen_t size = sizeof remote;
    const int fd = accept4(component.listener, reinterpret_cast<sockaddr*>(&remote), &size,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    component.acceptedLast = fd >= 0;
    if (fd < 0) return;
    sockaddr_in local{};
    local.sin_addr.s_addr = component.boundAddress;
    if (!component.boundAddress) {
        size = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    }
    const int32_t id = component.nextId++;
    if (component.nextId <= 0) component.nextId = 1;
    Connection c;
    c.fd = fd;
    c.secure = component.secure;
    if (component.server) {
        c.tls = component.ssl->CreateSocket(0);
        if (!c.tls || c.tls->table->Attach(c.tls, component.server, fd) != 0) {
            CloseConnection(component, c);
            return;
        }
    }
    component.connections[id] = c;
    block->connection = id;
    block->remoteAddress = remote.sin_addr.s_addr;
    block->localAddress = local.sin_addr.s_addr;
}

void Transfer(Component& component, NetCallBlock* block) {
    auto found = component.connections.find(block->connection);
    if (found == component.connections.end()) {
        block->result = kUnknownConnection;
        return;
    }
    Connection& c = found->second;
    if (c.pending) {
        block->result = kClosedError; // one operation at a time
        return;
    }
    c.done = 0;
    c.deadline = block->call == kNetRead && block->value40 > 0 ? NowMs() + block->value40 : 0;
    if (!Try(c, block)) {
        block->result = 1;
        c.pending = block;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void net_c32(NetCallBlock* block) {
    auto* component = static_cast<Component*>(block->context);
    switch (block->call) {
    case kNetInit:
        component = new Component();
        component->ssl = reinterpret_cast<SslLibraryInterface*>(block->activity);
        block->context = component;
        block->name = kName;
        block->value = 2;
        block->option = kNetOptionFileWrites;
        block->result = 0;
        return;
    case kNetDeInit:
        if (!component) return;
        for (auto& [id, c] : component->connections) CloseConnection(*component, c);
        Unpublish(*component);
        delete component;
        block->context = nullptr;
        block->result = 0;
        return;
    default:
        break;
    }
    if (!component) {
        block->result = kUnknownConnection;
        return;
    }
    switch (block->call) {
    case kNetIdle:
    case kNetActivity:
        if (Progress(*component)) block->activity = 1;
        break;
    case kNetSetOption:
        if (block->option == kNetOptionPort) component->port = int32_t(block->value);
        else if (block->option == kNetOptionAddress) component->address = uint32_t(block->value);
        else if (block->option == kNetOptionMaxConnections) component->maxConnections = int32_t(block->value);
        block->result = 0;
        break;
    case kNetAccept:
        Accept(*component, block);
        break;
    case kNetClose: {
        auto found = component->connections.find(block->connection);
        if (found != component->connections.end()) {
            CloseConnection(*component, found->second);
            component->connections.erase(found);
        }
        block->result = 0;
        break;
    }
    case kNetRead:
    case kNetWrite:
        Transfer(*component, block);
        break;
    case kNetPublish:
        block->result = Publish(*component, block);
        break;
    case kNetUnpublish:
        Unpublish(*component);
        block->result = 0;
        break;
    case kNetSecureQuery: {
        auto found = component->connections.find(block->connection);
        block->value = found != component->connections.end() && found->second.secure ? 1 : 0;
        block->result = 0;
        break;
    }
    case kNetInterfaceInfo:
        block->value40 = 0;
        block->result = 0;
        break;
    default:
        block->result = 0;
        break;
    }
}
