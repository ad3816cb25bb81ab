// The display's end (its X server gone, as when the desktop session logs
// out) quits the real program through its quit sequence, as SIGTERM does,
// also when both come at once: the quit lines on standard error, the
// settings saved, exit status 0, no crash.

#include "ProgramSupport.h"

#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>

using namespace mivo::test;
using namespace std::chrono_literals;

TEST(DisplayLossE2E, TheDisplayEndingRunsTheQuitSequenceAndExitsCleanly)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char* what;
        bool sigtermToo;
    };
    for (const Case& c : {Case{"the X server ends", false}, Case{"the X server ends as SIGTERM comes", true}}) {
        SCOPED_TRACE(c.what);
        XvfbServer xvfb;
        const QString display = xvfb.start(QSize(1350, 700));
        ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
        Program program;
        program.setDisplay(display);
        program.setEnvironmentValue(QStringLiteral("MIVO_LOG_STDERR"), QStringLiteral("1"));
        ASSERT_TRUE(program.start({}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "), 60s)) << program.output().toStdString();
        // The only display shows the control window: no screen output may cover it.
        EXPECT_TRUE(program.waitForOutput(QStringLiteral("shows the MivoISO window: no screen output is shown on it")))
            << program.output().toStdString();
        const QString document = program.home() + QStringLiteral("/data/MivoISO/MivoISO/cachedData.json");
        QFile::remove(document);

        xvfb.kill();
        if (c.sigtermToo)
            ::kill(pid_t(program.process().processId()), SIGTERM);
        ASSERT_TRUE(program.process().waitForFinished(60000)) << program.output().toStdString();
        program.waitForOutput(QStringLiteral("MivoISO: quit\n"), 1s);
        const QString out = program.output();
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(program.process().exitCode(), 0) << out.toStdString();
        if (!c.sigtermToo) {
            EXPECT_TRUE(out.contains(QStringLiteral("MivoISO: the display connection ended ("))) << out.toStdString();
        }
        for (const char* line : {"MivoISO: quit step: stop recordings", "MivoISO: quit step: save settings and stop autosave",
                                 "MivoISO: quit step: destroy services", "MivoISO: quit\n"})
            EXPECT_TRUE(out.contains(QString::fromLatin1(line))) << line << "\n" << out.toStdString();
        EXPECT_TRUE(QFile::exists(document)) << "the settings were saved";
        EXPECT_FALSE(out.contains(QStringLiteral("The X11 connection broke"))) << out.toStdString();
    }
}
