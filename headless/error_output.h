#pragma once
// The program's messages on standard error: never waited for, and each with
// its priority in front when the journal reads the stream, so that
// journalctl -p err shows a service that could not start or read its
// settings.

#include <chrono>
#include <string_view>

#include "core/output_sink.h"
#include "headless/journal_line.h"

class ErrorOutput {
public:
    ErrorOutput();

    // One message, without its line end.
    void Say(JournalPriority priority, std::string_view message);

    // A sink for another output (standard output) whose lost lines are told
    // here, as warnings.
    OutputSink OutputReportingHere(int fd, LostLines lines) const;

    // Waits at most limit until everything said has gone out.
    bool Drain(std::chrono::milliseconds limit) { return m_sink.Drain(limit); }

private:
    OutputSink::LossNote NoteOf(LostLines lines) const;

    const bool m_journal;
    OutputSink m_sink;
};
