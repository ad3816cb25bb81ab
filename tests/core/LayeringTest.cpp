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

// Calls `fn(path relative to the source tree, text)` for every source file under `folder`.
template <class Fn>
void forEachSource(const QString& folder, Fn fn)
{
    const QString root = QStringLiteral(MIVO_SOURCE_DIR);
    QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            fn(path.mid(root.size() + 1), QString::fromUtf8(f.readAll()));
    }
}

std::vector<Include> includesUnder(const QString& folder)
{
    static const QRegularExpression line(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"),
                                         QRegularExpression::MultilineOption);
    std::vector<Include> out;
    forEachSource(folder, [&](const QString& file, const QString& text) {
        for (auto m = line.globalMatch(text); m.hasNext();)
            out.push_back({file, m.next().captured(1)});
    });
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

// Output kinds are told apart by their capabilities: above the output
// library no code compares class names or casts to a concrete output kind.
TEST(LayeringTest, NoCodeAboveTheOutputLibraryTellsOutputKindsApartByClass)
{
    static const QRegularExpression byClass(
        QStringLiteral(R"re(className\(\)\s*[=!]=|(dynamic_cast|dynamic_pointer_cast)\s*<\s*(const\s+)?MISOLib\w*Output)re"));
    QStringList wrong;
    forEachSource(QStringLiteral("src"), [&](const QString& file, const QString& text) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            if (byClass.match(lines[i]).hasMatch())
                wrong << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines[i].trimmed());
    });
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}
