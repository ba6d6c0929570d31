#pragma once
// Shared fixtures of the widget tests.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "tests/sim_helpers.h"
#include "window/message_box.h"
#include "window/updater_dlg.h"

// The bytes of a file in the working folder; empty when there is none.
inline std::string ReadWorkFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

inline void WriteWorkFile(const QString& name, const std::string& bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

// Runs each test in a fresh working folder (config.ini, log.inf) with a
// fresh per-user key folder, and a dialog stamped at a fixed time.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/xdg").toUtf8());
        MessageBox::ClearShown();
        MessageBox::SetHook(nullptr);
        m_clock = std::make_shared<FixedClock>(TestTime());
        NewDialog();
    }

    void TearDown() override
    {
        dlg.reset();
        QDir::setCurrent(m_oldDir);
    }

    // A fresh dialog in place of the old one; session null for libcurl's.
    void NewDialog(std::unique_ptr<HttpSession> session = nullptr)
    {
        dlg.reset();
        dlg = std::make_unique<CUpdaterDlg>(std::move(session));
        dlg->SetClock(m_clock);
    }

    QString WorkDir() const { return QDir(m_dir.path()).canonicalPath(); }

    // The zone list as the window shows it, top to bottom.
    QStringList ZoneList() const
    {
        QStringList names;
        for (int i = 0; i < dlg->m_lstZones->count(); ++i)
            names << dlg->m_lstZones->item(i)->text();
        return names;
    }

    // The settings the updater works with, read on its own thread once
    // everything queued before has run.
    Settings Applied() const
    {
        Settings applied;
        dlg->Worker().Run([&applied](Updater& updater) { applied = updater.CurrentSettings(); });
        return applied;
    }

    // Changes the settings in force behind whatever is queued, as a save
    // would, but without config.ini and without touching the form.
    template <typename Change> void Apply(Change change)
    {
        dlg->Worker().Run([&change](Updater& updater) {
            Settings settings = updater.CurrentSettings();
            change(settings);
            updater.ApplySettings(settings);
        });
    }

    // A config.ini read into the engine and the form, as at start.
    void LoadConfigFile(const std::string& bytes)
    {
        WriteWorkFile("config.ini", bytes);
        dlg->LoadConfig();
        dlg->FinishPendingWork();
    }

    std::unique_ptr<CUpdaterDlg> dlg;
    std::shared_ptr<FixedClock> m_clock;

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};

// Runs the event loop until done() holds or about five seconds pass.
inline void ProcessEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Answers the next modal dialog of type Dialog once its own event loop runs:
// answer gets the dialog and should close it. A dialog that never comes
// fails the test instead of hanging it.
template <typename Dialog> void AnswerNextModal(std::function<void(Dialog&)> answer)
{
    auto* poll = new QTimer;
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, answer, waited] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
        } else if (waited->elapsed() > 5000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " came up";
        }
    });
    poll->start(10);
}
