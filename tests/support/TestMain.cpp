// The main of every test binary: the Qt application object on the offscreen
// platform, with XDG folders of its own so no test touches the user's files.

#include "core/UserDefaults.h"
#include "core/rt/ReleasePool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Replaced services are destroyed on this thread, the one that runs the tests.
    mivo::ReleasePool::shared();
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/mivo-test-XXXXXX"));
    root.setAutoRemove(std::getenv("MIVO_KEEP_TEST_ROOT") == nullptr);
    for (const char* sub : {"config", "data", "cache", "runtime", "desktop", "documents"})
        QDir(root.path()).mkpath(QString::fromLatin1(sub));
    qputenv("MIVO_TEST_ROOT", root.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root.path() + QStringLiteral("/runtime")).toUtf8());
    qputenv("XDG_DESKTOP_DIR", (root.path() + QStringLiteral("/desktop")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (root.path() + QStringLiteral("/documents")).toUtf8());
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner);
    // The desktop and documents folders come from user-dirs.dirs, not the environment.
    QFile dirs(root.path() + QStringLiteral("/config/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly)) {
        dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"%1/desktop\"\nXDG_DOCUMENTS_DIR=\"%1/documents\"\n")
                       .arg(root.path())
                       .toUtf8());
        dirs.close();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    mivo::configureApplicationIdentity();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
