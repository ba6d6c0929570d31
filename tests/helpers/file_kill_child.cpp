// The updater saving its settings, or adding log entries, as fast as it can,
// until someone kills it: the victim of the kill tests in
// tests/core/file_faults_test.cpp.
//
//   file_kill_child config|log <folder>
//
// Says "ready" on standard output once the updater stands and the first save
// or entry is about to start, and "saved" after each save. Config mode
// alternates between two sets of settings (see kVersions in the test); log
// mode adds numbered entries.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

#include "core/updater.h"

namespace {

// Nothing runs the tick: the timer is never armed for real.
class NoTimer final : public TickTimer {
public:
    void Arm(int) override {}
    void Stop() override {}
};

} // namespace

int main(int argc, char* argv[])
{
    // Never outlives the test that started it, however that test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 3 || ::chdir(argv[2]) != 0)
        return 2;
    NoEvents events;
    NoTimer timer;
    Updater updater(nullptr, events, timer);
    const bool config = std::strcmp(argv[1], "config") == 0;
    std::printf("ready\n");
    std::fflush(stdout);

    if (!config) {
        Settings settings;
        settings.logSizeKb = 2;
        updater.ApplySettings(settings);
    }
    for (unsigned long i = 0;; ++i) {
        if (config) {
            const bool alpha = i % 2 == 0;
            Settings settings;
            settings.user = alpha ? "alpha" : "beta-with-a-longer-name";
            settings.password = alpha ? "first password" : "second";
            settings.checkMinutes = alpha ? 5 : 120;
            settings.logSizeKb = 64;
            settings.notifySeconds = 3;
            const int zones = alpha ? 3 : 20;
            for (int z = 0; z < zones; ++z)
                settings.zones.push_back(Text::format("zone%02d.%s.example", z, alpha ? "a" : "b"));
            updater.SaveConfig(settings);
            std::printf("saved\n");
            std::fflush(stdout);
        } else {
            updater.AddLogEntry("entry", Text::format("%lu", i), "0123456789abcdefghijklmnopqrstuvwxyz", 0);
        }
    }
}
