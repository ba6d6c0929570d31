#include "core/status_tip.h"

#include "core/log_format.h"
#include "core/settings.h"

bool StatusShowsFailure(const UpdaterStatus& status)
{
    return status.checkFailed || status.logonFailed || status.zonesFailed > 0;
}

Text StatusTip(const UpdaterStatus& status)
{
    Text tip;
    const auto addLine = [&tip](const Text& line) {
        if (!tip.empty())
            tip += "\n";
        tip += line;
    };

    if (!status.address.empty()) {
        Text line = Ansi("Ваш IP: ") + status.address;
        if (status.checkedAt)
            line += Text(" (") + FormatStamp(*status.checkedAt) + ")";
        if (!status.addressSite.empty())
            line += Ansi(" от ") + status.addressSite;
        addLine(line);
    }

    if (status.logonFailed)
        addLine(Ansi("Зоны не обновлены: нет авторизации"));
    else if (status.zonesFailed > 0)
        addLine(Ansi("Зон не обновлено: ") + Text::format("%i", status.zonesFailed));
    else if (status.synced)
        addLine(Ansi("Все зоны обновлены"));

    if (status.checkUnreachable)
        addLine(Ansi("Оштибка соединения с ") + status.checkHost);
    else if (status.checkFailed)
        addLine(Ansi("Ошыбка получения реального IP"));

    if (tip.empty())
        return kProgramTitle;
    return tip.mid(0, kStatusTipMax);
}
