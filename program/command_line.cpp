/*
 * Turns the arguments into a CommandLine: one action with its values, or an Error carrying the
 * text to print. getopt_long reads the options up to the first bare word, and the given array
 * notes which were seen. Bare words are then taken as settings or refused, help and version are
 * answered, conflicting pairs are refused, and only then is the action chosen. That order matters,
 * since the last step relies on the conflicts being gone. Nothing is printed or carried out here.
 */
#include "program/command_line.h"

#include <getopt.h>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/control_lines.h"
#include "program/system_folder.h"

namespace {

// Printed whole by --help, while refusals only point to it. Nothing derives this text from
// kOptions, so a new or changed option has to be written in here by hand.
constexpr const char* kUsage = "Usage: corvinet [--dir DIR | --user-dir | --system[=NAME]]\n"
                               "                [--headless | --once | --dry-run]\n"
                               "       corvinet --autostart on|off [--dir DIR]\n"
                               "       corvinet [--dir DIR | --user-dir | --system[=NAME]]\n"
                               "                --set TAG=VALUE... | --set-password | --show | --status\n"
                               "       corvinet --help | --version\n"
                               "\n"
                               "Dynamic Corvinet keeps the A records of your DNS zones at a web-form DNS-hosting\n"
                               "service pointing at this computer's external IPv4 address. Without options it\n"
                               "opens its window and works in the current folder (config.ini, log.inf).\n"
                               "\n"
                               "  --dir DIR           work in DIR instead\n"
                               "  --user-dir          work in $XDG_CONFIG_HOME/corvinet (~/.config/corvinet), made\n"
                               "                      if missing; the menu and autostart entries start it so\n"
                               "  --system[=NAME]     work in the system service's folder, /var/lib/corvinet (with\n"
                               "                      NAME: the instance corvinet@NAME's, /var/lib/corvinet/NAME),\n"
                               "                      with the password key where the service finds it\n"
                               "  --headless          no window, no display needed: every log entry also goes to\n"
                               "                      standard output; SIGTERM or SIGINT ends it, SIGHUP reads\n"
                               "                      config.ini again\n"
                               "  --once              no window: one address check and one synchronisation of\n"
                               "                      every zone (also when check_t is 0), then exit\n"
                               "  --dry-run           no window: check the address, log on and read every zone,\n"
                               "                      then print each zone, its record and whether it would\n"
                               "                      change; sends no update, writes neither log.inf nor\n"
                               "                      config.ini\n"
                               "  --autostart on|off  start the window at login, or no longer\n"
                               "                      ($XDG_CONFIG_HOME/autostart/corvinet.desktop)\n"
                               "  --set TAG=VALUE...  write settings into config.ini, made if missing, keeping the\n"
                               "                      rest of it; TAG is user, check_t, notyfy_t, hide, log_size,\n"
                               "                      zones (zones=a.example,b.example), check_host, service_host,\n"
                               "                      watch (1: check at once when the network or the router says\n"
                               "                      the address changed; 0: periodic checks only) or router\n"
                               "                      (its IPv4 address; empty: the default gateway)\n"
                               "  --set-password      read the password from standard input and store it\n"
                               "                      protected with the key in $XDG_CONFIG_HOME/corvinet\n"
                               "  --show              the settings in force, one TAG=VALUE a line\n"
                               "  --status            how the copy running in the folder stands: its address and\n"
                               "                      where it came from, the last check, the zones, the last\n"
                               "                      failure\n"
                               "  --help              this text\n"
                               "  --version           the program's version\n"
                               "\n"
                               "Exit status: 0 done; 1 something failed (with --once and --dry-run: the address\n"
                               "check, the logon or a zone; with --set: the file or the key could not be\n"
                               "written); 2 a usage or configuration error, or a refused value; 3 another copy\n"
                               "is running in the folder (with --status: none is, or it does not answer).\n";

// Codes start at 1 because getopt_long leaves optopt at 0 for an unknown long option, which
// RefusedOption must tell from ours. They also stay clear of the characters 'h', ':' and '?' that
// getopt_long can return. kStatus, as the last code, is the upper bound of the range tests and
// sizes the given array, so a code added after it must take over that part.
enum OptionCode {
    kDir = 1,
    kUserDir,
    kHeadless,
    kOnce,
    kDryRun,
    kAutostart,
    kHelp,
    kVersion,
    kSet,
    kSetPassword,
    kShow,
    kSystem,
    kStatus
};

// In the order of their codes, so that an option's code finds its name.
const option kOptions[] = {
    {"dir", required_argument, nullptr, kDir},     {"user-dir", no_argument, nullptr, kUserDir},
    {"headless", no_argument, nullptr, kHeadless}, {"once", no_argument, nullptr, kOnce},
    {"dry-run", no_argument, nullptr, kDryRun},    {"autostart", required_argument, nullptr, kAutostart},
    {"help", no_argument, nullptr, kHelp},         {"version", no_argument, nullptr, kVersion},
    {"set", required_argument, nullptr, kSet},     {"set-password", no_argument, nullptr, kSetPassword},
    {"show", no_argument, nullptr, kShow},         {"system", optional_argument, nullptr, kSystem},
    {"status", no_argument, nullptr, kStatus},     {nullptr, 0, nullptr, 0},
};

// Works only while kOptions has one entry for each code, in the same order: kHeadless is 3, so
// index 2 gives "--headless". An entry put in the wrong place would make refusals name the wrong
// option.
std::string Flag(OptionCode code) { return std::string("--") + kOptions[code - kDir].name; }

// The reason and where the usage is, as other programs refuse a command
// line: the usage itself would push the reason out of a small terminal. What
// was typed is said back without the controls it may hold.
CommandLine Refused(const std::string& reason)
{
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.text = "corvinet: " + PrintableLine(reason) + "\nTry 'corvinet --help'.\n";
    return line;
}

// Used both for a value after "=" and for a bare word following the option. It is fixed text, so
// what was typed, perhaps the password, is not repeated.
constexpr const char* kSetPasswordTakesNoValue
    = "--set-password takes no value: it reads the password from standard input, which keeps it out of the shell's "
      "history and the list of processes";

// An option getopt_long did not take, as its optopt and the argument it
// read last name it: an unknown short or long one, or one of ours given a
// value. Only the option's name is said back, never what follows its "=".
std::string RefusedOption(int code, std::string_view argument)
{
    // For one of our options given a value it does not take, optopt holds the option's code:
    // "--once=5" arrives as 4 and gives "--once takes no value". Naming it by its code also gives
    // the full name when the user typed a unique abbreviation.
    if (argument.starts_with("--") && code >= kDir && code <= kStatus)
        return code == kSetPassword ? kSetPasswordTakesNoValue
                                    : Flag(static_cast<OptionCode>(code)) + " takes no value";
    // An unknown short option arrives as its character, so -x gives "unknown option -x".
    if (code != 0)
        return "unknown option -" + std::string(1, static_cast<char>(code));
    // Cut at the "=": "--foo=bar" is reported as "--foo". Without an "=", find returns npos and
    // the whole argument is kept. An ambiguous abbreviation such as "--s" ends here too.
    return "unknown option " + std::string(argument.substr(0, argument.find('=')));
}

} // namespace

// glibc's getopt_long rather than a C++ option library: those bring the C++
// streams and locales along, which alone would take a tenth of what a
// headless run may hold in memory.
CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    // Indexed by option code, with place 0 unused. It is what the conflict tests and the choice of
    // action read, so options that carry no value need no field of their own while parsing.
    bool given[kStatus + 1] = {};
    std::string autostart;
    bool help = false;
    bool version = false;

    // getopt_long keeps its place in globals: start it afresh, quiet (the
    // refusals are worded here), and in argument order ("+").
    optind = 0;
    // With "+", getopt_long does not reorder the arguments, so the array behind the const_cast is
    // left as it was. The ":" after it makes a missing value come back as ':' instead of '?',
    // which lets the two be worded differently.
    opterr = 0;
    char* const* args = const_cast<char* const*>(argv);
    for (;;) {
        const int code = getopt_long(argc, args, "+:h", kOptions, nullptr);
        if (code == -1)
            break;
        switch (code) {
        // A repeated --dir keeps the last value, whereas each --set adds to the list. The
        // TAG=VALUE texts are stored as typed and not checked here.
        case kDir: line.dir = optarg; break;
        case kUserDir: line.userDir = true; break;
        case kAutostart: autostart = optarg; break;
        case kHelp:
        case 'h': help = true; break;
        case kVersion: version = true; break;
        case kSet: line.sets.emplace_back(optarg); break;
        case kSetPassword: line.setPassword = true; break;
        // This and the other cases that only break are needed all the same: without them the
        // option would fall to default and be refused. Their effect comes from the given array.
        case kShow: break;
        case kSystem:
            line.system = true;
            // An optional argument is taken only when joined by "=". "--system=office" sets the
            // instance, while "--system office" leaves "office" as a bare word, refused below
            // unless --set is given.
            if (optarg) {
                if (const std::optional<std::string> problem = SystemInstanceProblem(optarg))
                    return Refused(*problem);
                line.systemInstance = optarg;
            }
            break;
        case kStatus: break;
        case kHeadless:
        case kOnce:
        case kDryRun: break;
        // optind has already moved past the option that lacks its value, so the one before it is
        // the option to name.
        case ':': return Refused(std::string(argv[optind - 1]) + " needs a value");
        // A password typed after --set-password= is not shown back.
        default: return Refused(RefusedOption(optopt, argv[optind - 1]));
        }
        // 'h' lies outside the range and is not noted; the help flag alone carries it.
        if (code >= kDir && code <= kStatus)
            given[code] = true;
    }
    // --set a=1 b=2: the settings after the first one need no --set each.
    for (; given[kSet] && optind < argc; ++optind)
        line.sets.emplace_back(argv[optind]);
    // Must come before the next test, which quotes the stray word: after --set-password that word
    // may be the password.
    if (optind < argc && given[kSetPassword])
        return Refused(kSetPasswordTakesNoValue);
    if (optind < argc)
        return Refused("unexpected argument " + std::string(argv[optind]));

    // Help and version answer whatever else is on the line.
    if (help) {
        // An unknown option, a missing value or a stray word has been refused by now, but
        // conflicts have not been looked at: "--help --dir a --user-dir" still prints the help.
        // With both --help and --version, help wins.
        line.action = CommandLine::Action::Help;
        line.text = kUsage;
        return line;
    }
    if (version) {
        line.action = CommandLine::Action::Version;
        // The pieces are joined at compile time, so CORVINET_VERSION must be a string literal.
        line.text = "corvinet " CORVINET_VERSION "\n";
        return line;
    }

    // The first pair found decides the message, and its order the wording: "--once --dry-run"
    // gives "--dry-run excludes --once". --set with --set-password is left out on purpose of the
    // table, as both lead to the action Set, and so is --dir with --autostart, which the usage
    // allows.
    for (const auto& [a, b] :
         {std::pair{kDir, kUserDir}, std::pair{kDir, kSystem}, std::pair{kUserDir, kSystem},
          std::pair{kHeadless, kOnce}, std::pair{kHeadless, kAutostart}, std::pair{kOnce, kAutostart},
          std::pair{kUserDir, kAutostart}, std::pair{kSystem, kAutostart}, std::pair{kSet, kShow},
          std::pair{kSetPassword, kShow}, std::pair{kSet, kStatus}, std::pair{kSetPassword, kStatus},
          std::pair{kShow, kStatus}, std::pair{kDryRun, kHeadless}, std::pair{kDryRun, kOnce},
          std::pair{kDryRun, kAutostart}})
        if (given[a] && given[b])
            return Refused(Flag(a) + " excludes " + Flag(b));

    // Each of the four commands excludes each of the four modes, 16 pairs in all, so "--show
    // --once" is refused.
    for (const OptionCode command : {kSet, kSetPassword, kShow, kStatus})
        for (const OptionCode mode : {kHeadless, kOnce, kDryRun, kAutostart})
            if (given[command] && given[mode])
                return Refused(Flag(command) + " excludes " + Flag(mode));

    // After the exclusions at most one of these branches can apply, so their order decides
    // nothing. A new action needs its pairs above to keep that true. If none applies, the line
    // keeps the action a CommandLine starts with.
    if (given[kSet] || given[kSetPassword]) {
        line.action = CommandLine::Action::Set;
    } else if (given[kShow]) {
        line.action = CommandLine::Action::Show;
    } else if (given[kStatus]) {
        line.action = CommandLine::Action::Status;
    } else if (given[kAutostart]) {
        // Checked only here, so --help and the conflicts come first. The comparison is exact: "On"
        // is refused.
        if (autostart != "on" && autostart != "off")
            return Refused("--autostart takes on or off, not " + autostart);
        line.action = CommandLine::Action::Autostart;
        line.autostartOn = autostart == "on";
    } else if (given[kDryRun]) {
        line.action = CommandLine::Action::DryRun;
    } else if (given[kOnce]) {
        line.action = CommandLine::Action::Once;
    } else if (given[kHeadless]) {
        line.action = CommandLine::Action::Headless;
    }
    return line;
}
