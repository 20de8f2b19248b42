// Messages per second delivered to one local aiosmtpd, one connection per
// message (HELO, MAIL, RCPT, DATA with a 2 KB body, QUIT): our client next to
// Python's smtplib doing the same against the same server in the same run.
// And the peak resident set size while our client sends 10,000 messages.
// The same again for mail submission: EHLO, STARTTLS with the certificate
// checked, EHLO, AUTH PLAIN, then the mail, one connection per message.
#include "net/TSmtpCli.h"
#include "platform/MessageLoop.h"
#include "tests/net/SmtpTestSupport.h"
#include "tests/net/TlsTestSupport.h"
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

// The submission server (STARTTLS, AUTH) both clients send to in the
// benchmarks of mail submission.
smtptest::SmtpServer* submissionServerOrSkip(benchmark::State& state)
{
    const tlstest::Certificates& c = tlstest::Certificates::get();
    if (!c.problem().empty()) {
        state.SkipWithError(c.problem().c_str());
        return nullptr;
    }
    static smtptest::SmtpServer instance(smtptest::SmtpServer::Submission{
        {"--starttls", c.pem("server"), c.key("server"), "--user", "bench", "bench-pw", "--discard"}});
    static const std::string whyNot = [] {
        instance.process().setWatchdogLimit(std::chrono::minutes(15));
        return instance.process().start();
    }();
    if (whyNot.empty())
        return &instance;
    state.SkipWithError(whyNot.c_str());
    return nullptr;
}

bool submission = false; // the benchmark in progress submits

// Sends one message: each request is started from the request-done of the
// one before, as a program would drive the client.
bool sendOne(const std::string& port, const std::vector<std::string>& body)
{
    TSmtpCli client;
    client.SetHost(submission ? "localhost" : "127.0.0.1");
    if (submission) {
        client.SetSecurity(smtpSecurityStartTls);
        client.SetUsername("bench");
        client.SetPassword("bench-pw");
        client.SetCaFile(tlstest::Certificates::get().caFile());
    }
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

// Seconds for `count` messages with our client; negative when one failed.
double ourSeconds(const std::string& port, int count)
{
    const std::vector<std::string> body = bodyLines();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!sendOne(port, body))
            return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for `count` messages with smtplib, as Python measures them (its
// start-up not counted); negative when it failed.
double smtplibSeconds(const std::string& port, int count)
{
    // The same header lines and body as our client sends.
    static testsupport::TempDir dir;
    static const std::string bodyFile = [] {
        std::string message = "From: from@bench.test\r\nTo: to@bench.test\r\nSubject: bench\r\n"
                              "Sender: from@bench.test\r\nMime-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                              "Date: Sat, 5 Dec 2026 14:03:09 +0100\r\n\r\n";
        for (const std::string& line : bodyLines())
            message += line + "\r\n";
        testsupport::writeFile(dir.file("body"), message);
        return dir.file("body");
    }();
    std::string command = "/usr/bin/python3 " RAVELIN_BENCH_DIR "/smtp_send.py " + port + " " +
                          std::to_string(count) + " " + bodyFile;
    if (submission)
        command += " '" + tlstest::Certificates::get().caFile() + "' bench bench-pw";
    FILE* python = ::popen(command.c_str(), "r");
    double seconds = 0;
    const bool read = python && std::fscanf(python, "%lf", &seconds) == 1;
    const int status = python ? ::pclose(python) : -1;
    return read && status == 0 ? seconds : -1;
}

// messagesPerRun messages with one of the two clients, timed as it says.
void runClient(benchmark::State& state, double (*secondsFor)(const std::string&, int))
{
    submission = false;
    smtptest::SmtpServer* s = serverOrSkip(state);
    if (!s)
        return;
    for (auto _ : state) {
        const double seconds = secondsFor(s->portText(), messagesPerRun);
        if (seconds < 0) {
            state.SkipWithError("a message failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * messagesPerRun);
}

void BM_OurClient(benchmark::State& state)
{
    runClient(state, ourSeconds);
}
BENCHMARK(BM_OurClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PythonSmtplib(benchmark::State& state)
{
    runClient(state, smtplibSeconds);
}
BENCHMARK(BM_PythonSmtplib)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two in turns of 100 messages, so that whatever else the machine does
// at the time weighs on both alike: messages per second of each, and ours
// divided by smtplib's.
void BM_OursNextToSmtplib(benchmark::State& state)
{
    submission = state.range(0) == 1;
    smtptest::SmtpServer* s = submission ? submissionServerOrSkip(state) : serverOrSkip(state);
    if (!s)
        return;
    double ours = 0, theirs = 0;
    for (auto _ : state)
        for (int turn = 0; turn < messagesPerRun / 100; ++turn) {
            const double a = ourSeconds(s->portText(), 100);
            const double b = smtplibSeconds(s->portText(), 100);
            if (a < 0 || b < 0) {
                state.SkipWithError("a message failed");
                return;
            }
            ours += a;
            theirs += b;
        }
    const double messages = static_cast<double>(state.iterations()) * messagesPerRun;
    state.counters["ours_per_s"] = messages / ours;
    state.counters["smtplib_per_s"] = messages / theirs;
    state.counters["ours_to_smtplib"] = theirs / ours;
}
// 0: plain SMTP; 1: submission (STARTTLS and AUTH).
BENCHMARK(BM_OursNextToSmtplib)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    submission = false;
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

// Peak RSS after 100 and after 1,000 submitted messages (a TLS session
// and its context each): flat when nothing of a session outlives it.
void BM_PeakRssOver1000Submissions(benchmark::State& state)
{
    submission = true;
    smtptest::SmtpServer* s = submissionServerOrSkip(state);
    if (!s)
        return;
    const std::vector<std::string> body = bodyLines();
    long after100 = 0;
    for (auto _ : state)
        for (int i = 1; i <= 1000; ++i) {
            if (!sendOne(s->portText(), body)) {
                state.SkipWithError("a message failed");
                return;
            }
            if (i == 100)
                after100 = peakRssKb();
        }
    state.counters["peak_rss_kb_after_100"] = static_cast<double>(after100);
    state.counters["peak_rss_kb_after_1000"] = static_cast<double>(peakRssKb());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PeakRssOver1000Submissions)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
