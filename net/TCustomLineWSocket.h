#pragma once

#include "net/TCustomSocksWSocket.h"

using TLineLimitEvent = std::function<void(TCustomWSocket* Sender, int RcvdLength, bool& ClearData)>;

// Line mode: incoming bytes are collected and delivered as one
// OnDataAvailable per complete line (the line end included), read by the
// subscriber with Receive or ReceiveText. Optional echo and simple line
// editing (backspace and tab) serve terminal-like peers.
class TCustomLineWSocket : public TCustomSocksWSocket {
public:
    TCustomLineWSocket();

    bool LineMode() const { return FLineMode; }
    void SetLineMode(bool value) { ChangeLineMode(value); }
    int LineLimit() const { return FLineLimit; }
    void SetLineLimit(int value) { FLineLimit = value; }
    const std::string& LineEnd() const { return FLineEnd; }
    void SetLineEnd(const std::string& value) { FLineEnd = value; }
    bool LineEcho() const { return FLineEcho; }
    void SetLineEcho(bool value) { FLineEcho = value; }
    bool LineEdit() const { return FLineEdit; }
    void SetLineEdit(bool value) { FLineEdit = value; }
    // Bytes received and not delivered yet, and the line waiting to be read.
    int LineBufferUsed() const { return static_cast<int>(FLineBuffer.size() - FLineStart); }
    int ReadyLineLength() const { return FReadyLineLength; }
    bool LineSeen() const { return FLineSeen; }

    TLineLimitEvent OnLineLimitExceeded;

    int BytesWaiting() override;

protected:
    void WndProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    bool NotifyDataAvailable(uint16_t error) override;
    void NotifySessionClosed(uint16_t error) override;
    int RecvRaw(void* buffer, int length) override;

    virtual void NotifyLineLimit(int rcvdLength);
    virtual void ChangeLineMode(bool value);
    // Edits the bytes from `from` to the end of the line buffer.
    virtual void ApplyLineEditing(size_t from);

private:
    bool LineHandling() const;
    void ReadIntoLineBuffer();
    void ScanLines(size_t start);
    // Fires OnDataAvailable while a line waits; false when the component
    // was destroyed meanwhile.
    bool DeliverReadyLine();
    void DeliverBufferedData();

    bool FLineMode = false;
    int FLineLimit = 65536;
    std::string FLineEnd = "\r\n";
    bool FLineEcho = false;
    bool FLineEdit = false;
    // Received bytes from FLineStart on are not delivered yet (std::string
    // keeps a zero byte after them). Delivered lines only move FLineStart;
    // the buffer is compacted before the next read, so that many short
    // lines in one read cost no more than one pass over it.
    std::string FLineBuffer;
    size_t FLineStart = 0;
    int FReadyLineLength = 0;
    size_t FLineTaken = 0; // bytes of the ready line read so far
    void ClearLineBuffer();
    void Consume(size_t count);
    bool FLineSeen = false;
    bool FDropOnLimit = true;
};
