#include "window/single_line_validator.h"

namespace {

qsizetype FirstLineBreak(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n'))
            return i;
    }
    return -1;
}

} // namespace

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const
{
    // The box never holds a line break, so one found came with the latest
    // insertion, which ends at the cursor: its part from the first break
    // on goes, and the text after the cursor stays.
    if (const qsizetype lineBreak = FirstLineBreak(input); lineBreak >= 0) {
        const qsizetype end = pos > lineBreak ? pos : input.size();
        input.remove(lineBreak, end - lineBreak);
        pos = static_cast<int>(lineBreak);
        // Text set whole (not typed) may hold breaks after the cursor too.
        if (const qsizetype more = FirstLineBreak(input); more >= 0)
            input.truncate(more);
    }
    if (m_refuses == Refuses::Nothing)
        return Acceptable;
    for (const QChar c : input) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return Invalid;
        if (m_refuses == Refuses::ControlsAndTagMarks && (c == QLatin1Char('<') || c == QLatin1Char('>')))
            return Invalid;
    }
    return Acceptable;
}
