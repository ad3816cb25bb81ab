// The workspace service shows a file in the desktop's file manager: it asks
// the file manager on the session bus to select the file, and where no file
// manager answers there (or there is no bus) it opens the file's folder with
// xdg-open, or with gio on a desktop without xdg-utils; with neither it says
// so in the log. All real: a dbus-daemon of the test's own with a stand-in
// file manager on it, and stand-in openers on PATH that note what they were
// asked to open.

#include "system/Workspace.h"

#include "support/ChildProcess.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace mivo;
using namespace mivo::test;

namespace {

// Answers org.freedesktop.FileManager1.ShowItems and keeps what it was asked to show.
class StandInFileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
            message.member() != QLatin1String("ShowItems"))
            return false;
        shown += message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

class WorkspaceTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is missing (scripts/deps.sh installs it)";
        root_ = QDir(testRoot()).filePath(QStringLiteral("workspace"));
        QDir(root_).removeRecursively();
        QDir().mkpath(root_ + QStringLiteral("/both"));
        QDir().mkpath(root_ + QStringLiteral("/gio-only"));
        QDir().mkpath(root_ + QStringLiteral("/none"));
        // Each opener notes its name and arguments.
        for (const char* where : {"both", "gio-only"})
            for (const char* opener : {"xdg-open", "gio"}) {
                if (QLatin1String(where) == QLatin1String("gio-only") && QLatin1String(opener) == QLatin1String("xdg-open"))
                    continue;
                QFile script(QStringLiteral("%1/%2/%3").arg(root_, QLatin1String(where), QLatin1String(opener)));
                ASSERT_TRUE(script.open(QIODevice::WriteOnly));
                script.write(QStringLiteral("#!/bin/sh\necho \"${0##*/} $*\" >> '%1/opened'\n").arg(root_).toUtf8());
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        file_ = root_ + QStringLiteral("/lists/allow list.txt");
        QDir().mkpath(root_ + QStringLiteral("/lists"));
        savedPath_ = qgetenv("PATH");

        busAddress_ = QStringLiteral("unix:path=") + root_ + QStringLiteral("/bus");
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + busAddress_});
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(root_ + QStringLiteral("/bus")); })) << "the private bus did not start";
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-file-manager"));
        stopChildProcess(bus_);
        qputenv("PATH", savedPath_);
        CoreFixture::TearDown();
    }
    // PATH holds only the openers of `where` ("both", "gio-only", "none").
    void openersOf(const char* where) { qputenv("PATH", (root_ + QLatin1Char('/') + QLatin1String(where)).toUtf8()); }
    QStringList opened() const
    {
        QFile f(root_ + QStringLiteral("/opened"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }
    QString folderUrl() const { return QUrl::fromLocalFile(root_ + QStringLiteral("/lists")).toString(QUrl::FullyEncoded); }

    QString root_;
    QString file_;
    QString busAddress_;
    QByteArray savedPath_;
    QProcess bus_;
};

} // namespace

TEST_F(WorkspaceTest, AFileManagerOnTheBusSelectsTheFileElseItsFolderOpens)
{
    StandInFileManager fileManager;
    QDBusConnection own = QDBusConnection::connectToBus(busAddress_, QStringLiteral("stand-in-file-manager"));
    ASSERT_TRUE(own.isConnected());
    ASSERT_TRUE(own.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(own.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    Workspace workspace;
    workspace.setFileManagerBusAddress(busAddress_);
    openersOf("both");

    // The file manager selects the file itself; nothing else is started.
    workspace.revealFile(file_);
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); })) << "the file manager was not asked";
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(file_).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(opened(), QStringList());

    // Without it on the bus, the folder opens with the desktop's opener.
    own.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    workspace.revealFile(file_);
    ASSERT_TRUE(waitUntil([&] { return opened().size() == 1; })) << "no opener was started";
    EXPECT_EQ(opened(), QStringList{QStringLiteral("xdg-open ") + folderUrl()});
    EXPECT_EQ(fileManager.shown.size(), 1);
}

TEST_F(WorkspaceTest, WithoutABusTheFolderOpensWithXdgOpenOrGioOrTheLogSaysWhy)
{
    struct Case {
        const char* name;
        const char* openers;
        const char* started; // empty: none could be
    };
    const Case cases[] = {
        {"xdg-utils installed", "both", "xdg-open "},
        {"no xdg-utils", "gio-only", "gio open "},
        {"no opener at all", "none", ""},
    };
    Workspace workspace;
    workspace.setFileManagerBusAddress(QStringLiteral("unix:path=") + root_ + QStringLiteral("/no-bus-here"));
    LogTap log;
    for (const Case& c : cases) {
        QFile::remove(root_ + QStringLiteral("/opened"));
        log.take();
        openersOf(c.openers);
        workspace.revealFile(file_);
        if (*c.started) {
            ASSERT_TRUE(waitUntil([&] { return opened().size() == 1; })) << c.name;
            EXPECT_EQ(opened(), QStringList{QLatin1String(c.started) + folderUrl()}) << c.name;
            EXPECT_EQ(LogTap::count(log.take(), 2, QStringLiteral("Could not open the folder")), 0) << c.name;
        } else {
            EXPECT_EQ(opened(), QStringList()) << c.name;
            EXPECT_EQ(LogTap::count(log.take(), 2, QStringLiteral("Could not open the folder ") + root_ + QStringLiteral("/lists")),
                      1)
                << c.name;
        }
    }
}
