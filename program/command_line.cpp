#include "program/command_line.h"

#include <CLI/CLI.hpp>

namespace {

constexpr const char* kUsage = "Usage: corvinet [--dir DIR | --user-dir] [--headless | --once]\n"
                               "       corvinet --autostart on|off [--dir DIR]\n"
                               "       corvinet --help | --version\n"
                               "\n"
                               "Dynamic Corvinet keeps the A records of your DNS zones at a web-form DNS-hosting\n"
                               "service pointing at this computer's external IPv4 address. Without options it\n"
                               "opens its window and works in the current folder (config.ini, log.inf).\n"
                               "\n"
                               "  --dir DIR           work in DIR instead\n"
                               "  --user-dir          work in $XDG_CONFIG_HOME/corvinet (~/.config/corvinet), made\n"
                               "                      if missing; the menu and autostart entries start it so\n"
                               "  --headless          no window, no display needed: every log entry also goes to\n"
                               "                      standard output; SIGTERM or SIGINT ends it, SIGHUP reads\n"
                               "                      config.ini again\n"
                               "  --once              no window: one address check and one synchronisation of\n"
                               "                      every zone (also when check_t is 0), then exit\n"
                               "  --autostart on|off  start the window at login, or no longer\n"
                               "                      ($XDG_CONFIG_HOME/autostart/corvinet.desktop)\n"
                               "  --help              this text\n"
                               "  --version           the program's version\n"
                               "\n"
                               "Exit status: 0 done; 1 something failed (with --once: the address check, the\n"
                               "logon or a zone); 2 a usage or configuration error; 3 another copy is running\n"
                               "in the folder.\n";

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CLI::App app("", "corvinet");
    app.formatter_fn([](const CLI::App*, std::string, CLI::AppFormatMode) { return std::string(kUsage); });
    app.set_version_flag("--version", "corvinet " CORVINET_VERSION);

    CommandLine line;
    std::string dir;
    std::string autostart;
    bool headless = false;
    bool once = false;
    CLI::Option* dirOption = app.add_option("--dir", dir);
    CLI::Option* userDirOption = app.add_flag("--user-dir", line.userDir);
    dirOption->excludes(userDirOption);
    CLI::Option* headlessOption = app.add_flag("--headless", headless);
    CLI::Option* onceOption = app.add_flag("--once", once);
    CLI::Option* autostartOption = app.add_option("--autostart", autostart)->check(CLI::IsMember({"on", "off"}));
    autostartOption->excludes(headlessOption)->excludes(onceOption)->excludes(userDirOption);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        line.action = CommandLine::Action::Help;
        line.text = kUsage;
        return line;
    } catch (const CLI::CallForVersion&) {
        line.action = CommandLine::Action::Version;
        line.text = "corvinet " CORVINET_VERSION "\n";
        return line;
    } catch (const CLI::ParseError& error) {
        line.action = CommandLine::Action::Error;
        line.text = std::string("corvinet: ") + error.what() + "\n" + kUsage;
        return line;
    }

    if (dirOption->count() > 0)
        line.dir = dir;
    if (autostartOption->count() > 0) {
        line.action = CommandLine::Action::Autostart;
        line.autostartOn = autostart == "on";
    } else if (once) {
        line.action = CommandLine::Action::Once;
    } else if (headless) {
        line.action = CommandLine::Action::Headless;
    }
    return line;
}
