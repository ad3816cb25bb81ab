#include "ProgramSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mivo::test;

TEST(LifecycleTest, HeadlessStartsLogsTheBannerAndQuitsCleanlyOnSigterm)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Welcome to MivoISO"))) << program.output().toStdString();
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("Launch time: ")));
    EXPECT_TRUE(program.output().contains(QStringLiteral("Version 3.0.0b1 (beta)")));
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("MivoISO: quit")));
}

TEST(LifecycleTest, SigtermRunsTheQuitStepsInOrderAndDropsEveryServiceBeforeMainReturns)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Launch time: "))) << program.output().toStdString();
    ASSERT_EQ(program.terminate(), 0) << program.output().toStdString();
    const QStringList lines = program.output().split(QLatin1Char('\n'));
    // The first line that starts with `prefix` (the closing line must match whole).
    auto at = [&](const QString& prefix) {
        const bool whole = prefix == QLatin1String("MivoISO: quit");
        for (int i = 0; i < lines.size(); ++i)
            if (whole ? lines[i] == prefix : lines[i].startsWith(prefix))
                return i;
        return -1;
    };
    const QStringList order{"MivoISO: quit step: stop receiving OSC",
                            "MivoISO: quit step: save settings and stop autosave",
                            "MivoISO: quit step: leave meeting",
                            "MivoISO: quit step: unInitSDK",
                            "MivoISO: meeting SDK uninitialised",
                            "MivoISO: quit step: drain background requests",
                            "MivoISO: quit step: destroy services",
                            "MivoISO: services destroyed: ",
                            "MivoISO: quit"};
    int previous = -1;
    for (const QString& line : order) {
        const int i = at(line);
        EXPECT_GT(i, previous) << line.toStdString() << "\n" << program.output().toStdString();
        previous = std::max(previous, i);
    }
    // The services went in reverse order of creation: the clock, made first, went last.
    const QString destroyed = lines.value(at(QStringLiteral("MivoISO: services destroyed: ")));
    const QStringList names = destroyed.mid(QStringLiteral("MivoISO: services destroyed: ").size()).split(QStringLiteral(", "));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), QStringLiteral("Clock")) << destroyed.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("MivoSDK"))) << destroyed.toStdString();
    EXPECT_LT(names.indexOf(QStringLiteral("MOSCManager")), names.indexOf(QStringLiteral("MOSCLogging")));
    // Nothing left to die as a static after main returns.
    EXPECT_FALSE(program.output().contains(QStringLiteral("services still alive")));
    EXPECT_FALSE(program.output().contains(QStringLiteral("services left at exit")));
}

TEST(LifecycleTest, BadCommandLineIsRefusedWithUsage)
{
    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--bogus")}));
    ASSERT_TRUE(program.process().waitForFinished(20000));
    EXPECT_EQ(program.process().exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(program.process().readAll()).contains(QStringLiteral("usage: mivoiso")));
}
