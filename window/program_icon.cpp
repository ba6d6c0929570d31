#include "window/program_icon.h"

#include "res/strings.h"

void AddProgramIconSizes(QIcon& icon)
{
    // Named here so that a statically linked program keeps the images.
    Q_INIT_RESOURCE(corvinet);
    for (const char* file : res::kIconSizes)
        icon.addFile(QString::fromLatin1(file));
}

QIcon ProgramIcon()
{
    Q_INIT_RESOURCE(corvinet);
    QIcon icon(QString::fromLatin1(res::kIconResource));
    AddProgramIconSizes(icon);
    return icon;
}
