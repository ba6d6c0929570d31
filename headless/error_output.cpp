/*
 * Builds each message as one whole line, priority prefix first, for a sink on standard error;
 * notes of lost lines take the same form.
 */
#include "headless/error_output.h"

#include <string>
#include <unistd.h>

// m_journal must stay declared before m_sink: NoteOf reads it while m_sink is being built.
ErrorOutput::ErrorOutput()
    : m_journal(IsJournalStream(STDERR_FILENO)), m_sink(STDERR_FILENO, NoteOf(LostLines::MessagesOnStandardError))
{
}

void ErrorOutput::Say(JournalPriority priority, std::string_view message)
{
    std::string line(PriorityPrefix(priority, m_journal));
    line += message;
    line += '\n';
    m_sink.WriteLine(std::move(line));
}

OutputSink ErrorOutput::OutputReportingHere(int fd, LostLines lines) const
{
    return OutputSink(fd, NoteOf(lines), m_sink);
}

OutputSink::LossNote ErrorOutput::NoteOf(LostLines lines) const
{
    return [lines, journal = m_journal](std::size_t lost) {
        return std::string(PriorityPrefix(JournalPriority::Warning, journal)) + LostLinesNote(lines, lost) + "\n";
    };
}
