/*
 * Builds the About box entirely in its constructor, with positions in dialog units that are turned
 * into pixels from the dialog's font. The child widgets belong to the dialog and go with it, so a
 * caller can keep it on the stack and run it with exec(), as CUpdaterDlg::ShowAboutBox does.
 */
#include "window/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "core/settings.h"
#include "window/dialog_units.h"
#include "window/program_icon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // Set before the units are measured: they come from font(), so a later change would leave the
    // layout sized for another font.
    setFont(DialogFont());
    const DialogUnits units = DialogUnits::ForFont(font());
    setFixedSize(units.X(235), units.Y(55));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setGeometry(units.Rect(11, 17, 20, 20));
    // An icon static shows the icon at its own size, from its corner.
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With a pixel ratio of 2 this asks for up to 64x64 device pixels, still shown as 32x32.
    icon->setPixmap(ProgramIcon().pixmap(QSize(32, 32), devicePixelRatioF()));

    auto* version = new QLabel(QStringLiteral("Quellor Version 1.0"), this);
    version->setObjectName(QStringLiteral("labelVersion"));
    version->setTextFormat(Qt::PlainText); // no "&" processing
    version->setGeometry(units.Rect(40, 10, 119, 8));

    auto* description = new QLabel(QStringLiteral("Corvinet 1.0 — IP в DNS-зонах"), this);
    description->setObjectName(QStringLiteral("labelDescription"));
    description->setTextFormat(Qt::PlainText);
    description->setGeometry(units.Rect(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(units.Rect(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
