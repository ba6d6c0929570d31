#pragma once
// Shared fixtures of the widget tests.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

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
        std::tm at{};
        at.tm_year = 112; // 2012
        at.tm_mon = 2;
        at.tm_mday = 15;
        at.tm_hour = 9;
        at.tm_min = 5;
        at.tm_sec = 7;
        m_clock = std::make_shared<FixedClock>(at);
        dlg = std::make_unique<CUpdaterDlg>();
        dlg->SetClock(m_clock);
    }

    void TearDown() override
    {
        dlg.reset();
        QDir::setCurrent(m_oldDir);
    }

    QString WorkDir() const { return m_dir.path(); }

    std::unique_ptr<CUpdaterDlg> dlg;
    std::shared_ptr<FixedClock> m_clock;

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};
