// Messages per second delivered to one local aiosmtpd, one connection per
// message (HELO, MAIL, RCPT, DATA with a 2 KB body, QUIT): our client next to
// Python's smtplib doing the same against the same server in the same run.
// And the peak resident set size while our client sends 10,000 messages.
#include "net/TSmtpCli.h"
#include "platform/MessageLoop.h"
#include "tests/net/SmtpTestSupport.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int messagesPerRun = 1000;

// 32 lines of 62 characters and their line ends: 2048 bytes.
std::vector<std::string> bodyLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 32; ++i) {
        std::string line = "Line " + std::to_string(i) + " of the benchmark message ";
        line.resize(62, 'x');
        lines.push_back(line);
    }
    return lines;
}

// The one server both clients send to; none (and the benchmark skipped)
// when it cannot run here.
smtptest::SmtpServer* serverOrSkip(benchmark::State& state)
{
    static smtptest::SmtpServer instance("Discard");
    static const std::string whyNot = [] {
        instance.process().setWatchdogLimit(std::chrono::minutes(15));
        return instance.process().start();
    }();
    if (whyNot.empty())
        return &instance;
    state.SkipWithError(whyNot.c_str());
    return nullptr;
}

// Sends one message: each request is started from the request-done of the
// one before, as a program would drive the client.
bool sendOne(const std::string& port, const std::vector<std::string>& body)
{
    TSmtpCli client;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetSignOn("bench.test");
    client.SetFromName("from@bench.test");
    client.SetRcptName({"to@bench.test"});
    client.SetHdrFrom("from@bench.test");
    client.SetHdrTo("to@bench.test");
    client.SetHdrSubject("bench");
    client.SetMailMessage(body);
    bool finished = false, failed = false;
    client.OnRequestDone = [&](TCustomSmtpClient* c, TSmtpRequest request, uint16_t error) {
        if (error != 0) {
            failed = finished = true;
        } else if (request == smtpRqOpen) {
            c->RequestMail();
        } else if (request == smtpRqMail) {
            c->RequestQuit();
        } else {
            finished = true;
        }
    };
    client.RequestOpen();
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && std::chrono::steady_clock::now() < stop)
        platform::waitForMessages(100);
    return finished && !failed;
}

void BM_OurClient(benchmark::State& state)
{
    smtptest::SmtpServer* s = serverOrSkip(state);
    if (!s)
        return;
    const std::vector<std::string> body = bodyLines();
    for (auto _ : state)
        for (int i = 0; i < messagesPerRun; ++i)
            if (!sendOne(s->portText(), body)) {
                state.SkipWithError("a message failed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * messagesPerRun);
}
BENCHMARK(BM_OurClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PythonSmtplib(benchmark::State& state)
{
    smtptest::SmtpServer* s = serverOrSkip(state);
    if (!s)
        return;
    // The same header lines and body as our client sends.
    testsupport::TempDir dir;
    std::string message = "From: from@bench.test\r\nTo: to@bench.test\r\nSubject: bench\r\n"
                          "Sender: from@bench.test\r\nMime-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                          "Date: Sat, 5 Dec 2026 14:03:09 +0100\r\n\r\n";
    for (const std::string& line : bodyLines())
        message += line + "\r\n";
    testsupport::writeFile(dir.file("body"), message);
    const std::string command = "/usr/bin/python3 " RAVELIN_BENCH_DIR "/smtp_send.py " +
                                s->portText() + " " + std::to_string(messagesPerRun) + " " +
                                dir.file("body");
    for (auto _ : state) {
        FILE* python = ::popen(command.c_str(), "r");
        double seconds = 0;
        const bool read = python && std::fscanf(python, "%lf", &seconds) == 1;
        const int status = python ? ::pclose(python) : -1;
        if (!read || status != 0) {
            state.SkipWithError("python3 smtplib failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * messagesPerRun);
}
BENCHMARK(BM_PythonSmtplib)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

long peakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak RSS after 1,000 and after 10,000 messages: flat when nothing of a
// message outlives its client.
void BM_PeakRssOver10000Messages(benchmark::State& state)
{
    smtptest::SmtpServer* s = serverOrSkip(state);
    if (!s)
        return;
    const std::vector<std::string> body = bodyLines();
    long after1000 = 0;
    for (auto _ : state)
        for (int i = 1; i <= 10000; ++i) {
            if (!sendOne(s->portText(), body)) {
                state.SkipWithError("a message failed");
                return;
            }
            if (i == 1000)
                after1000 = peakRssKb();
        }
    state.counters["peak_rss_kb_after_1000"] = static_cast<double>(after1000);
    state.counters["peak_rss_kb_after_10000"] = static_cast<double>(peakRssKb());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PeakRssOver10000Messages)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
