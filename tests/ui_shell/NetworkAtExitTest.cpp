// A program that quits with requests in flight ends cleanly: its network
// managers go before the application object, so their request threads never
// deliver an event to an application that is gone (a crash at exit that
// showed only now and then, under load).

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#ifdef MIVO_NETWORK_AT_EXIT_BINARY
TEST(NetworkAtExitTest, ManagersWithRequestsInFlightGoBeforeTheApplicationObject)
{
    for (const char* which : {"link-redirects", "shell"}) {
        SCOPED_TRACE(which);
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(MIVO_NETWORK_AT_EXIT_BINARY), {QString::fromLatin1(which)});
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString out = QString::fromUtf8(program.readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("requests in flight"))) << out.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << out.toStdString();
    }
}
#endif
