#include "core/status_tip.h"

#include "core/ipv4.h"
#include "core/log_format.h"
#include "core/settings.h"

bool StatusShowsFailure(const UpdaterStatus& status)
{
    return status.checkFailed || status.logonFailed || status.zonesFailed > 0;
}

Text WatchLine(const WatchedSources& watched)
{
    Text router = Ansi("роутер");
    if (watched.routerAddress)
        router += " " + DottedQuad(*watched.routerAddress);
    if (watched.network && watched.router)
        return Ansi("Слежение: сеть, ") + router;
    if (watched.network)
        return Ansi("Слежение: сеть");
    if (watched.router)
        return Ansi("Слежение: ") + router;
    return Text();
}

Text StatusTip(const UpdaterStatus& status, const WatchedSources& watched)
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
        tip = kProgramTitle;
    // A service that never checks would otherwise look as if it waited.
    if (status.checksOff)
        addLine(Ansi("Автоматическая проверка выключена"));
    if (const Text watching = WatchLine(watched); !watching.empty())
        addLine(watching);
    // Each line whole: a host is at most a few hundred characters, and a tip
    // cut short would hide the last line, or name a host that is not there.
    return tip;
}
