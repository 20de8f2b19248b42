/*
 * Runs one OpenSSL client connection through two memory BIOs, so no socket is touched here. Client
 * contexts are built once for each CA file and shared by the sessions made from them. Each session
 * keeps its own SSL object and moves from handshaking to open, ending closed or failed. Calls
 * whose failure gets reported clear the thread's error queue first, so the reason that fail
 * gathers belongs to that call.
 */
#include "net/TTlsSession.h"

#include "basis/Exceptions.h"

#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;

// OpenSSL's reason for the oldest error of this thread, emptied afterwards.
std::string takeOpenSslReason()
{
    std::string reason;
    // The whole queue is drained so that no stale error reaches a later call. Only the first,
    // oldest reason is kept, or a bare reason number when OpenSSL has no text for it.
    while (const unsigned long code = ERR_get_error()) {
        if (reason.empty()) {
            const char* text = ERR_reason_error_string(code);
            reason = text != nullptr ? text : "error " + std::to_string(ERR_GET_REASON(code));
        }
    }
    return reason;
}

// A client context: TLS 1.2 or later, peers verified against the system's
// store and the extra CA file. Loading the store takes a few milliseconds,
// so a context is kept per CA file and made anew when the file changes.
std::shared_ptr<SSL_CTX> clientContext(const std::string& caFile)
{
    std::string key = caFile;
    if (!caFile.empty()) {
        struct stat info{};
        if (::stat(caFile.c_str(), &info) != 0)
            throw ESocketException("TTlsSession: CA file '" + caFile + "' cannot be read");
        // The key adds the file's modification time and size, so an edited file gets a fresh
        // context at the next session. An empty caFile keys the system store alone.
        key += '\n' + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) +
               '\n' + std::to_string(info.st_size);
    }
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<SSL_CTX>> contexts;
    // The lock spans both lookup and creation, so threads that start at once build only one
    // context per key.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = contexts.find(key);
    if (found != contexts.end())
        return found->second;

    ERR_clear_error();
    // Until it is released, ContextPtr frees the context if any of the checks below throws.
    ContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        throw ESocketException("TTlsSession: no TLS context: " + takeOpenSslReason());
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write take only part of a buffer. A moving buffer lets the retry in
    // writePlain resume from a later address.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_set_default_verify_paths(context.get()) != 1)
        throw ESocketException("TTlsSession: the system's trust store cannot be read: " + takeOpenSslReason());
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1)
        throw ESocketException("TTlsSession: CA file '" + caFile + "' holds no certificate that can be read: " +
                               takeOpenSslReason());
    // Files that changed leave their old contexts behind; a handful at most.
    if (contexts.size() >= 8)
        contexts.clear();
    // Sessions hold shared pointers, so contexts dropped from the map by the clear above stay
    // alive until their last session goes.
    std::shared_ptr<SSL_CTX> shared(context.release(), ContextFree());
    contexts.emplace(key, shared);
    return shared;
}

bool isIpAddress(const std::string& host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

} // namespace

struct TTlsSession::Impl {
    std::shared_ptr<SSL_CTX> context;
    SSL* ssl = nullptr;
    BIO* input = nullptr;  // ciphertext from the network, owned by ssl
    BIO* output = nullptr; // ciphertext for the network, owned by ssl
    std::string hostName;

    // SSL_free also frees both BIOs once SSL_set_bio has handed them over.
    ~Impl() { SSL_free(ssl); }
};

TTlsSession::TTlsSession(const Settings& settings) : d_(std::make_unique<Impl>())
{
    d_->context = clientContext(settings.caFile);
    d_->hostName = settings.hostName;
    ERR_clear_error();
    d_->ssl = SSL_new(d_->context.get());
    d_->input = BIO_new(BIO_s_mem());
    d_->output = BIO_new(BIO_s_mem());
    // If SSL_new succeeded but a BIO did not, the throw still reaches ~Impl, because d_ is fully
    // built, and that frees ssl. The BIOs are not yet owned by it, so they are freed here.
    if (d_->ssl == nullptr || d_->input == nullptr || d_->output == nullptr) {
        BIO_free(d_->input);
        BIO_free(d_->output);
        throw ESocketException("TTlsSession: no TLS session: " + takeOpenSslReason());
    }
    // An empty input BIO means "wait for more", not "end of stream".
    BIO_set_mem_eof_return(d_->input, -1);
    SSL_set_bio(d_->ssl, d_->input, d_->output);
    // Sets the client role, so the first handshake() writes the ClientHello into the output BIO.
    SSL_set_connect_state(d_->ssl);

    const std::string& host = settings.hostName;
    bool named;
    // A literal address is checked against the certificate's IP entries and sent without SNI. A
    // name is set both for the verify check and as SNI.
    if (isIpAddress(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(d_->ssl), host.c_str()) == 1;
    } else {
        // The whole name must match; a wildcard stands for one label only.
        SSL_set_hostflags(d_->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set1_host(d_->ssl, host.c_str()) == 1 &&
                SSL_set_tlsext_host_name(d_->ssl, host.c_str()) == 1;
    }
    if (host.empty() || !named)
        throw ESocketException("TTlsSession: '" + host + "' cannot be checked as a host name");
}

TTlsSession::~TTlsSession() = default;

void TTlsSession::feed(const void* data, size_t count)
{
    if (count > 0 && state_ != tlsFailed)
        BIO_write(d_->input, data, static_cast<int>(count));
}

void TTlsSession::endOfInput()
{
    inputEnded_ = true;
    if (state_ == tlsHandshaking) {
        // Whatever was fed may still finish (or fail) the handshake.
        handshake();
        if (state_ == tlsHandshaking) {
            state_ = tlsFailed;
            error_ = "the server closed the connection during the TLS handshake";
        }
    }
}

size_t TTlsSession::pendingOutput() const
{
    return BIO_ctrl_pending(d_->output);
}

size_t TTlsSession::take(void* buffer, size_t max)
{
    if (max == 0 || pendingOutput() == 0)
        return 0;
    // BIO_read takes an int, so a request is capped at 1 GiB and a larger backlog needs a further
    // call. A read error yields 0.
    const int count = BIO_read(d_->output, buffer, static_cast<int>(max > 1u << 30 ? 1u << 30 : max));
    return count > 0 ? static_cast<size_t>(count) : 0;
}

std::string TTlsSession::takeAll()
{
    // The string is sized to what is pending, then shrunk to what take actually read.
    std::string bytes(pendingOutput(), '\0');
    bytes.resize(take(bytes.data(), bytes.size()));
    return bytes;
}

TTlsSession::State TTlsSession::handshake()
{
    if (state_ != tlsHandshaking)
        return state_;
    ERR_clear_error();
    const int result = SSL_do_handshake(d_->ssl);
    if (result == 1) {
        state_ = tlsOpen;
        return state_;
    }
    const int error = SSL_get_error(d_->ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // With memory BIOs, WANT_READ means the input ran dry. Once endOfInput was called and
        // nothing unread is left, no more bytes can come, so the handshake fails instead of
        // waiting.
        if (inputEnded_ && BIO_ctrl_pending(d_->input) == 0) {
            state_ = tlsFailed;
            error_ = "the server closed the connection during the TLS handshake";
        }
        return state_;
    }
    return fail(error, "the TLS handshake");
}

TTlsSession::State TTlsSession::fail(int sslError, const char* during)
{
    state_ = tlsFailed;
    // A failed verify shows up as a generic handshake error, so the verify result is checked first
    // to name the real cause.
    const long verified = SSL_get_verify_result(d_->ssl);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        error_ = "host name mismatch: the server's certificate is not for " + d_->hostName;
    } else if (verified != X509_V_OK) {
        error_ = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
    } else {
        std::string reason = takeOpenSslReason();
        if (reason.empty())
            reason = sslError == SSL_ERROR_SYSCALL ? "unexpected end of the stream" : "error " + std::to_string(sslError);
        error_ = std::string(during) + " failed: " + reason;
    }
    // Cleared so that a later call does not pick up these reasons.
    ERR_clear_error();
    return state_;
}

int TTlsSession::readPlain(void* buffer, int length)
{
    // Reading drives an unfinished handshake first, so a caller may simply read. It answers 0
    // while the handshake still waits for input.
    if (state_ == tlsHandshaking)
        handshake();
    if (state_ != tlsOpen)
        return state_ == tlsHandshaking ? 0 : -1;
    if (length <= 0)
        return 0;
    ERR_clear_error();
    const int result = SSL_read(d_->ssl, buffer, length);
    if (result > 0)
        return result;
    const int error = SSL_get_error(d_->ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // After the handshake, running out of input for good counts as the peer closing, not as a
        // failure.
        if (inputEnded_ && BIO_ctrl_pending(d_->input) == 0) {
            state_ = tlsClosed;
            return -1;
        }
        return 0;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
        state_ = tlsClosed;
        return -1;
    }
    fail(error, "reading a TLS record");
    return -1;
}

bool TTlsSession::hasBufferedInput() const
{
    if (state_ == tlsFailed)
        return false;
    return SSL_has_pending(d_->ssl) == 1 || BIO_ctrl_pending(d_->input) > 0;
}

int TTlsSession::writePlain(const void* data, int length)
{
    // A length of 0 or less writes nothing and answers 0.
    if (state_ != tlsOpen)
        return -1;
    int written = 0;
    // The output BIO grows as needed, so every write goes through whole.
    while (written < length) {
        ERR_clear_error();
        const int result = SSL_write(d_->ssl, static_cast<const char*>(data) + written, length - written);
        if (result <= 0) {
            fail(SSL_get_error(d_->ssl, result), "writing a TLS record");
            return -1;
        }
        written += result;
    }
    return written;
}

void TTlsSession::close()
{
    // Only a finished handshake gets a close_notify. SSL_shutdown's result and errors are ignored,
    // because the alert, if one was made, waits in the output BIO.
    if (state_ == tlsOpen || state_ == tlsClosed) {
        ERR_clear_error();
        SSL_shutdown(d_->ssl);
        ERR_clear_error();
    }
    // A failed session stays failed and keeps its errorText. A session still handshaking is closed
    // without an alert.
    if (state_ != tlsFailed)
        state_ = tlsClosed;
}

std::string TTlsSession::version() const
{
    return state_ == tlsOpen || state_ == tlsClosed ? SSL_get_version(d_->ssl) : "";
}
