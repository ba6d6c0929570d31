// A long run of the updater against the simulated sites: thousands of ticks,
// each fired by the tick timer the updater arms, with the period cut to a
// millisecond, while the check address moves now and then and random faults
// hit the network, the service and its pages.
//
//   corvinet-soak [--ticks N] [--seed S] [--zones Z] [--quiet]
//
// At the end every zone must hold the last address, and the resident size and
// the open file count must not have grown with the ticks. Run it in a
// sanitized build for LeakSanitizer's verdict at exit. Prints one summary
// line of figures (tools/soak.sh collects them for docs/reliability.md).

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/updater.h"
#include "sim/check_site.h"
#include "sim/fault_server.h"
#include "sim/server.h"
#include "sim/service_site.h"

namespace {

long StatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

int OpenFiles()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
        --count; // the listing's own
    }
    return count;
}

struct Figures {
    long rssKb = 0;
    long peakKb = 0;
    long heapKb = 0; // allocated and not yet freed, whatever the allocator keeps
    int files = 0;
};

Figures Measure()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator stands in for the C library's.
    const long heapKb = static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 heap = mallinfo2();
    const long heapKb = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#endif
    return {StatusField("VmRSS"), StatusField("VmHWM"), heapKb, OpenFiles()};
}

enum class Kind {
    CheckSilent,
    CheckRefused,
    CheckDropped,
    CheckGarbage,
    CheckPortal,
    ServiceSilent,
    LogonRefused,
    LogonDropped,
    ZonePagesDropped,
    ZonePagesGarbage,
    ZonePagesHuge,
    ZonePagesLogonForm,
    RedirectLoop,
    SessionExpired,
    ZoneUnreadable,
    WrongReadBack,
    UpdateIgnored,
    Count,
};

const char* Name(Kind kind)
{
    static const char* const names[] = {
        "check-silent",     "check-refused",         "check-dropped", "check-garbage",      "check-portal",
        "service-silent",   "logon-refused",         "logon-dropped", "zone-pages-dropped", "zone-pages-garbage",
        "zone-pages-20MiB", "zone-pages-logon-form", "redirect-loop", "session-expired",    "zone-unreadable",
        "wrong-read-back",  "update-ignored",
    };
    return names[static_cast<int>(kind)];
}

// The timer of the program's tick, with every interval cut to a millisecond.
class SoakTimer final : public TickTimer {
public:
    void Arm(int) override
    {
        m_armed = true;
        m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    }
    void Stop() override { m_armed = false; }

    // Waits until the timer runs out; false when nothing armed it.
    bool Wait()
    {
        if (!m_armed)
            return false;
        std::this_thread::sleep_until(m_due);
        m_armed = false;
        return true;
    }

private:
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_due;
};

// A fresh working folder for config.ini and log.inf, gone at the end.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/corvinet-soak-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

int main(int argc, char* argv[])
{
    int ticks = 3000;
    unsigned seed = std::random_device{}();
    int zoneCount = 5;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc)
            ticks = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--zones") == 0 && i + 1 < argc)
            zoneCount = std::max(1, std::min(kMaxZones, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    TempFolder folder;
    if (folder.Path().empty() || ::chdir(folder.Path().c_str()) != 0) {
        std::fprintf(stderr, "soak: no working folder in /tmp\n");
        return 2;
    }
    ::setenv("XDG_CONFIG_HOME", (folder.Path() + "/xdg").c_str(), 1);

    int result = 0;
    {
        sim::SimServer server;
        sim::CheckSite check("198.51.100.1");
        sim::ServiceSite service("soak", "soak-password");
        check.Install(server);
        service.Install(server);
        server.Start();
        sim::SilentServer silent;
        sim::RefusingPort refusing;

        HttpLimits limits;
        limits.connectTimeoutSeconds = 1;
        limits.stallTimeoutSeconds = 1;
        NoEvents events;
        SoakTimer timer;
        Updater updater(CurlHttpSession::Open(limits), events, timer);
        Settings settings;
        settings.checkHost = server.HostPort();
        settings.serviceHost = server.HostPort();
        settings.user = "soak";
        settings.password = "soak-password";
        settings.checkMinutes = 1;
        settings.logSizeKb = 16;
        for (int z = 0; z < zoneCount; ++z) {
            const std::string name = "zone" + std::to_string(z) + ".example";
            service.SetZone(name, "192.0.2.1");
            settings.zones.push_back(Text(name));
        }
        updater.ApplySettings(settings);
        updater.m_strLastIp = "qwe";
        const auto setHosts = [&updater](const std::string& checkHost, const std::string& serviceHost) {
            Settings changed = updater.CurrentSettings();
            changed.checkHost = checkHost;
            changed.serviceHost = serviceHost;
            updater.ApplySettings(changed);
        };

        // Ticks come from the timer the updater arms, as in the program; the
        // first one is armed by hand, as a configuration read would.
        timer.Arm(kFirstTickDelayMs);
        int timerLost = 0;
        auto tick = [&] {
            if (!timer.Wait()) {
                ++timerLost;
                timer.Arm(kFirstTickDelayMs);
                timer.Wait();
            }
            updater.PeriodicTick();
        };

        std::mt19937 random(seed);
        std::map<std::string, int> injected;
        int addressChanges = 0;
        int lastOctet = 1;
        const auto started = std::chrono::steady_clock::now();
        Figures atStart;
        const int warmUp = std::min(100, ticks / 10);

        for (int i = 0; i < ticks; ++i) {
            if (i == warmUp)
                atStart = Measure();
            // The address moves on about every 40 ticks.
            if (random() % 40 == 0) {
                lastOctet = lastOctet % 250 + 1;
                check.SetAddress("198.51.100." + std::to_string(lastOctet));
                ++addressChanges;
            }
            // A fault on about one tick in five, gone after that tick.
            const bool fault = random() % 5 == 0;
            Kind kind = Kind::Count;
            std::string zone = "zone" + std::to_string(random() % static_cast<unsigned>(zoneCount)) + ".example";
            if (fault) {
                kind = static_cast<Kind>(random() % static_cast<unsigned>(Kind::Count));
                // Waiting faults cost a second each: keep them rarer.
                if ((kind == Kind::CheckSilent || kind == Kind::ServiceSilent) && random() % 4 != 0)
                    kind = Kind::ZonePagesGarbage;
                ++injected[Name(kind)];
                switch (kind) {
                case Kind::CheckSilent: setHosts(silent.HostPort(), server.HostPort()); break;
                case Kind::CheckRefused: setHosts(refusing.HostPort(), server.HostPort()); break;
                case Kind::CheckDropped: server.SetFault(sim::Fault::DropMidPage, "/index.php"); break;
                case Kind::CheckGarbage: server.SetFault(sim::Fault::Garbage, "/index.php"); break;
                case Kind::CheckPortal: check.SetPage("<html><body>Please sign in to the network</body></html>"); break;
                case Kind::ServiceSilent: setHosts(server.HostPort(), silent.HostPort()); break;
                case Kind::LogonRefused: service.SetRefuseLogon(true); break;
                case Kind::LogonDropped: server.SetFault(sim::Fault::DropMidPage, "/logon.php"); break;
                case Kind::ZonePagesDropped: server.SetFault(sim::Fault::DropMidPage, "/edit.php"); break;
                case Kind::ZonePagesGarbage: server.SetFault(sim::Fault::Garbage, "/edit.php"); break;
                case Kind::ZonePagesHuge: server.SetFault(sim::Fault::HugePage, "/edit.php"); break;
                case Kind::ZonePagesLogonForm:
                    server.SetFaultPage(500, sim::ServiceSite::LogonFormPage("Ошибка сервера"));
                    server.SetFault(sim::Fault::CannedPage, "/edit.php");
                    break;
                case Kind::RedirectLoop:
                    server.SetFault(sim::Fault::RedirectLoop, random() % 2 ? "/edit.php" : "/index.php");
                    break;
                case Kind::SessionExpired: service.SetSessionLifetime(std::chrono::milliseconds(1)); break;
                case Kind::ZoneUnreadable: service.SetZoneFault(zone, sim::ZoneFault::Unreadable); break;
                case Kind::WrongReadBack: service.SetZoneFault(zone, sim::ZoneFault::WrongReadBack); break;
                case Kind::UpdateIgnored: service.SetZoneFault(zone, sim::ZoneFault::IgnoreUpdate); break;
                case Kind::Count: break;
                }
            }

            tick();

            if (fault) {
                setHosts(server.HostPort(), server.HostPort());
                server.SetFault(sim::Fault::None);
                check.SetPage("");
                service.SetRefuseLogon(false);
                service.SetSessionLifetime(std::chrono::milliseconds(0));
                service.SetZoneFault(zone, sim::ZoneFault::None);
            }
            // The simulator's own records (requests, sessions) grow with the
            // run; clearing them between ticks keeps the figures the program's.
            if ((i + 1) % 100 == 0) {
                server.ClearRequests();
                service.ExpireSessions();
            }
            if (!quiet && (i + 1) % 500 == 0)
                std::fprintf(stderr, "soak: %d ticks, rss %ld kB, heap %ld kB, files %d\n", i + 1, StatusField("VmRSS"),
                             Measure().heapKb, OpenFiles());
        }

        // The faults are gone; a last move of the address brings every zone
        // in line at the next tick, whatever retries were still waiting.
        lastOctet = lastOctet % 250 + 1;
        const std::string last = "198.51.100." + std::to_string(lastOctet);
        check.SetAddress(last);
        tick();
        const Figures atEnd = Measure();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        int inLine = 0;
        for (int z = 0; z < zoneCount; ++z)
            inLine += service.Record("zone" + std::to_string(z) + ".example") == last;
        const bool lastIpOk = updater.m_strLastIp == Text(last);

        int faults = 0;
        std::string kinds;
        for (const auto& [name, count] : injected) {
            faults += count;
            kinds += " " + name + "=" + std::to_string(count);
        }
        std::printf("soak: seed=%u ticks=%d seconds=%.1f address_changes=%d faults=%d updates=%d "
                    "zones_in_line=%d/%d last_ip_ok=%d rss_start_kb=%ld rss_end_kb=%ld peak_kb=%ld "
                    "heap_start_kb=%ld heap_end_kb=%ld files_start=%d files_end=%d\n",
                    seed, ticks, seconds, addressChanges, faults, service.UpdatesApplied(), inLine, zoneCount,
                    lastIpOk ? 1 : 0, atStart.rssKb, atEnd.rssKb, atEnd.peakKb, atStart.heapKb, atEnd.heapKb,
                    atStart.files, atEnd.files);
        std::printf("soak: faults by kind:%s\n", kinds.c_str());

        if (timerLost != 0) {
            std::fprintf(stderr, "soak: FAILED: %d ticks left the timer unarmed\n", timerLost);
            result = 1;
        }
        if (inLine != zoneCount || !lastIpOk) {
            std::fprintf(stderr, "soak: FAILED: zones not in line with the last address\n");
            result = 1;
        }
        // Connections come and go; a handful more at the end is no leak.
        if (atEnd.files > atStart.files + 4) {
            std::fprintf(stderr, "soak: FAILED: open files grew from %d to %d\n", atStart.files, atEnd.files);
            result = 1;
        }
        // Memory must stay flat. The resident size also holds what the
        // allocator keeps after a page near the 8 MiB limit, so the judge is
        // the memory still allocated; a sanitized build adds LeakSanitizer.
        if (atEnd.heapKb > atStart.heapKb + 1024) {
            std::fprintf(stderr, "soak: FAILED: allocated memory grew from %ld kB to %ld kB\n", atStart.heapKb,
                         atEnd.heapKb);
            result = 1;
        }
    }
    curl_global_cleanup();
    return result;
}
