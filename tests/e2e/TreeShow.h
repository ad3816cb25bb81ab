#pragma once
// A test of the program on a private X server (WindowedShow) that finds its
// controls in the program's widget tree (MIVO_WIDGET_TREE, written into the
// program's home) and drives them with real pointer and key events.

#include "WindowedShow.h"
#include "XDisplayDriver.h"

#include <gtest/gtest.h>

#include <QRect>

#include <memory>
#include <utility>
#include <vector>

namespace mivo::test {

class TreeShow : public ::testing::Test {
protected:
    // Starts the show (a skip without Xvfb); `homeFiles` as WindowedShow::start takes them.
    void start(const QByteArray& scenario, const std::vector<std::pair<QString, QByteArray>>& homeFiles = {})
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
        program.setEnvironmentValue(QStringLiteral("MIVO_WIDGET_TREE"), treePath);
        program.setEnvironmentValue(QStringLiteral("MIVO_KEYCHAIN"), QStringLiteral("memory"));
        const QString failed = show.start(scenario, QSize(1600, 900), homeFiles);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        driver = std::make_unique<XDisplayDriver>(show.display());
        ASSERT_TRUE(driver->isOpen());
        window = show.controlWindow();
    }

    WindowedShow show;
    Program& program = show.program();
    const QString treePath = program.home() + QStringLiteral("/widgets.json");
    std::unique_ptr<XDisplayDriver> driver;
    QRect window; // the control window's frame on the screen
};

} // namespace mivo::test
