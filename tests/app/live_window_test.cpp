// The window stays live while a request stalls or trickles, and "Выход"
// ends it within a second even in the middle of that request.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/codepage.h"
#include "sim/fault_server.h"
#include "tests/app/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long the test keeps the request hanging, and the longest stretch the
// event loop may go without its timer meanwhile.
constexpr int kHangingMs = 1500;
constexpr int kFreezeMs = kHangingMs / 2;

// Time this thread spent runnable but waiting for a processor, from its
// schedstat; zero where the kernel does not keep it.
std::chrono::nanoseconds WaitedForProcessor()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (!(stat >> running >> waiting))
        return {};
    return std::chrono::nanoseconds(waiting);
}

// Watches the GUI thread's event loop through a 10 ms timer: the longest
// stretch it went without running the timer. The time the system kept the
// thread off the processor is left out, so that a loaded machine does not
// pass for a blocked loop; the raw figure is kept for the record.
class LoopProbe {
public:
    LoopProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_last = SteadyClock::now();
        m_lastWaited = WaitedForProcessor();
        m_longest = m_longestRaw = {};
        m_timer.start();
    }
    void Stop()
    {
        Tick();
        m_timer.stop();
    }
    long long LongestMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest).count(); }
    long long LongestRawMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longestRaw).count();
    }

private:
    void Tick()
    {
        const SteadyClock::time_point now = SteadyClock::now();
        const std::chrono::nanoseconds waited = WaitedForProcessor();
        const std::chrono::nanoseconds gap = now - m_last;
        m_longestRaw = std::max(m_longestRaw, gap);
        m_longest = std::max(m_longest, gap - (waited - m_lastWaited));
        m_last = now;
        m_lastWaited = waited;
    }

    QTimer m_timer;
    SteadyClock::time_point m_last;
    std::chrono::nanoseconds m_lastWaited{};
    std::chrono::nanoseconds m_longest{};
    std::chrono::nanoseconds m_longestRaw{};
};

// Runs the event loop until done() holds or ms have passed; done() then.
bool RunEventLoopUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

void RunEventLoopFor(int ms)
{
    RunEventLoopUntil([] { return false; }, ms);
}

enum class Fault { Silent, Trickle };
enum class Operation { AddressCheck, Synchronisation };

struct LiveCase {
    const char* name;
    Fault fault;
    Operation operation;
};

class LiveWindowTest : public ServiceTest, public ::testing::WithParamInterface<LiveCase> {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The program's own session and limits: 30 s to connect or stall,
        // 120 s for a whole request.
        NewDialog();
        const LiveCase& c = GetParam();
        if (c.fault == Fault::Silent)
            m_silent = std::make_unique<sim::SilentServer>();
        else
            // A head that would announce a body, one byte a second: minutes of a request.
            m_trickle = std::make_unique<sim::TricklingServer>(
                "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'), 1000);
        const std::string faulty = m_silent ? m_silent->HostPort() : m_trickle->HostPort();
        Apply([&](Settings& settings) {
            settings.user = "user";
            settings.password = "secret";
            settings.logSizeKb = 64;
            settings.checkHost = c.operation == Operation::AddressCheck ? faulty : server.HostPort();
            settings.serviceHost = c.operation == Operation::Synchronisation ? faulty : server.HostPort();
            for (int i = 0; i < kMaxZones; ++i)
                settings.zones.push_back(Text::format("zone%02d.example", i));
        });
        dlg->show();
    }

    // The request to the faulty server is under way (and, trickling, has
    // had its first byte).
    bool RequestInFlight() const { return m_silent ? m_silent->ConnectionsAccepted() > 0 : m_trickle->BytesSent() > 0; }

    void Click(const char* id) { dlg->findChild<QPushButton*>(id)->click(); }

    std::unique_ptr<sim::SilentServer> m_silent;
    std::unique_ptr<sim::TricklingServer> m_trickle;
};

TEST_P(LiveWindowTest, TheEventLoopRunsThroughTheRequestAndExitEndsItWithinASecond)
{
    const LiveCase& c = GetParam();
    LoopProbe probe;
    probe.Start();
    Click(c.operation == Operation::AddressCheck ? "1001" : "1009");

    // Up to the faulty request: a trickle's first byte comes after a second.
    ASSERT_TRUE(RunEventLoopUntil([this] { return RequestInFlight(); }, 10000)) << "the request never started";
    const long sentBefore = m_trickle ? m_trickle->BytesSent() : 0;
    RunEventLoopFor(kHangingMs);
    probe.Stop();

    // Still in the middle of it: no entry says it ended, and a trickle is
    // still being read.
    const Text logBefore = dlg->LogText();
    const std::string shown = AnsiToUtf8(logBefore);
    EXPECT_EQ(shown.find("Оштибка"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Ошыбка"), std::string::npos) << shown;
    if (m_trickle) {
        EXPECT_GT(m_trickle->BytesSent(), sentBefore);
        EXPECT_EQ(m_trickle->ConnectionsOpen(), 1);
    }
    if (c.operation == Operation::Synchronisation) {
        EXPECT_EQ(shown, "03/15/12 09:05:07 - Ваш IP: 203.0.113.7  \r\n");
    }

    RecordProperty("longest_gap_ms", static_cast<int>(probe.LongestMs()));
    RecordProperty("longest_raw_gap_ms", static_cast<int>(probe.LongestRawMs()));
    // A loop the request held would go without its timer for the whole
    // 1.5 s the request hangs; half of that no scheduling delay reaches. The
    // tight figure (20 ms) is window_bench's, where the load is reported.
    EXPECT_LE(probe.LongestMs(), kFreezeMs)
        << "the event loop was blocked (" << probe.LongestRawMs() << " ms between timer callbacks in all)";

    // "Выход": the dialog ends; the program's end takes the dialog and its
    // worker with it.
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    const SteadyClock::time_point exitPressed = SteadyClock::now();
    Click("2");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    dlg.reset();
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - exitPressed);
    RecordProperty("exit_ms", static_cast<int>(ended.count()));
    EXPECT_LT(ended, 1000ms) << "from \"Выход\" to the worker joined";

    // Nothing half-written and nothing about the cut-off request: log.inf
    // holds what the log held before.
    EXPECT_EQ(ReadWorkFile("log.inf"), logBefore.bytes());
    // The dropped request lets go of its connection.
    if (m_trickle) {
        EXPECT_TRUE(RunEventLoopUntil([this] { return m_trickle->ConnectionsOpen() == 0; }, 2000));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LiveWindowTest,
                         ::testing::Values(LiveCase{"SilentAddressCheck", Fault::Silent, Operation::AddressCheck},
                                           LiveCase{"TrickledAddressCheck", Fault::Trickle, Operation::AddressCheck},
                                           LiveCase{"SilentSynchronisation", Fault::Silent, Operation::Synchronisation},
                                           LiveCase{"TrickledSynchronisation", Fault::Trickle,
                                                    Operation::Synchronisation}),
                         [](const ::testing::TestParamInfo<LiveCase>& test) { return std::string(test.param.name); });

} // namespace
