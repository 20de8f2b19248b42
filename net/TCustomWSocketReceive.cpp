#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"

#include <algorithm>

// Receiving: the socket's notification message, turned into the
// component's notifications, and the reads through RecvRaw.

// --- socket messages --------------------------------------------------------------

void TCustomWSocket::HandleSocketMessage(uintptr_t handle, intptr_t lParam)
{
    if (FHSocket == INVALID_SOCKET || static_cast<TSocketHandle>(handle) != FHSocket || FPaused)
        return;
    auto event = static_cast<uint16_t>(lParam & 0xffff);
    const auto error = static_cast<uint16_t>((lParam >> 16) & 0xffff);
    const auto alive = Alive();
    // Inside a data handler's nested loop, new data and the close wait
    // until the handler has returned.
    const uint16_t heldKinds = platform::notifyRead | platform::notifyClose;
    if ((event & heldKinds) && FNotifier.Running(nkDataAvailable)) {
        HoldBackEvents(event & heldKinds, error);
        event &= static_cast<uint16_t>(~heldKinds);
    }

    if ((event & platform::notifyConnect) && FState != wsConnected) {
        if (!ChangeState(wsConnected))
            return;
        NotifySessionConnected(error);
        if (!*alive)
            return;
        if (error != 0 && FState != wsClosed)
            Close();
        if (!*alive)
            return;
    }
    if (event & platform::notifyRead) {
        if (FState != wsConnected) {
            if (!ChangeState(wsConnected))
                return;
            NotifySessionConnected(error);
            if (!*alive)
                return;
        }
        if (FTls && FTls->state() == TTlsSession::tlsHandshaking)
            TlsHandshakeStep();
        else
            ReceiveLoop(error, FComponentOptions);
        if (!*alive)
            return;
    }
    if (event & platform::notifyWrite) {
        FWritePosted = false;
        TryToSend();
        if (!*alive)
            return;
        if (bAllSent)
            NotifyDataSent(error);
        if (!*alive)
            return;
    }
    if (event & platform::notifyAccept) {
        NotifySessionAvailable(error);
        if (!*alive)
            return;
    }
    if ((event & platform::notifyClose) && FState != wsConnecting) {
        // A handshake that the peer ends fails with its reason first.
        if (FTls && FTls->state() == TTlsSession::tlsHandshaking) {
            TlsHandshakeStep();
            if (!*alive)
                return;
        }
        ReceiveLoop(0, FComponentOptions & ~wsoNoReceiveLoop);
        if (!*alive)
            return;
        if (!FCloseInvoked) {
            FCloseInvoked = true;
            NotifySessionClosed(error);
            if (!*alive)
                return;
        }
        if (FState != wsClosed)
            Close();
    }
}

void TCustomWSocket::ReceiveLoop(uint16_t error, TWSocketOptions options)
{
    const auto alive = Alive();
    for (;;) {
        if (FHSocket == INVALID_SOCKET)
            return;
        FLastError = 0;
        const int64_t before = FRawReads;
        if (!NotifyDataAvailable(error)) {
            if (!*alive)
                return;
            // Nobody wants the data: read it and throw it away.
            char discard[1024];
            if (FHSocket == INVALID_SOCKET)
                return;
            const int n = RecvRaw(discard, sizeof discard);
            if (n < 0 && platform::lastSocketError() == 10035)
                return;
        }
        if (!*alive || FHSocket == INVALID_SOCKET)
            return;
        if (options & wsoNoReceiveLoop) {
            // Plaintext already decrypted has no read notification of its
            // own to come: one is posted for it.
            if (!FTlsPlain.empty())
                PostMessage(WM_ASYNCSELECT, static_cast<uintptr_t>(FHSocket), platform::notifyRead);
            return;
        }
        const int waiting = RawBytesWaiting();
        if (waiting < 0) {
            FLastError = platform::lastSocketError();
            return;
        }
        // A subscriber that leaves the data unread would make this loop
        // spin; the data waits for the next read notification instead.
        if (waiting == 0 || FRawReads == before)
            return;
    }
}

// --- receiving ---------------------------------------------------------------------

int TCustomWSocket::RecvRaw(void* buffer, int length)
{
    const int n = FTls ? TlsReceive(buffer, std::max(length, 0))
                       : platform::socketRecv(FHSocket, buffer, static_cast<size_t>(std::max(length, 0)));
    ++FRawReads;
    return n;
}

int TCustomWSocket::RawBytesWaiting()
{
    // With TLS: the plaintext decrypted but not read yet, and the socket's
    // ciphertext (a little more than the plaintext it holds). Once the
    // session is no longer open, the socket's bytes are nobody's input.
    if (FTls && FTls->state() != TTlsSession::tlsOpen)
        return static_cast<int>(FTlsPlain.size());
    const int n = platform::socketBytesWaiting(FHSocket);
    return n < 0 ? n : n + static_cast<int>(FTlsPlain.size());
}

int TCustomWSocket::RecvFromRaw(void* buffer, int length, platform::SocketAddress& from)
{
    const int n = platform::socketRecvFrom(FHSocket, buffer, static_cast<size_t>(std::max(length, 0)), &from);
    ++FRawReads;
    return n;
}

int TCustomWSocket::Receive(void* buffer, int length)
{
    const int n = RecvRaw(buffer, length);
    if (n < 0)
        FLastError = platform::lastSocketError();
    else
        FReadCount += n;
    return n;
}

std::string TCustomWSocket::ReceiveText()
{
    int waiting = BytesWaiting();
    if (waiting <= 0)
        waiting = 255;
    std::string text(static_cast<size_t>(waiting), '\0');
    const int n = Receive(text.data(), waiting);
    if (n <= 0)
        return {};
    text.resize(static_cast<size_t>(n));
    return text;
}

int TCustomWSocket::ReceiveDatagram(void* buffer, int length, platform::SocketAddress& from)
{
    const int n = RecvFromRaw(buffer, length, from);
    if (n < 0)
        FLastError = platform::lastSocketError();
    else
        FReadCount += n;
    return n;
}

int TCustomWSocket::BytesWaiting()
{
    const int n = RawBytesWaiting();
    if (n < 0) {
        ReportSocketError("ioctlSocket");
        return -1;
    }
    return n;
}
