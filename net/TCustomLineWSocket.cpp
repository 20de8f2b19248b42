#include "net/TCustomLineWSocket.h"

#include "basis/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {
// Read at most this much at once into the line buffer.
constexpr int largestRead = 65536;
} // namespace

TCustomLineWSocket::TCustomLineWSocket() = default;

bool TCustomLineWSocket::LineHandling() const
{
    return FLineMode && !FLineEnd.empty() && NegotiationPhase() == socksIdle;
}

void TCustomLineWSocket::ClearLineBuffer()
{
    FLineBuffer.clear();
    FLineStart = 0;
    FReadyLineLength = 0;
    FLineTaken = 0;
}

void TCustomLineWSocket::Consume(size_t count)
{
    FLineStart += count;
    if (FLineStart >= FLineBuffer.size()) {
        FLineBuffer.clear();
        FLineStart = 0;
    }
}

void TCustomLineWSocket::ChangeLineMode(bool value)
{
    if (value == FLineMode)
        return;
    FLineMode = value;
    if (LineBufferUsed() > 0 || FReadyLineLength > 0)
        PostMessage(WM_TRIGGER_DATA_AVAILABLE, 0, 0);
}

void TCustomLineWSocket::WndProc(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message != WM_TRIGGER_DATA_AVAILABLE) {
        TCustomSocksWSocket::WndProc(message, wParam, lParam);
        return;
    }
    // Inside a data handler's nested loop the redelivery waits until the
    // handler has returned, like the socket's own events.
    if (FNotifier.Running(nkDataAvailable)) {
        HoldBackEvents(heldLineRedelivery, 0);
        return;
    }
    // Line mode was switched: the buffered bytes go out again in the new
    // mode, without waiting for more from the network.
    const auto alive = Alive();
    if (LineHandling())
        ScanLines(0);
    else
        DeliverBufferedData();
    // Bytes that came while the buffer was held over its limit were left in
    // the socket, and their notification is spent: they follow now.
    if (*alive && FHSocket != INVALID_SOCKET && RawBytesWaiting() > 0)
        ReceiveLoop(0, FComponentOptions);
}

void TCustomLineWSocket::DeliverBufferedData()
{
    const auto alive = Alive();
    while (!FLineMode && LineBufferUsed() > 0) {
        const int before = LineBufferUsed();
        if (!TCustomSocksWSocket::NotifyDataAvailable(0)) {
            ClearLineBuffer(); // nobody reads it
            break;
        }
        if (!*alive)
            return;
        if (LineBufferUsed() >= before)
            break; // the subscriber reads later; the bytes stay first in line
    }
}

int TCustomLineWSocket::BytesWaiting()
{
    if (FLineMode)
        return FReadyLineLength;
    if (LineBufferUsed() > 0)
        return LineBufferUsed();
    return TCustomSocksWSocket::BytesWaiting();
}

int TCustomLineWSocket::RecvRaw(void* buffer, int length)
{
    if (length <= 0)
        return TCustomSocksWSocket::RecvRaw(buffer, length);
    if (FLineMode && !FLineEnd.empty()) {
        if (FReadyLineLength > 0) {
            const int count = std::min(length, FReadyLineLength);
            std::memcpy(buffer, FLineBuffer.data() + FLineStart + FLineTaken, static_cast<size_t>(count));
            FLineTaken += static_cast<size_t>(count);
            FReadyLineLength -= count;
            return count;
        }
        if (NegotiationPhase() == socksIdle) {
            // Between lines, the socket's bytes belong to the next line.
            platform::setLastSocketError(10035);
            return -1;
        }
    }
    if (LineBufferUsed() > 0) {
        // Bytes left from a line-mode phase come before the socket's.
        const int count = std::min(length, LineBufferUsed());
        std::memcpy(buffer, FLineBuffer.data() + FLineStart, static_cast<size_t>(count));
        Consume(static_cast<size_t>(count));
        ++FRawReads; // a read all the same: the receive loop goes on to the socket's bytes
        return count;
    }
    return TCustomSocksWSocket::RecvRaw(buffer, length);
}

void TCustomLineWSocket::NotifyLineLimit(int rcvdLength)
{
    FNotifier.Fire(OnLineLimitExceeded, this, rcvdLength, FDropOnLimit);
}

bool TCustomLineWSocket::NotifyDataAvailable(uint16_t error)
{
    if (!LineHandling())
        return TCustomSocksWSocket::NotifyDataAvailable(error);
    ReadIntoLineBuffer();
    return true;
}

void TCustomLineWSocket::ReadIntoLineBuffer()
{
    if (FHSocket == INVALID_SOCKET)
        return;
    // Data kept over the limit (the subscriber answered not to clear it)
    // stays where it is: nothing more is read until it is dealt with, so
    // the buffer cannot grow without bound.
    if (FLineLimit > 0 && LineBufferUsed() > FLineLimit)
        return;
    if (FLineStart > 0) {
        FLineBuffer.erase(0, FLineStart);
        FLineStart = 0;
    }
    int waiting = TCustomSocksWSocket::BytesWaiting();
    if (waiting < 0)
        return;
    if (waiting == 0)
        waiting = 255;
    waiting = std::min(waiting, largestRead);
    const size_t oldUsed = FLineBuffer.size();
    FLineBuffer.resize(oldUsed + static_cast<size_t>(waiting));
    const int n = TCustomSocksWSocket::RecvRaw(FLineBuffer.data() + oldUsed, waiting);
    if (n <= 0) {
        FLineBuffer.resize(oldUsed);
        if (n < 0)
            FLastError = platform::lastSocketError();
        return;
    }
    FLineBuffer.resize(oldUsed + static_cast<size_t>(n));
    const auto alive = Alive();
    if (FLineEdit) {
        ApplyLineEditing(oldUsed);
    } else if (FLineEcho) {
        const std::string echo = FLineBuffer.substr(oldUsed);
        try {
            Send(echo.data(), static_cast<int>(echo.size()));
        } catch (const ESocketException&) {
        }
    }
    if (!*alive)
        return;
    // A line end split between two reads is found from a little before the
    // new bytes.
    const size_t settled = std::min(oldUsed, FLineBuffer.size());
    ScanLines(settled > FLineEnd.size() ? settled - FLineEnd.size() : 0);
}

void TCustomLineWSocket::ScanLines(size_t start)
{
    const auto alive = Alive();
    while (FLineMode && !FLineEnd.empty()) {
        const size_t found = FLineBuffer.find(FLineEnd, FLineStart + start);
        if (found == std::string::npos) {
            if (FLineLimit > 0 && LineBufferUsed() > FLineLimit) {
                FDropOnLimit = true;
                NotifyLineLimit(LineBufferUsed());
                if (!*alive)
                    return;
                if (FDropOnLimit)
                    ClearLineBuffer();
            }
            return;
        }
        FReadyLineLength = static_cast<int>(found - FLineStart + FLineEnd.size());
        FLineTaken = 0;
        FLineSeen = true;
        if (!DeliverReadyLine())
            return;
        // The line's bytes that were read leave the buffer; an unread rest
        // (line mode switched off half-way) stays in front of what follows.
        Consume(FLineTaken);
        FLineTaken = 0;
        FReadyLineLength = 0;
        start = 0;
    }
}

bool TCustomLineWSocket::DeliverReadyLine()
{
    const auto alive = Alive();
    while (FLineMode && FReadyLineLength > 0) {
        const int before = FReadyLineLength;
        if (!TCustomWSocket::NotifyDataAvailable(0)) {
            // Nobody reads lines: the line is dropped.
            FLineTaken += static_cast<size_t>(FReadyLineLength);
            FReadyLineLength = 0;
            break;
        }
        if (!*alive)
            return false;
        if (FReadyLineLength == before) {
            // A subscriber that does not read the line would be asked
            // forever; the line is dropped instead.
            FLineTaken += static_cast<size_t>(FReadyLineLength);
            FReadyLineLength = 0;
        }
    }
    return true;
}

void TCustomLineWSocket::ApplyLineEditing(size_t from)
{
    // The buffer is compacted before every read, so it starts at 0 here.
    std::string edited = FLineBuffer.substr(0, from);
    std::string echo;
    bool changed = false;
    for (size_t i = from; i < FLineBuffer.size(); ++i) {
        const char c = FLineBuffer[i];
        if (c == '\b') {
            changed = true;
            if (!edited.empty()) {
                edited.pop_back();
                echo += "\b \b";
            }
        } else if (c == '\t') {
            changed = true;
            const size_t blanks = 8 - edited.size() % 8;
            edited.append(blanks, ' ');
            echo.append(blanks, ' ');
        } else {
            edited += c;
            echo += c;
        }
    }
    if (changed)
        FLineBuffer = std::move(edited);
    if (FLineEcho && !echo.empty()) {
        try {
            Send(echo.data(), static_cast<int>(echo.size()));
        } catch (const ESocketException&) {
        }
    }
}

void TCustomLineWSocket::NotifySessionClosed(uint16_t error)
{
    FLineSeen = true;
    // Closed from inside a line's notification: what its reader took of
    // that line is gone, and must not come again with the last line.
    Consume(FLineTaken);
    FLineTaken = 0;
    if (FLineMode && !FLineEnd.empty() && LineBufferUsed() > 0) {
        // What came without a line end is the last line.
        FReadyLineLength = LineBufferUsed();
        FLineTaken = 0;
        if (!DeliverReadyLine())
            return;
    }
    ClearLineBuffer();
    FLineBuffer.shrink_to_fit();
    TCustomSocksWSocket::NotifySessionClosed(error);
}
