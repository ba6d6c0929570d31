#pragma once
// The front-end without a window: the updater driven from one thread by a
// poll loop that waits on the tick timer and on the signals, with every log
// entry also written to standard output for the journal. Neither standard
// output nor standard error ever holds it up.

#include <string>

class ErrorOutput;
struct FileProblem;

enum class HeadlessRun {
    Service, // until SIGTERM or SIGINT; SIGHUP reads config.ini again
    Once,    // one check and one synchronisation of every zone, as the first tick does
};

// Runs in the current folder, saying what goes wrong on errors. The exit
// status: 0 ended by a signal (Service) or every zone current (Once); 1
// something failed or a signal cut the run short (Once), or the network
// library could not start; 2 config.ini could not be read at start.
int RunHeadless(HeadlessRun run, ErrorOutput& errors);

// Why config.ini could not be read, as the line standard error gets.
std::string ConfigProblemText(const FileProblem& problem);

// Why the network library could not serve, as the line standard error gets.
enum class NetworkStartProblem { LibraryNotStarted, NoSession };
const char* NetworkStartProblemText(NetworkStartProblem problem);
