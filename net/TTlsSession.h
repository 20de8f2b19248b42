#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The client side of one TLS connection, as a byte filter that never touches
// a socket: ciphertext the network delivered is fed in, ciphertext for the
// network is taken out, and the plaintext lies in between. The socket layer
// moves the bytes; this class only turns them.
//
//     network -> feed() -> [ read BIO ] -> TLS -> readPlain()   -> caller
//     network <- take() <- [ write BIO] <- TLS <- writePlain()  <- caller
//
// After every call that may make TLS records (handshake(), readPlain(),
// writePlain(), close()) the caller sends what take() gives.
//
// Verification is always on: the peer's chain must end in a certificate of
// the system's trust store or of the extra CA file, be valid now, and name
// the host (DNS name, or IP address for a dotted address). The host name
// also goes out as SNI, unless it is an IP address. TLS 1.2 at least.
class TTlsSession {
public:
    enum State {
        tlsHandshaking, // handshake() has more to do
        tlsOpen,        // plaintext flows both ways
        tlsClosed,      // the peer ended the session (close_notify, or end of input after the handshake)
        tlsFailed,      // handshake or record failure: errorText() says why
    };

    struct Settings {
        std::string hostName; // the name the certificate must carry; sent as SNI
        std::string caFile;   // optional PEM file of further trusted certificates
    };

    // Raises ESocketException when the context cannot be set up (for
    // example a CA file that cannot be read); the message says why.
    explicit TTlsSession(const Settings& settings);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    State state() const { return state_; }
    // Why the session failed, in words: "certificate verify failed:
    // self-signed certificate", "host name mismatch: ...", "the server closed
    // the connection during the TLS handshake", or OpenSSL's reason.
    const std::string& errorText() const { return error_; }

    // Ciphertext received from the network.
    void feed(const void* data, size_t count);
    // The network has no more to give (the peer closed the connection).
    void endOfInput();
    // Ciphertext waiting to go out; take() removes up to `max` bytes of it.
    size_t pendingOutput() const;
    size_t take(void* buffer, size_t max);
    std::string takeAll();

    // Drives the handshake as far as the input fed so far allows.
    State handshake();

    // Plaintext: up to `length` bytes. Answers the count; 0 when nothing can
    // be read until more input is fed; -1 once the session is closed or failed.
    int readPlain(void* buffer, int length);
    // True while input is held that may yield plaintext: records decrypted
    // but not read, or ciphertext fed but not yet looked at. Such data
    // counts as received, so that no notification is lost to it.
    bool hasBufferedInput() const;
    // Encrypts `length` bytes (all of them; only while open). Answers the
    // count, or -1 when the session is not open.
    int writePlain(const void* data, int length);

    // Sends the closing alert (take() it afterwards). Nothing more is written.
    void close();

    // The TLS version agreed, "TLSv1.3" for example; empty before.
    std::string version() const;

private:
    State fail(int sslResult, const char* during);

    struct Impl;
    std::unique_ptr<Impl> d_;
    State state_ = tlsHandshaking;
    std::string error_;
    bool inputEnded_ = false;
};
