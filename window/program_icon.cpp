#include "window/program_icon.h"

#include <QImageReader>
#include <QPixmap>

#include "res/strings.h"

namespace {

// Read as PNG by name: an image whose format Qt has to find out makes it load
// every image format plugin it has, at every start.
void AddPng(QIcon& icon, const char* file)
{
    QImageReader reader(QString::fromLatin1(file), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull())
        icon.addPixmap(QPixmap::fromImage(image));
}

} // namespace

QIcon ProgramIcon()
{
    // Named here so that a statically linked program keeps the images.
    Q_INIT_RESOURCE(corvinet);
    QIcon icon;
    AddPng(icon, res::kIconResource);
    for (const char* file : res::kIconSizes)
        AddPng(icon, file);
    return icon;
}
