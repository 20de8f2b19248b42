// The TLS filter of the socket component. It sits between the socket's own
// non-blocking reads and writes and everything above them, so that the
// message loop, the notifications, the send queue and SOCKS work as they do
// without it:
//
//     Receive -> RecvRaw -> TlsReceive -> FTlsPlain <- session <- socketRecv
//     Send -> queue -> TryToSend -> SendRaw -> TlsSend -> session -> FTlsCipher -> socketSend
//
// Plaintext that the session has decrypted but nobody has read yet waits in
// FTlsPlain and counts as received data (RawBytesWaiting, BytesWaiting), so a
// notification is never lost to it. Ciphertext the network has not taken
// yet waits in FTlsCipher; the send queue counts as sent only once that is
// empty too, so the write notifications keep coming until it is.
#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// The most read from the network at once: one TLS record and a little.
constexpr int tlsReadSize = 17 * 1024;

} // namespace

void TCustomWSocket::StartTls(const TTlsSession::Settings& settings)
{
    if (FHSocket == INVALID_SOCKET || FState != wsConnected)
        throw ESocketException("StartTls: socket not connected");
    if (FTls)
        throw ESocketException("StartTls: TLS already started");
    FTlsError.clear();
    FTlsPlain.clear();
    FTlsCipher.clear();
    FTls = std::make_unique<TTlsSession>(settings);
    FTls->handshake();
    TlsFlush();
}

void TCustomWSocket::NotifyTlsDone(uint16_t error)
{
    FNotifier.Fire(OnTlsDone, this, error);
}

bool TCustomWSocket::TlsFlush()
{
    if (!FTls)
        return true;
    if (FTls->pendingOutput() > 0)
        FTlsCipher += FTls->takeAll();
    while (!FTlsCipher.empty()) {
        const int count = platform::socketSend(FHSocket, FTlsCipher.data(), FTlsCipher.size(), false);
        if (count <= 0)
            return false; // the last socket error says why (10035: later)
        FTlsCipher.erase(0, static_cast<size_t>(count));
    }
    return true;
}

void TCustomWSocket::TlsDrain()
{
    char bytes[4096];
    int count;
    while ((count = FTls->readPlain(bytes, sizeof bytes)) > 0)
        FTlsPlain.append(bytes, static_cast<size_t>(count));
    // Reading may answer the peer (a key update): that goes out at once.
    TlsFlush();
}

void TCustomWSocket::TlsHandshakeStep()
{
    const auto alive = Alive();
    char bytes[tlsReadSize];
    while (FTls && FTls->state() == TTlsSession::tlsHandshaking) {
        const int count = platform::socketRecv(FHSocket, bytes, sizeof bytes);
        ++FRawReads;
        if (count > 0)
            FTls->feed(bytes, static_cast<size_t>(count));
        else if (count == 0 || platform::lastSocketError() != 10035)
            FTls->endOfInput();
        FTls->handshake();
        TlsFlush();
        if (count < 0 && platform::lastSocketError() == 10035)
            break;
    }
    if (!FTls || FTls->state() == TTlsSession::tlsHandshaking)
        return;
    const bool open = FTls->state() == TTlsSession::tlsOpen;
    if (open) {
        // Whatever the server sent right behind its last handshake message
        // is the first plaintext.
        TlsDrain();
    } else {
        FTlsError = FTls->errorText();
    }
    NotifyTlsDone(open ? 0 : WSocketTlsFailed);
    if (!*alive || !open || FHSocket == INVALID_SOCKET)
        return;
    // Data queued during the handshake goes out now, and plaintext that
    // came with the handshake is told.
    TryToSend();
    if (!*alive)
        return;
    if (RawBytesWaiting() > 0)
        ReceiveLoop(0, FComponentOptions);
}

int TCustomWSocket::TlsReceive(void* buffer, int length)
{
    // Nothing is plaintext before the handshake has ended; its bytes wait
    // in the socket for the handshake's own read notification.
    if (FTls->state() == TTlsSession::tlsHandshaking) {
        platform::setLastSocketError(10035);
        return -1;
    }
    if (FTlsPlain.empty() && (FTls->state() == TTlsSession::tlsOpen)) {
        char bytes[tlsReadSize];
        for (;;) {
            const int count = platform::socketRecv(FHSocket, bytes, sizeof bytes);
            if (count < 0)
                return -1; // 10035 when nothing came
            if (count == 0)
                FTls->endOfInput();
            else
                FTls->feed(bytes, static_cast<size_t>(count));
            TlsDrain();
            if (!FTlsPlain.empty() || count == 0 || FTls->state() != TTlsSession::tlsOpen)
                break;
        }
    }
    if (FTlsPlain.empty()) {
        if (FTls->state() == TTlsSession::tlsFailed) {
            FTlsError = FTls->errorText();
            platform::setLastSocketError(10054);
            return -1;
        }
        if (FTls->state() == TTlsSession::tlsClosed)
            return 0;
        platform::setLastSocketError(10035);
        return -1;
    }
    const int count = std::min(length, static_cast<int>(FTlsPlain.size()));
    std::memcpy(buffer, FTlsPlain.data(), static_cast<size_t>(count));
    FTlsPlain.erase(0, static_cast<size_t>(count));
    return count;
}

int TCustomWSocket::TlsSend(const void* data, int length)
{
    // Ciphertext still waiting goes first; while it does, the plaintext
    // stays in the send queue, which bounds what is held here.
    if (FTls->state() == TTlsSession::tlsHandshaking || !TlsFlush()) {
        if (FTls->state() == TTlsSession::tlsHandshaking)
            platform::setLastSocketError(10035);
        return -1;
    }
    if (FTls->writePlain(data, length) < 0) {
        FTlsError = FTls->errorText();
        platform::setLastSocketError(10057);
        return -1;
    }
    if (!TlsFlush() && platform::lastSocketError() != 10035)
        return -1;
    return length;
}

void TCustomWSocket::TlsEnd(bool orderly)
{
    if (!FTls)
        return;
    if (orderly && FTls->state() == TTlsSession::tlsOpen && FHSocket != INVALID_SOCKET) {
        FTls->close();
        TlsFlush(); // best effort: the closing alert
    }
    if (FTlsError.empty())
        FTlsError = FTls->errorText();
    FTls.reset();
    FTlsPlain.clear();
    FTlsCipher.clear();
}
