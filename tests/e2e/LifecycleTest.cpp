#include "ProgramSupport.h"

#include <gtest/gtest.h>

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

TEST(LifecycleTest, BadCommandLineIsRefusedWithUsage)
{
    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--bogus")}));
    ASSERT_TRUE(program.process().waitForFinished(20000));
    EXPECT_EQ(program.process().exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(program.process().readAll()).contains(QStringLiteral("usage: mivoiso")));
}
