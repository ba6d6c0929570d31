/*
 * Turns the result of a reload or a status request into answer lines, one string per line without
 * its line end. A failed reload answers with the same sentence that standard error gets.
 */
#include "core/control_answers.h"

#include <algorithm>

#include "core/codepage.h"
#include "core/config_read_message.h"
#include "core/control_lines.h"
#include "core/status_tip.h"

std::string FileProblemText(const FileProblem& problem)
{
    return problem.configRead ? ConfigReadMessage(*problem.configRead, problem.path)
                              : "corvinet: cannot read the settings file " + problem.path;
}

std::vector<std::string> ReloadAnswer(const std::optional<FileProblem>& problem)
{
    if (problem)
        return {FileProblemText(*problem)};
    return {std::string(kReloadedAnswer)};
}

std::vector<std::string> StatusAnswer(const UpdaterStatus& status, const WatchedSources& watched)
{
    const std::string tip = AnsiToUtf8(StatusTip(status, watched));
    std::vector<std::string> lines;
    // The bound is <= so that an empty tip still gives one empty line; "a\nb" gives two lines, and
    // at then passes the size.
    for (std::size_t at = 0; at <= tip.size();) {
        const std::size_t end = std::min(tip.find('\n', at), tip.size());
        lines.push_back(tip.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
