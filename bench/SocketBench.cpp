// Loopback throughput of the asynchronous socket next to a plain blocking
// POSIX loop with the same 1460-byte writes, line mode on many short lines,
// and the peak memory while 100 MB pass to a slow reader.
#include "net/TCustomSyncWSocket.h"
#include "platform/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Every send in both throughput benchmarks and in Feeder has this size, so the asynchronous and
// blocking cases use the same write pattern.
constexpr int writeSize = 1460;
// 64 MiB (67,108,864 bytes) per iteration; SetBytesProcessed multiplies it by the iteration count.
constexpr int64_t throughputBytes = 64 << 20;

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A blocking listening socket on a free loopback port.
int listenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    // getsockname reads back the port the kernel gave the port-0 bind, and callers connect to it
    // through the out parameter.
    port = ntohs(a.sin_port);
    return fd;
}

// Runs the message loop in 10 ms waits until done is true, so socket events and their callbacks
// fire on this thread; a condition still false 5 minutes after the start throws runtime_error
// instead of hanging the run.
void pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("benchmark watchdog: no progress for 5 minutes");
        platform::waitForMessages(10);
    }
}

// A connected pair of our sockets: a listening one hands its connection to
// `server`, `client` connects to it.
struct Pair {
    // Only accepts: its OnSessionAvailable passes the accepted connection to server through Dup.
    TWSocket listener;
    TWSocket server;
    TWSocket client;

    Pair()
    {
        listener.SetAddr("127.0.0.1");
        listener.SetPort("0");
        listener.OnSessionAvailable = [this](TCustomWSocket*, uint16_t) { server.Dup(listener.Accept()); };
        listener.Listen();
        client.SetAddr("127.0.0.1");
        // The listener was given port "0", so the client takes the real port as text, and only
        // after Listen.
        client.SetPort(listener.LocalPortText());
        client.Connect();
        // Construction returns only when both ends report wsConnected, so a benchmark can start
        // sending at once.
        pumpUntil([this] { return client.State() == wsConnected && server.State() == wsConnected; });
    }
};

// Keeps a sender's queue filled with 1460-byte sends until `total` bytes are
// queued: a batch goes in each time the previous one has left.
struct Feeder {
    // One write of filler, reused by every Send.
    std::string block = std::string(writeSize, 'x');
    int64_t queued = 0;
    int64_t total;
    int batch;

    Feeder(TWSocket& s, int64_t total, int batch) : total(total), batch(batch)
    {
        // Each OnDataSent queues the next batch. The feed call below starts the chain: without it
        // nothing is sent, so OnDataSent would never fire.
        s.OnDataSent = [this](TCustomWSocket* sender, uint16_t) { feed(*sender); };
        feed(s);
    }
    void feed(TCustomWSocket& s)
    {
        // queued is checked before each write, so the last batch can pass total. For 64 MiB that
        // means 45,965 writes, or 67,108,900 bytes, which is 36 bytes over.
        for (int i = 0; i < batch && queued < total; ++i) {
            s.Send(block.data(), writeSize);
            queued += writeSize;
        }
    }
};

// Each iteration builds a new connected pair, so connection setup falls inside the timed region;
// the server drains at most 64 KB per OnDataAvailable.
void BM_WSocketLoopback(benchmark::State& state)
{
    for (auto _ : state) {
        Pair pair;
        int64_t received = 0;
        std::string buffer(65536, '\0');
        pair.server.OnDataAvailable = [&](TCustomWSocket* s, uint16_t) {
            const int n = s->Receive(buffer.data(), static_cast<int>(buffer.size()));
            if (n > 0)
                received += n;
        };
        Feeder feeder(pair.client, throughputBytes, 256);
        // Ends at the first count at or above the target, and with Feeder's overshoot that count
        // can be 67,108,900.
        pumpUntil([&] { return received >= throughputBytes; });
    }
    state.SetBytesProcessed(state.iterations() * throughputBytes);
}

// The blocking counterpart: a sender thread connects and writes, and this thread accepts and reads
// until the sender closes.
void BM_PosixBlockingLoopback(benchmark::State& state)
{
    for (auto _ : state) {
        int port = 0;
        const int listener = listenLoopback(port);
        std::thread sender([port] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in a = loopback(port);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            const std::string block(writeSize, 'x');
            for (int64_t sent = 0; sent < throughputBytes;) {
                // The last write is cut to the bytes still due, so exactly throughputBytes go out;
                // for 64 MiB it carries 67,108,864 − 45,964·1460 = 1,424 bytes.
                const size_t size = static_cast<size_t>(std::min<int64_t>(writeSize, throughputBytes - sent));
                if (::send(fd, block.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
                    break;
                sent += static_cast<int64_t>(size);
            }
            ::close(fd);
        });
        const int fd = ::accept(listener, nullptr, nullptr);
        std::string buffer(65536, '\0');
        int64_t received = 0;
        // recv returns 0 once the sender has closed, and a negative result also ends the loop.
        for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            received += n;
        sender.join();
        ::close(fd);
        ::close(listener);
        // A sender that stopped early leaves received short, and the run is marked with an error.
        if (received != throughputBytes)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(state.iterations() * throughputBytes);
}

// Lines of 12 bytes, written by a plain peer in 64 KB pieces, counted by a
// line-mode socket.
void BM_LineMode(benchmark::State& state)
{
    // Set by Arg: 1,000,000 or 10,000,000 lines.
    const int64_t lines = state.range(0);
    const std::string line = "abcdefghij\r\n";
    for (auto _ : state) {
        int port = 0;
        const int listener = listenLoopback(port);
        TWSocket s;
        int64_t seen = 0;
        char buffer[64];
        // seen counts each callback whose Receive returns data, and the wait below compares that
        // count with lines.
        s.OnDataAvailable = [&](TCustomWSocket* sender, uint16_t) {
            if (sender->Receive(buffer, sizeof buffer) > 0)
                ++seen;
        };
        s.SetLineMode(true);
        s.SetAddr("127.0.0.1");
        s.SetPort(std::to_string(port));
        s.Connect();
        std::thread writer([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::string piece;
            // Packs whole lines up to 64 KB: 5,461 lines of 12 bytes make 65,532 bytes, because
            // one more line would exceed 65,536.
            while (piece.size() + line.size() <= 65536)
                piece += line;
            const int64_t perPiece = static_cast<int64_t>(piece.size() / line.size());
            for (int64_t written = 0; written < lines;) {
                // The last piece is shortened: for 1,000,000 lines, 183 full pieces carry 999,363
                // lines and a final piece carries 637.
                const int64_t count = std::min(perPiece, lines - written);
                const size_t bytes = static_cast<size_t>(count) * line.size();
                // send may accept fewer bytes than asked, so the rest of the piece is sent again
                // from done.
                for (size_t done = 0; done < bytes;) {
                    const ssize_t n = ::send(fd, piece.data() + done, bytes - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    done += static_cast<size_t>(n);
                }
                written += count;
            }
            ::close(fd);
        });
        // The writer blocks in send while this thread pumps the loop that drains the socket; it is
        // joined only after every line is counted.
        pumpUntil([&] { return seen >= lines; });
        writer.join();
        ::close(listener);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

long peakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's high-water mark in kilobytes on Linux, and it never goes down.
    return usage.ru_maxrss;
}

// 100 MB through a socket whose reader drains it slowly: the sender queues
// more only as the network takes it, so memory stays with what is queued.
void BM_SlowReaderPeakMemory(benchmark::State& state)
{
    // 104,857,600 bytes.
    constexpr int64_t total = 100 << 20;
    long growth = 0;
    for (auto _ : state) {
        int port = 0;
        const int listener = listenLoopback(port);
        // Because the peak never shrinks, growth measures how far this transfer raised the
        // high-water mark; it is 0 if memory stayed below an earlier peak.
        const long before = peakRssKb();
        std::atomic<int64_t> received{0};
        std::thread reader([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::string buffer(65536, '\0');
            for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
                received += n;
                // A 300 µs pause after each read of up to 64 KB keeps the reader slower than the
                // sender, so the sender's queue has to wait on the network.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            ::close(fd);
        });
        {
            // Scoped so that the socket and its feeder end before reader.join, which waits for the
            // reader's recv loop to finish.
            TWSocket s;
            s.SetAddr("127.0.0.1");
            s.SetPort(std::to_string(port));
            s.Connect();
            pumpUntil([&] { return s.State() == wsConnected; });
            // A batch of 64 puts at most 93,440 bytes (64 × 1460) into the queue per refill.
            Feeder feeder(s, total, 64);
            pumpUntil([&] { return received >= total; });
        }
        reader.join();
        ::close(listener);
        // With Iterations(1) set below, this is measured once, from a peak that no earlier
        // iteration has raised.
        growth = peakRssKb() - before;
    }
    state.counters["peak_rss_growth_kb"] = static_cast<double>(growth);
    state.SetBytesProcessed(state.iterations() * total);
}

} // namespace

BENCHMARK(BM_SlowReaderPeakMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WSocketLoopback)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixBlockingLoopback)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMode)->Arg(1'000'000)->Arg(10'000'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
