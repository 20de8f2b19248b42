#pragma once

#include "net/TCustomWSocket.h"

enum TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };
enum TSocksAuthState { socksAuthBegin, socksAuthOk, socksAuthFailed, socksAuthSkipped };
enum TSocksNegotiationPhase { socksIdle, socksMethodSelection, socksAuthenticating, socksConnecting };

using TSocksErrorEvent = std::function<void(TCustomWSocket* Sender, int Error, const std::string& Msg)>;
using TSocksAuthStateEvent = std::function<void(TCustomWSocket* Sender, TSocksAuthState AuthState)>;

// A TCP connection through a SOCKS 4, 4A or 5 server. With SocksServer set,
// Connect connects to the server, negotiates, and only then reports the
// session as connected; bytes that follow the server's final reply are
// delivered as the first data. The SOCKS settings return to their defaults
// at every close, so they are set again before each connection.
class TCustomSocksWSocket : public TCustomWSocket {
public:
    TCustomSocksWSocket();

    const std::string& SocksLevel() const { return FSocksLevel; }
    void SetSocksLevel(const std::string& value);
    const std::string& SocksServer() const { return FSocksServer; }
    void SetSocksServer(const std::string& value);
    const std::string& SocksPort() const { return FSocksPort; }
    void SetSocksPort(const std::string& value);
    const std::string& SocksUsercode() const { return FSocksUsercode; }
    void SetSocksUsercode(const std::string& value) { FSocksUsercode = value; }
    const std::string& SocksPassword() const { return FSocksPassword; }
    void SetSocksPassword(const std::string& value) { FSocksPassword = value; }
    TSocksAuthentication SocksAuthentication() const { return FSocksAuthentication; }
    void SetSocksAuthentication(TSocksAuthentication value) { FSocksAuthentication = value; }
    // What the SOCKS 5 server reported as the address it bound for us.
    const std::string& ProxyBoundAddr() const { return FBoundAddr; }
    const std::string& ProxyBoundPort() const { return FBoundPort; }
    TSocksNegotiationPhase NegotiationPhase() const { return FSocksState; }

    TSessionConnected OnSocksConnected;
    TSocksErrorEvent OnSocksError;
    TSocksAuthStateEvent OnSocksAuthState;

    void Connect() override;
    void Listen() override;
    int BytesWaiting() override;

protected:
    void ResetDefaults() override;
    bool NotifyDataAvailable(uint16_t error) override;
    void NotifySessionConnected(uint16_t error) override;
    void NotifySessionClosed(uint16_t error) override;
    void NotifyDataSent(uint16_t error) override;
    int RecvRaw(void* buffer, int length) override;

    virtual void NotifySocksConnected(uint16_t error);
    virtual void ChangeSocksPort();
    virtual void ChangeSocksServer();
    virtual void NotifySocksError(int error, const std::string& msg);
    void NotifySocksAuthState(TSocksAuthState state);

private:
    void SocksDoConnect();
    void SocksDoAuthenticate();
    void SocksFail(int error, const std::string& msg);
    void HandleSocksReply(uint16_t error);
    void SendRequest(const std::string& bytes);

    std::string FSocksLevel = "5";
    std::string FSocksServer;
    std::string FSocksPort;
    std::string FSocksUsercode;
    std::string FSocksPassword;
    TSocksAuthentication FSocksAuthentication = socksNoAuthentication;
    bool FSocksServerAssigned = false;
    bool FSocksPortAssigned = false;
    TSocksNegotiationPhase FSocksState = socksIdle;
    int FSocksMethod = 0;
    uint16_t FDestPort = 0;
    std::string FBoundAddr;
    std::string FBoundPort;
    // The reply being collected. A SOCKS 5 reply carrying a host name can be
    // 262 bytes long, so the buffer holds that much.
    unsigned char FRcvBuf[300] = {};
    int FRcvCnt = 0;
    std::string FLeftover;
};
