// Dependencies run one way: the views, then the other program folders, then
// the platform layers, then the core. A quoted include that points up the
// stack is a fault even when it happens to link.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

struct Include {
    QString file; // relative to the source tree
    QString target;
};

std::vector<Include> includesUnder(const QString& folder)
{
    const QString root = QStringLiteral(MIVO_SOURCE_DIR);
    static const QRegularExpression line(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"),
                                         QRegularExpression::MultilineOption);
    std::vector<Include> out;
    QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = line.globalMatch(text); m.hasNext();)
            out.push_back({path.mid(root.size() + 1), m.next().captured(1)});
    }
    return out;
}

bool startsWithAny(const QString& s, const QStringList& prefixes)
{
    for (const QString& p : prefixes)
        if (s.startsWith(p))
            return true;
    return false;
}

const QStringList kProgramFolders{"app/",     "ui/",      "osc/",    "meeting/", "participants/", "features/", "streams/",
                                  "audio/",   "talkback/", "videoin/", "video/",  "recording/",    "perf/"};
const QStringList kPlatformFolders{"mivosdk/", "misolib/", "system/", "webstandin/"};

} // namespace

TEST(LayeringTest, CoreIncludesNothingAboveIt)
{
    QStringList wrong;
    for (const auto& i : includesUnder(QStringLiteral("src/core")))
        if (startsWithAny(i.target, kProgramFolders) || startsWithAny(i.target, kPlatformFolders))
            wrong << i.file + QStringLiteral(" -> ") + i.target;
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST(LayeringTest, PlatformLayersIncludeOnlyThemselvesAndTheCore)
{
    QStringList wrong;
    for (const auto& i : includesUnder(QStringLiteral("platform")))
        if (startsWithAny(i.target, kProgramFolders))
            wrong << i.file + QStringLiteral(" -> ") + i.target;
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST(LayeringTest, OnlyTheCompositionRootIncludesTheViews)
{
    QStringList wrong;
    for (const auto& i : includesUnder(QStringLiteral("src")))
        if (!i.file.startsWith(QStringLiteral("src/ui/")) && !i.file.startsWith(QStringLiteral("src/app/")) &&
            i.target.startsWith(QStringLiteral("ui/")))
            wrong << i.file + QStringLiteral(" -> ") + i.target;
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}
