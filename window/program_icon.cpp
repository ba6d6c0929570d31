#include "window/program_icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <memory>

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

// The icon's images are read the first time one is drawn, not at start: a
// window that no one looks at yet, and a desktop without a tray, never need
// them, and reading the largest is a twentieth of the window's start.
class ProgramIconEngine final : public QIconEngine {
public:
    ProgramIconEngine() : m_images(std::make_shared<Images>()) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Read().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // Sizes and pixmaps at one device pixel a pixel: QIcon has applied the
    // screen's ratio before it asks the engine.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Read().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Read().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("corvinet-program-icon"); }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }

private:
    struct Images {
        QIcon icon;
        bool read = false; // tried once, whether or not the images were there
    };

    QIcon& Read()
    {
        if (!m_images->read) {
            m_images->read = true;
            AddPng(m_images->icon, res::kIconResource);
            for (const char* file : res::kIconSizes)
                AddPng(m_images->icon, file);
        }
        return m_images->icon;
    }

    // Shared by the copies Qt makes of the icon, so that it is read once.
    std::shared_ptr<Images> m_images;
};

} // namespace

QIcon ProgramIcon()
{
    // Named here so that a statically linked program keeps the images.
    Q_INIT_RESOURCE(corvinet);
    return QIcon(new ProgramIconEngine);
}
