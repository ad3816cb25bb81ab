/*
 * Checks the command line parser against a table of argument lists, and the launch banner's lines
 * for a fixed version and instant.
 */
#include "app/CommandLine.h"
#include "app/LaunchBanner.h"

#include <gtest/gtest.h>

using namespace mivo;

TEST(CommandLineTest, ParsesOptionsAndOneUrl)
{
    struct Case {
        QStringList args;
        bool ok;
        bool headless;
        QString scenario;
        QString url;
    };
    // The rejected rows are an option without its value, an unknown option and a second URL. Their
    // last three columns are never compared.
    const Case cases[] = {
        {{}, true, false, {}, {}},
        {{"--headless"}, true, true, {}, {}},
        {{"--scenario", "s.json", "mivomtg://x"}, true, false, "s.json", "mivomtg://x"},
        {{"--scenario=a.json", "--headless"}, true, true, "a.json", {}},
        {{"--scenario"}, false, false, {}, {}},
        {{"--nope"}, false, false, {}, {}},
        {{"a://1", "b://2"}, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        QString error;
        const auto cl = parseCommandLine(c.args, &error);
        ASSERT_EQ(cl.has_value(), c.ok) << c.args.join(' ').toStdString();
        if (!cl) {
            // A refusal has to come with a message; its wording is left open.
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(cl->headless, c.headless);
        EXPECT_EQ(cl->scenarioPath, c.scenario);
        EXPECT_EQ(cl->url, c.url);
    }
}

TEST(LaunchBannerTest, SixLinesWithTheirLevelsAndOneInstantTwice)
{
    // Single-digit month, day and time fields, so the last check also proves the padding with
    // zeros.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const auto lines = launchBannerLines(QStringLiteral("6.1.0"), t);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0].text, QStringLiteral("Welcome to MivoISO"));
    EXPECT_EQ(lines[1].text, QStringLiteral("Version 3.0.0b1 (beta)"));
    EXPECT_EQ(lines[2].text, QStringLiteral("Mivo Meeting SDK Version 6.1.0"));
    const int levels[] = {5, 5, 4, 4, 4, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lines[i].level, levels[i]);
    // Only the UTC form at the end is compared; the text before the bar is merely printed on
    // failure.
    EXPECT_TRUE(lines[5].text.endsWith(QStringLiteral(" | 2026-03-04 05:06:07 UTC"))) << lines[5].text.toStdString();
}
