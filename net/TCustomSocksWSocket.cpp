/*
 * Runs the SOCKS 4, 4A or 5 client handshake on top of the base socket's asynchronous connection.
 * Connect points the socket at the SOCKS server, and the base's connect notification then starts
 * the negotiation. Each data notification feeds HandleSocksReply, which moves FSocksState through
 * method selection, optional user/password authentication and the connect request. Only when the
 * final reply succeeds does the state return to socksIdle and the normal connected and data
 * handling run. Any failure goes through SocksFail, and bytes received after the final reply are
 * kept in FLeftover and handed out by RecvRaw ahead of socket data.
 */
#include "net/TCustomSocksWSocket.h"

#include "basis/Exceptions.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes the port high byte first, as SOCKS expects; for example 1080 becomes 0x04 then 0x38.
void appendPort(std::string& bytes, uint16_t port)
{
    bytes += static_cast<char>(port >> 8);
    bytes += static_cast<char>(port & 0xff);
}

} // namespace

TCustomSocksWSocket::TCustomSocksWSocket()
{
    // The qualified call runs this class's version, which resets the base fields first and then
    // the SOCKS ones.
    TCustomSocksWSocket::ResetDefaults();
}

void TCustomSocksWSocket::ResetDefaults()
{
    TCustomWSocket::ResetDefaults();
    FSocksState = socksIdle;
    FSocksServer.clear();
    FSocksPort.clear();
    FSocksServerAssigned = false;
    FSocksPortAssigned = false;
    FSocksLevel = "5";
    FRcvCnt = 0;
    FLeftover.clear();
}

void TCustomSocksWSocket::SetSocksLevel(const std::string& value)
{
    if (FState != wsClosed) {
        ReportError("Can't change socks level if not closed");
        return;
    }
    if (value != "4" && value != "5" && value != "4A" && value != "4a") {
        ReportError("Invalid socks level. Must be 4, 4A or 5.");
        return;
    }
    // "4a" is stored as "4A" so the later comparisons with "4A" match either spelling, while the
    // first character '4' selects SOCKS 4 handling for both 4 and 4A.
    FSocksLevel = value == "4a" ? "4A" : value;
}

void TCustomSocksWSocket::SetSocksServer(const std::string& value)
{
    if (FState != wsClosed) {
        ReportError("Can't change socks server if not closed");
        return;
    }
    FSocksServer = platform::trimmed(value);
    // A blank or all-whitespace value leaves the server unassigned, so Connect then makes a plain
    // connection.
    FSocksServerAssigned = !FSocksServer.empty();
    ChangeSocksServer();
}

void TCustomSocksWSocket::SetSocksPort(const std::string& value)
{
    if (FState != wsClosed) {
        ReportError("Can't change socks port if not closed");
        return;
    }
    FSocksPort = platform::trimmed(value);
    FSocksPortAssigned = !FSocksPort.empty();
    ChangeSocksPort();
}

void TCustomSocksWSocket::ChangeSocksServer()
{
    // Makes the next Connect resolve the server address again instead of reusing FAddrNum.
    FAddrResolved = false;
}

void TCustomSocksWSocket::ChangeSocksPort()
{
    // Makes the next Connect resolve both the destination port and the server port again.
    FPortResolved = false;
}

void TCustomSocksWSocket::Listen()
{
    if (FSocksServerAssigned) {
        ReportError("Listening is not supported thru socks server");
        return;
    }
    TCustomWSocket::Listen();
}

void TCustomSocksWSocket::Connect()
{
    // A socket in use is refused by the plain Connect, before anything here
    // could start a negotiation on the live connection.
    if (!FSocksServerAssigned || (FHSocket != INVALID_SOCKET && FState != wsClosed)) {
        TCustomWSocket::Connect();
        return;
    }
    if (platform::lowerCase(FProtoStr) != "tcp") {
        ReportError("tcp is the only protocol supported thru socks server");
        return;
    }
    // The socket connects to the SOCKS server; Addr and Port are the
    // destination the server is asked for.
    try {
        // FDestPort, the destination, is only sent in the SOCKS request, while FPortNum, the port
        // actually dialled, is the server's; both stay cached until a port setting changes.
        if (!FPortResolved) {
            FDestPort = WSocketResolvePort(FPortStr, "tcp");
            FPortNum = WSocketResolvePort(FSocksPort, "tcp");
            FPortResolved = true;
        }
        if (!FAddrResolved) {
            // FAddrNum, the address actually dialled, is the SOCKS server; the destination host in
            // FAddrStr is only sent in the request.
            FAddrNum = WSocketResolveHost(FSocksServer);
            FAddrResolved = true;
        }
    } catch (const ESocketException& e) {
        ReportError("connect: " + e.message());
        return;
    }
    // Setting the phase before the base Connect makes the coming connect notification start the
    // negotiation instead of reaching the normal handling. FRcvCnt and FLeftover are cleared so no
    // bytes from an earlier session are taken as a reply.
    FSocksState = socksMethodSelection;
    FRcvCnt = 0;
    FLeftover.clear();
    TCustomWSocket::Connect();
}

void TCustomSocksWSocket::NotifySocksConnected(uint16_t error)
{
    FNotifier.Fire(OnSocksConnected, this, error);
}

void TCustomSocksWSocket::NotifySocksError(int error, const std::string& msg)
{
    FNotifier.Fire(OnSocksError, this, error, msg);
}

void TCustomSocksWSocket::NotifySocksAuthState(TSocksAuthState state)
{
    FNotifier.Fire(OnSocksAuthState, this, state);
}

void TCustomSocksWSocket::SendRequest(const std::string& bytes)
{
    // A failed send is not reported: the negotiation then waits for a reply
    // or for the connection to close.
    try {
        Send(bytes.data(), static_cast<int>(bytes.size()));
    } catch (const ESocketException&) {
    }
}

void TCustomSocksWSocket::NotifySessionConnected(uint16_t error)
{
    // Outside method selection this is either a plain connection or the final success call from
    // HandleSocksReply, and both go to the base.
    if (FSocksState != socksMethodSelection) {
        TCustomWSocket::NotifySessionConnected(error);
        return;
    }
    // Handlers may destroy the socket; each check of *alive after a notification stops before any
    // member of a destroyed object is touched.
    const auto alive = Alive();
    NotifySocksConnected(error);
    if (!*alive)
        return;
    // A failed TCP connect to the server ends the attempt: the phase returns to idle and the error
    // becomes the connect result.
    if (error != 0) {
        FSocksState = socksIdle;
        TCustomWSocket::NotifySessionConnected(error);
        return;
    }
    // SOCKS 4 and 4A have no method selection, so the connect request is sent at once.
    if (FSocksLevel[0] == '4') {
        SocksDoConnect();
        return;
    }
    // SOCKS 5 method selection:
    //   +-----+----------+---------+
    //   | VER | NMETHODS | METHOD  |   5, 1, 0 (none) or 2 (user/password)
    //   +-----+----------+---------+
    FSocksMethod = FSocksAuthentication == socksAuthenticateUsercode ? 2 : 0;
    std::string request;
    request += '\x05';
    request += '\x01';
    // Exactly one method is offered, and FSocksMethod keeps it so the server's choice can be
    // judged against it.
    request += static_cast<char>(FSocksMethod);
    SendRequest(request);
}

void TCustomSocksWSocket::SocksDoConnect()
{
    // The phase changes before sending so the next reply is parsed as the connect reply.
    FSocksState = socksConnecting;
    std::string request;
    if (FSocksLevel[0] == '4') {
        // SOCKS 4 and 4A connect request:
        //   +----+----+----------+-------------+--------+----+--------------+----+
        //   | 4  | 1  | DSTPORT  | DSTIP       | USERID | 0  | 4A: HOSTNAME | 0  |
        //   +----+----+----------+-------------+--------+----+--------------+----+
        //     1    1       2           4        variable  1     variable      1
        // 4A sends the address 0.0.0.1 and lets the server resolve the name.
        request += '\x04';
        request += '\x01';
        appendPort(request, FDestPort);
        if (FSocksLevel == "4A") {
            request += std::string("\x00\x00\x00\x01", 4);
        } else {
            uint32_t address = 0;
            try {
                // Plain SOCKS 4 carries only an address, so the destination is resolved locally; a
                // failure ends the negotiation with 20017 and the exception's class name and
                // message.
                address = WSocketResolveHost(FAddrStr);
            } catch (const Exception& e) {
                SocksFail(20017, std::string(e.className()) + " " + e.message());
                return;
            }
            request.append(reinterpret_cast<const char*>(&address), 4);
        }
        request += FSocksUsercode;
        request += '\0';
        if (FSocksLevel == "4A") {
            request += FAddrStr;
            request += '\0';
        }
    } else {
        // SOCKS 5 connect request, the destination always as a name:
        //   +-----+-----+-----+------+-----+----------+----------+
        //   | VER | CMD | RSV | ATYP | LEN | DST.ADDR | DST.PORT |
        //   +-----+-----+-----+------+-----+----------+----------+
        //      5     1     0     3      1   variable       2
        const std::string host = FAddrStr.substr(0, 255);
        // The name is cut to 255 bytes because its length travels in a single byte.
        request += '\x05';
        request += '\x01';
        request += '\x00';
        request += '\x03';
        request += static_cast<char>(host.size());
        request += host;
        appendPort(request, FDestPort);
    }
    SendRequest(request);
}

void TCustomSocksWSocket::SocksDoAuthenticate()
{
    FSocksState = socksAuthenticating;
    const auto alive = Alive();
    NotifySocksAuthState(socksAuthBegin);
    if (!*alive)
        return;
    // User name and password (RFC 1929):
    //   +-----+------+----------+------+----------+
    //   | VER | ULEN |  UNAME   | PLEN |  PASSWD  |
    //   +-----+------+----------+------+----------+
    //      1     1    1 to 255     1    1 to 255
    const std::string user = FSocksUsercode.substr(0, 255);
    const std::string password = FSocksPassword.substr(0, 255);
    std::string request;
    // Version 1 of the user/password exchange; both fields were cut to 255 bytes since each length
    // is a single byte.
    request += '\x01';
    request += static_cast<char>(user.size());
    request += user;
    request += static_cast<char>(password.size());
    request += password;
    SendRequest(request);
}

void TCustomSocksWSocket::SocksFail(int error, const std::string& msg)
{
    // The error event comes first; then the phase goes idle so later notifications reach the base,
    // the failure becomes the connect result and the connection closes. Each step is skipped if a
    // handler destroyed the socket.
    const auto alive = Alive();
    NotifySocksError(error, msg);
    if (!*alive)
        return;
    FSocksState = socksIdle;
    TCustomWSocket::NotifySessionConnected(static_cast<uint16_t>(error));
    if (!*alive)
        return;
    CloseConnection(true, static_cast<uint16_t>(error));
}

bool TCustomSocksWSocket::NotifyDataAvailable(uint16_t error)
{
    // Once idle, data goes to the base; during negotiation every byte is read as SOCKS reply and
    // the base never sees it.
    if (FSocksState == socksIdle)
        return TCustomWSocket::NotifyDataAvailable(error);
    HandleSocksReply(error);
    return true;
}

void TCustomSocksWSocket::HandleSocksReply(uint16_t error)
{
    if (error != 0) {
        SocksFail(error, "data receive error");
        return;
    }
    // The read limit keeps a reply inside FRcvBuf. A SOCKS 4 connect reply is exactly 8 bytes, so
    // reading stops there and later data stays in the socket. A SOCKS 5 reply with a name needs 7
    // plus the name length: a 200-byte name raises the limit to 207, a 50-byte name leaves it at
    // 127.
    int limit = 127;
    if (FSocksState == socksConnecting && FSocksLevel[0] == '4')
        limit = 8;
    else if (FSocksState == socksConnecting && FRcvCnt > 4 && FRcvBuf[3] == 3)
        limit = std::max(limit, 7 + FRcvBuf[4]); // a long bound name
    const int room = limit - FRcvCnt;
    // Reaching the limit without a complete reply means more arrived than any valid reply holds.
    if (room <= 0) {
        SocksFail(20001, "too much data availaible");
        return;
    }
    const int n = TCustomWSocket::RecvRaw(FRcvBuf + FRcvCnt, room);
    if (n <= 0)
        return; // nothing yet; the close notification ends a lost connection
    // FReadCount counts negotiation bytes too.
    FReadCount += n;
    FRcvCnt += n;
    const auto alive = Alive();

    switch (FSocksState) {
    case socksMethodSelection: {
        if (FSocksLevel[0] == '4') {
            SocksFail(20001, "TWSocket logic error");
            return;
        }
        if (FRcvCnt < 2)
            return;
        // Cleared before the checks so the next reply is collected from the start of the buffer
        // whatever happens here; bytes past the first two are dropped.
        FRcvCnt = 0;
        if (FRcvBuf[0] != 5) {
            SocksFail(20002, "socks version error");
            return;
        }
        if (FRcvBuf[1] == 0) {
            // The server chose no authentication although user/password was offered, so the skip
            // is reported before connecting.
            if (FSocksMethod != 0) {
                NotifySocksAuthState(socksAuthSkipped);
                if (!*alive)
                    return;
            }
            SocksDoConnect();
        } else if (FRcvBuf[1] == 2) {
            SocksDoAuthenticate();
        } else {
            SocksFail(20003, "authentification method not acceptable");
        }
        return;
    }
    case socksAuthenticating: {
        if (FRcvBuf[0] != 1) {
            SocksFail(20002, "socks version error");
            return;
        }
        // The reply is two bytes, version 1 and status 0 for success, so anything longer fails.
        if (FRcvCnt > 2) {
            SocksFail(20001, "too much data availaible");
            return;
        }
        if (FRcvCnt < 2)
            return;
        if (FRcvBuf[1] != 0) {
            SocksFail(20015, "socks authentication failed");
            return;
        }
        FRcvCnt = 0;
        NotifySocksAuthState(socksAuthOk);
        if (!*alive)
            return;
        SocksDoConnect();
        return;
    }
    case socksConnecting:
        break;
    default:
        SocksFail(20013, "internal error");
        return;
    }

    if (FSocksLevel[0] == '4') {
        // SOCKS 4 reply: 0, status (90 granted), port (2), address (4).
        if (FRcvCnt < 8)
            return;
        FRcvCnt = 0;
        // The SOCKS 4 reply starts with byte 0, then status 90 for granted; 91 to 93 and any other
        // code each end with their own error.
        if (FRcvBuf[0] != 0) {
            SocksFail(20002, "socks version error");
            return;
        }
        switch (FRcvBuf[1]) {
        case 90:
            break;
        case 91: SocksFail(20016, "request rejected or failed"); return;
        case 92: SocksFail(20008, "connection refused"); return;
        case 93: SocksFail(20015, "authentification failed"); return;
        default: SocksFail(20012, "unassigned error #" + std::to_string(FRcvBuf[1])); return;
        }
        // With the phase idle, both notifications below pass straight to the base handling.
        FSocksState = socksIdle;
        NotifySessionConnected(0);
        if (!*alive)
            return;
        NotifyDataAvailable(0);
        return;
    }

    // SOCKS 5 reply:
    //   +-----+-----+-----+------+----------+----------+
    //   | VER | REP | RSV | ATYP | BND.ADDR | BND.PORT |
    //   +-----+-----+-----+------+----------+----------+
    //      1     1     1     1    4 or 1+n       2
    if (FRcvBuf[0] != 5) {
        SocksFail(20002, "socks version error");
        return;
    }
    // An error is acted on as soon as the status byte arrives, without waiting for the rest. Codes
    // 1 to 8 map to 20003 plus the code, so "connection refused" (5) becomes 20008, the number the
    // SOCKS 4 refusal uses too.
    if (FRcvCnt >= 2 && FRcvBuf[1] != 0) {
        static const char* const texts[] = {
            nullptr,
            "general SOCKS server failure",
            "connection not allowed by ruleset",
            "network unreachable",
            "host unreachable",
            "connection refused",
            "time to live expired",
            "command not supported",
            "address type not supported",
        };
        const int code = FRcvBuf[1];
        if (code <= 8)
            SocksFail(20003 + code, texts[code]);
        else
            SocksFail(20012, "unassigned error #" + std::to_string(code));
        return;
    }
    // The address type is byte 3 and a name's length is byte 4, so five bytes are needed before
    // the total length is known.
    if (FRcvCnt <= 4)
        return;
    const int type = FRcvBuf[3];
    // An IPv4 reply is 4 header bytes, 4 address bytes and 2 port bytes, 10 in all; a name reply
    // is 4 + 1 length byte + name + 2, so a 9-byte name gives 16. Any other type gets 5 only so
    // that it fails below.
    const int length = type == 1 ? 10 : type == 3 ? 7 + FRcvBuf[4] : 5;
    if (FRcvCnt < length)
        return;
    if (type == 1) {
        uint32_t address;
        std::memcpy(&address, FRcvBuf + 4, 4);
        FBoundAddr = platform::addressToText(address);
    } else if (type == 3) {
        FBoundAddr.assign(reinterpret_cast<const char*>(FRcvBuf + 5), FRcvBuf[4]);
    } else {
        SocksFail(20011, "address type not supported");
        return;
    }
    // The port is the last two bytes, high byte first: 0x1F then 0x90 gives "8080".
    FBoundPort = std::to_string(FRcvBuf[length - 2] << 8 | FRcvBuf[length - 1]);
    // Bytes read past the reply are already application data; they are kept for RecvRaw and
    // BytesWaiting.
    FLeftover.assign(reinterpret_cast<const char*>(FRcvBuf + length), static_cast<size_t>(FRcvCnt - length));
    FRcvCnt = 0;
    FSocksState = socksIdle;
    NotifySessionConnected(0);
    if (!*alive)
        return;
    NotifyDataAvailable(0);
}

void TCustomSocksWSocket::NotifySessionClosed(uint16_t error)
{
    // A close during authentication is reported as a failed authentication before the usual close
    // handling.
    if (FSocksState == socksAuthenticating) {
        const auto alive = Alive();
        NotifySocksAuthState(socksAuthFailed);
        if (!*alive)
            return;
    }
    TCustomWSocket::NotifySessionClosed(error);
}

void TCustomSocksWSocket::NotifyDataSent(uint16_t error)
{
    // The negotiation's own requests are nobody else's business.
    if (FSocksState == socksIdle)
        TCustomWSocket::NotifyDataSent(error);
}

int TCustomSocksWSocket::BytesWaiting()
{
    // Leftover bytes are counted alone; socket data is reported only once they are used up.
    if (!FLeftover.empty())
        return static_cast<int>(FLeftover.size());
    return TCustomWSocket::BytesWaiting();
}

int TCustomSocksWSocket::RecvRaw(void* buffer, int length)
{
    // Leftover bytes are served first so data arrives in order; a length of 0 or less goes to the
    // base unchanged.
    if (FLeftover.empty() || length <= 0)
        return TCustomWSocket::RecvRaw(buffer, length);
    // With 10 leftover bytes and a length of 4, four are copied and six remain for the next call.
    const int count = std::min(length, static_cast<int>(FLeftover.size()));
    std::memcpy(buffer, FLeftover.data(), static_cast<size_t>(count));
    FLeftover.erase(0, static_cast<size_t>(count));
    ++FRawReads;
    return count;
}
