// An error on a channel with mail switched on while the SMTP server takes
// the connection and never answers: what one TChannel.error costs its
// caller (the mail writer only queues; it never waits for the server), and
// what ten thousand errors in a row leave in the queue and in memory.
#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "bench/MemoryUsage.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugWriters.h"
#include "mail/TMailQueue.h"
#include "mail/TMailWriter.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A listening socket on 127.0.0.1 that is never accepted from: connections
// wait in its backlog and no greeting ever comes.
class SilentServer {
public:
    SilentServer()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 1024);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// A workspace whose channel "bench" mails its errors to the silent server.
class MailWorkspace {
public:
    MailWorkspace() : cwd_(dir_.path())
    {
        startDebugModule(dir_.path() + "/");
        testsupport::writeFile(dir_.file("debug.properties"),
                               "system.debug.errorsystemout=false\nsystem.debug.tracesystemout=false\n"
                               "bench.debug.mail.enabled=true\n"
                               "bench.debug.error-mail.recipients=ops@ravelin.test\n");
        testsupport::writeFile(dir_.file("system.properties"),
                               "system.mail-enabled=true\nsystem.smtp-host.address=127.0.0.1\n"
                               "system.smtp-host.port=" + std::to_string(server_.port()) + "\n"
                               "system.from-header=Ravelin Errors <errors@ravelin.test>\n"
                               "system.host=gate\nsystem.host.display=Front Gate\nsystem.host.environment=bench\n");
        channel_ = std::make_unique<TChannel>("bench");
        const std::unique_ptr<TArrayList> writers = channel_->errorWriters->get<TMailWriter>();
        writer_ = writers && writers->size() == 1 ? static_cast<TMailWriter*>(writers->get(0)) : nullptr;
    }
    ~MailWorkspace()
    {
        channel_.reset();
        startDebugModule();
    }

    TChannel& channel() { return *channel_; }
    // Null when the channel could not make its mail writer.
    TMailWriter* writer() { return writer_; }

private:
    SilentServer server_;
    testsupport::TempDir dir_;
    testsupport::ChangeDirectory cwd_;
    std::unique_ptr<TChannel> channel_;
    TMailWriter* writer_ = nullptr;
};

const IOException failure("TMainForm.readLog: the default tariff is missing.");

// One error report; the message loop runs between the timed calls, as the
// program's loop would, so the first mail's connection is under way.
void BM_ErrorOnMailChannel(benchmark::State& state)
{
    MailWorkspace workspace;
    if (!workspace.writer()) {
        state.SkipWithError("the channel has no mail writer");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        workspace.channel().error(&failure, "calculation failed", 1);
        if (++n % 64 == 0) {
            state.PauseTiming();
            platform::processMessages();
            state.ResumeTiming();
        }
    }
    state.counters["queued"] = workspace.writer()->queue().messages().size();
}
BENCHMARK(BM_ErrorOnMailChannel)->Unit(benchmark::kMicrosecond);

// Ten thousand errors in a row: the queue keeps at most its 255 mails, and
// the peak resident set after the first thousand is the peak at the end.
void BM_TenThousandErrors(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MailWorkspace workspace;
        if (!workspace.writer()) {
            state.SkipWithError("the channel has no mail writer");
            return;
        }
        benchsupport::resetPeakMemory();
        int32_t mostQueued = 0;
        int64_t peakAfterFirstThousand = 0;
        state.ResumeTiming();
        for (int i = 1; i <= 10'000; ++i) {
            workspace.channel().error(&failure, "calculation failed " + std::to_string(i), 1);
            if (i % 100 == 0)
                platform::processMessages();
            mostQueued = std::max(mostQueued, workspace.writer()->queue().messages().size());
            if (i == 1'000)
                peakAfterFirstThousand = benchsupport::peakMemory();
        }
        state.PauseTiming();
        state.counters["most_queued"] = mostQueued;
        state.counters["peak_rss_MB_at_1k"] = static_cast<double>(peakAfterFirstThousand) / 1e6;
        state.counters["peak_rss_MB_at_10k"] = static_cast<double>(benchsupport::peakMemory()) / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TenThousandErrors)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
