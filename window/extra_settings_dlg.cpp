/*
 * Lays out the extra settings form at fixed places, fills it from the settings it is given and
 * hands back what was typed. The constructor copies the values into the widgets and Chosen reads
 * them out again, so the widgets are the only state. OK leads to accept, which checks that same
 * reading and either closes the dialog or shows one message and returns to the field at fault.
 * Nothing is saved here: the caller asks Chosen once exec has returned Accepted.
 */
#include "window/extra_settings_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/check_sites.h"
#include "core/codepage.h"
#include "core/http_session.h"
#include "core/ipv4.h"
#include "window/dialog_units.h"
#include "window/message_box.h"
#include "window/single_line_validator.h"

namespace {

// Settings text is in the ANSI code page and Qt's in UTF-16; both directions go by way of UTF-8.
QString ToWidget(const Text& text) { return QString::fromStdString(AnsiToUtf8(text)); }
Text FromWidget(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

QLineEdit* HostEdit(const char* name, const Text& value, QWidget* parent)
{
    auto* edit = new QLineEdit(ToWidget(value), parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The edit is the validator's parent and so deletes it; setValidator alone takes no ownership.
    edit->setValidator(new SingleLineValidator(SingleLineValidator::Refuses::ControlsAndTagMarks, edit));
    return edit;
}

} // namespace

CExtraSettingsDlg::CExtraSettingsDlg(const ExtraSettings& shown, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Дополнительные настройки"));
    // CustomizeWindowHint drops the default decorations, so just the title, system menu and close
    // button named here are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(DialogFont());
    // Measured after setFont, because each position below is scaled by this font; the controls
    // inherit it from the dialog.
    const DialogUnits units = DialogUnits::ForFont(font());
    // The content ends at 213 units across, as in 90 + 123 or 163 + 50, which leaves the same
    // margin of 7 as on the left.
    setFixedSize(units.X(220), units.Y(132));

    // Tab order is creation order.
    auto* checkLabel = new QLabel(QStringLiteral("Сайт проверки IP:"), this);
    checkLabel->setObjectName(QStringLiteral("labelCheckHost"));
    checkLabel->setGeometry(units.Rect(7, 9, 80, 8));
    m_edtCheckHost = HostEdit("checkHost", shown.checkHost, this);
    m_edtCheckHost->setGeometry(units.Rect(90, 7, 123, 12));
    checkLabel->setBuddy(m_edtCheckHost);

    auto* serviceLabel = new QLabel(QStringLiteral("Сайт DNS-хостинга:"), this);
    serviceLabel->setObjectName(QStringLiteral("labelServiceHost"));
    serviceLabel->setGeometry(units.Rect(7, 29, 80, 8));
    m_edtServiceHost = HostEdit("serviceHost", shown.serviceHost, this);
    m_edtServiceHost->setGeometry(units.Rect(90, 27, 123, 12));
    serviceLabel->setBuddy(m_edtServiceHost);

    m_chkWatch = new QCheckBox(QStringLiteral("Проверять сразу при смене сети или адреса у роутера"), this);
    m_chkWatch->setObjectName(QStringLiteral("watch"));
    m_chkWatch->setGeometry(units.Rect(7, 48, 206, 10));
    m_chkWatch->setChecked(shown.watch);

    // Belongs to the check box above: indented under it, and of no use without it.
    auto* routerLabel = new QLabel(QStringLiteral("Роутер (пусто — шлюз по умолчанию):"), this);
    routerLabel->setObjectName(QStringLiteral("labelRouter"));
    routerLabel->setGeometry(units.Rect(17, 65, 134, 8));
    m_edtRouter = new QLineEdit(ToWidget(shown.router), this);
    m_edtRouter->setObjectName(QStringLiteral("router"));
    m_edtRouter->setValidator(new SingleLineValidator(SingleLineValidator::Refuses::ControlsAndTagMarks, m_edtRouter));
    m_edtRouter->setGeometry(units.Rect(153, 63, 60, 12));
    routerLabel->setBuddy(m_edtRouter);
    const auto followWatch = [routerLabel, this](bool on) {
        routerLabel->setEnabled(on);
        m_edtRouter->setEnabled(on);
    };
    // toggled fires only on a change and is connected after setChecked, so the starting state has
    // to be applied by hand.
    followWatch(shown.watch);
    connect(m_chkWatch, &QCheckBox::toggled, this, followWatch);

    m_chkAutostart = new QCheckBox(QStringLiteral("Запускать при входе в систему"), this);
    m_chkAutostart->setObjectName(QStringLiteral("autostart"));
    m_chkAutostart->setGeometry(units.Rect(7, 84, 206, 10));
    m_chkAutostart->setChecked(shown.autostart);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(units.Rect(106, 109, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CExtraSettingsDlg::accept);

    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setGeometry(units.Rect(163, 109, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_edtCheckHost->setFocus();
}

ExtraSettings CExtraSettingsDlg::Chosen() const
{
    // The order is that in which ExtraSettings declares its members; two texts swapped would still
    // compile. The router's text is returned even while its field is disabled.
    return {FromWidget(m_edtCheckHost->text()), FromWidget(m_edtServiceHost->text()), m_chkWatch->isChecked(),
            FromWidget(m_edtRouter->text()), m_chkAutostart->isChecked()};
}

void CExtraSettingsDlg::accept()
{
    const ExtraSettings chosen = Chosen();
    // Named as the configuration read names a refused host in the log.
    const auto refuse = [this](QLineEdit* edit, const QString& text) {
        const QString tag = edit == m_edtCheckHost ? QStringLiteral("check_host") : QStringLiteral("service_host");
        // The text is joined on after arg has run, so a percent sign typed by the user is not
        // taken for a marker.
        MessageBox::Show(this, MessageBox::ProgramCaption(), QStringLiteral("Ошибка в настройке %1:\n").arg(tag) + text,
                         MessageIcon::Exclamation);
        edit->setFocus();
        edit->selectAll();
    };
    // The check site may be a list; the configuration read takes it by the same rule.
    const CheckHostSetting checkSites = ReadCheckHostSetting(chosen.checkHost);
    // Comes before the check for refused hosts, so a list that is too long is told about its
    // length first. An empty field stands for the default site and skips this.
    if (!chosen.checkHost.empty() && checkSites.ignored > 0) {
        refuse(m_edtCheckHost,
               QStringLiteral("сайтов больше %1.\n\nНужно не больше %1 сайтов: каждый недоступный "
                              "сайт задерживает проверку IP.")
                   .arg(kMaxCheckSites));
        return;
    }
    const bool checkHostTaken = chosen.checkHost.empty() || checkSites.refused.empty();
    const bool serviceHostTaken = chosen.serviceHost.empty() || IsValidHostSetting(chosen.serviceHost.bytes());
    // The order on the form: with both hosts wrong, only the check site is reported, and the other
    // at a later OK.
    const std::pair<bool, QLineEdit*> hosts[]
        = {{checkHostTaken, m_edtCheckHost}, {serviceHostTaken, m_edtServiceHost}};
    for (const auto& [taken, edit] : hosts) {
        if (taken)
            continue;
        refuse(edit,
               QStringLiteral("%1\n\nНужно имя сайта или его IP-адрес, при необходимости с портом (имя:порт) и с "
                              "https:// впереди.")
                   .arg(edit->text()));
        return;
    }
    // A router that is no address, or none a datagram comes from, would
    // leave every announcement unheard.
    if (!chosen.router.empty() && !IsRouterAddress(chosen.router)) {
        // Asked whether or not the watch is ticked, since Chosen hands the router over in both
        // cases.
        MessageBox::Show(this, MessageBox::ProgramCaption(),
                         QStringLiteral("Ошибка в настройке router:\n%1\n\nНужен IPv4-адрес роутера, например "
                                        "192.168.1.1 (не 0.0.0.0, не 255.255.255.255 и не групповой адрес), или "
                                        "пустое поле: тогда используется шлюз по умолчанию.")
                             .arg(m_edtRouter->text()),
                         MessageIcon::Exclamation);
        // Open to be mended, also while the watch is off.
        m_edtRouter->setEnabled(true);
        m_edtRouter->setFocus();
        m_edtRouter->selectAll();
        return;
    }
    // Reached with all three texts accepted; the base class closes the dialog and makes exec
    // return Accepted.
    QDialog::accept();
}
