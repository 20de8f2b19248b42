#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"

#include <algorithm>

// Sending: bytes wait in a queue of 1460-byte blocks and leave through
// SendRaw as fast as the network takes them; OnDataSent comes from the
// message loop, never inside Send.

// --- sending ---------------------------------------------------------------------

void TCustomWSocket::DeleteBufferedData()
{
    FBufList.clear();
    bAllSent = true;
}

void TCustomWSocket::QueueData(const void* data, int length)
{
    if (length <= 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (FBufList.empty())
        FBufList.push_back(std::make_unique<TBuffer>(1460));
    int done = FBufList.back()->Write(bytes, length);
    while (done < length) {
        FBufList.push_back(std::make_unique<TBuffer>(1460));
        done += FBufList.back()->Write(bytes + done, length - done);
    }
}

int TCustomWSocket::Send(const void* data, int length)
{
    if (FState != wsConnected) {
        platform::setLastSocketError(10057);
        ReportSocketError("Send");
        return -1;
    }
    bAllSent = false;
    const int queued = length <= 0 ? 0 : length;
    QueueData(data, queued);
    const auto alive = Alive();
    TryToSend();
    // Everything went out at once: the data-sent notification still comes
    // later, from the message loop, and never inside Send.
    // One such message stands for all sends until it is handled.
    if (*alive && bAllSent && FHSocket != INVALID_SOCKET && !FWritePosted) {
        FWritePosted = true;
        PostMessage(WM_ASYNCSELECT, static_cast<uintptr_t>(FHSocket), platform::notifyWrite);
    }
    return queued;
}

int TCustomWSocket::SendText(const std::string& text)
{
    if (text.empty())
        return 0;
    return Send(text.data(), static_cast<int>(text.size()));
}

int TCustomWSocket::SendRaw(const void* data, int length)
{
    int count;
    if (FTls) {
        count = TlsSend(data, length);
    } else if (FType == platform::SocketType::Datagram) {
        platform::SocketAddress to;
        to.address = FAddrNum;
        to.port = FPortNum;
        count = platform::socketSendTo(FHSocket, data, static_cast<size_t>(length), to);
    } else {
        count = platform::socketSend(FHSocket, data, static_cast<size_t>(length), FSendFlags == wsSendUrgent);
    }
    if (count > 0)
        FNotifier.Fire(OnSendData, this, count);
    return count;
}

void TCustomWSocket::TryToSend()
{
    if (FHSocket == INVALID_SOCKET)
        return;
    const auto alive = Alive();
    while (!FBufList.empty()) {
        TBuffer& block = *FBufList.front();
        const char* data;
        const int length = block.Peek(data);
        if (length <= 0) {
            if (FBufList.size() > 1) {
                FBufList.pop_front();
                continue;
            }
            break;
        }
        const int count = SendRaw(data, length);
        if (!*alive)
            return;
        if (count == 0)
            return;
        if (count < 0) {
            const int error = platform::lastSocketError();
            switch (error) {
            case 10022: case 10038: case 10053: case 10054: case 10057:
                FCloseInvoked = true;
                Close();
                if (!*alive)
                    return;
                FLastError = error;
                NotifySessionClosed(static_cast<uint16_t>(error));
                return;
            case 10035:
                return;
            default:
                ReportSocketError("TryToSend failed");
                return;
            }
        }
        if (FBufList.empty())
            return; // a handler dropped the queue
        FBufList.front()->Remove(count);
        if (count < length)
            return;
    }
    // Ciphertext of the TLS session that the network has not taken yet is
    // still to be sent; the write notification comes again for it.
    if (FTls && !TlsFlush())
        return;
    // Nothing is left to send (an empty queue counts as sent too, so that a
    // zero-length send cannot leave the component waiting forever).
    bAllSent = true;
}

int TCustomWSocket::SendDatagram(const void* data, int length, const platform::SocketAddress& to)
{
    const int count = platform::socketSendTo(FHSocket, data, static_cast<size_t>(std::max(length, 0)), to);
    if (count < 0) {
        FLastError = platform::lastSocketError();
        return count;
    }
    FNotifier.Fire(OnSendData, this, count);
    return count;
}

void TCustomWSocket::Flush()
{
    const auto alive = Alive();
    while (*alive && FHSocket != INVALID_SOCKET && !bAllSent) {
        TryToSend();
        if (!*alive || bAllSent)
            return;
        // Wait for the network to take more, without spinning.
        platform::waitForMessages(10);
    }
}
