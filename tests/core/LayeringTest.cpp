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

// "file:line: text" for every line under `folder` that `pattern` matches.
QStringList linesMatching(const QString& folder, const QRegularExpression& pattern)
{
    QStringList out;
    forEachSource(folder, [&](const QString& file, const QString& text) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            if (pattern.match(lines[i]).hasMatch())
                out << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines[i].trimmed());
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
    const QStringList wrong = linesMatching(QStringLiteral("src"), byClass);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// Views reach the engine only through models: no file under src/ui includes
// a platform header or calls a platform singleton (a class of the platform
// layers that is a shared instance or hands one out), so every engine call a
// view makes has a model in between that tests can stand in for.
TEST(LayeringTest, ViewsReachThePlatformOnlyThroughModels)
{
    static const QRegularExpression sharedClass(
        QStringLiteral(R"re(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+SharedInstance\s*<|static\s+(\w+)\s*&\s*shared\w*\s*\()re"));
    QStringList singletons;
    forEachSource(QStringLiteral("platform"), [&](const QString&, const QString& text) {
        for (auto m = sharedClass.globalMatch(text); m.hasNext();) {
            const auto hit = m.next();
            const QString name = hit.captured(1).isEmpty() ? hit.captured(2) : hit.captured(1);
            if (!singletons.contains(name))
                singletons << name;
        }
    });
    ASSERT_TRUE(singletons.contains(QStringLiteral("MISOLib")) && singletons.contains(QStringLiteral("MivoSDK")))
        << "the platform's singletons were not found: " << singletons.join(QLatin1Char(' ')).toStdString();
    const QRegularExpression call(QStringLiteral(R"re(\b(%1)::(shared\w*|hasShared)\s*\()re")
                                      .arg(singletons.join(QLatin1Char('|'))));

    QStringList wrong;
    for (const auto& i : includesUnder(QStringLiteral("src/ui")))
        if (startsWithAny(i.target, kPlatformFolders))
            wrong << i.file + QStringLiteral(" -> ") + i.target;
    wrong << linesMatching(QStringLiteral("src/ui"), call);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// Views and streams ask what an output's kind can do (its descriptor's
// capabilities), never which kind it is by its id.
TEST(LayeringTest, ViewsAndStreamsNeverTellOutputKindsApartById)
{
    static const QRegularExpression byId(QStringLiteral(R"re(kindId\s*\(\)|\bk\w*KindId\b|\bkGenericKind\b)re"));
    QStringList wrong = linesMatching(QStringLiteral("src/ui"), byId);
    wrong << linesMatching(QStringLiteral("src/streams"), byId);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// Views do not name the platform layers' types either (a class, structure,
// enumeration or alias of the output library or the meeting SDK): what they
// show and set comes through a model.
TEST(LayeringTest, ViewsNameNoPlatformType)
{
    static const QRegularExpression declared(
        QStringLiteral(R"re(^(?:class|struct|enum(?:\s+class)?|using)\s+((?:MISO|Mivo|MOSC)\w+))re"),
        QRegularExpression::MultilineOption);
    QStringList names;
    for (const QString& folder : {QStringLiteral("platform/misolib"), QStringLiteral("platform/mivosdk")})
        forEachSource(folder, [&](const QString& file, const QString& text) {
            if (file.endsWith(QStringLiteral(".h")))
                for (auto m = declared.globalMatch(text); m.hasNext();)
                    names << m.next().captured(1);
        });
    names.removeDuplicates();
    ASSERT_TRUE(names.contains(QStringLiteral("MISOLibStreamOutput")) && names.contains(QStringLiteral("MivoSDK")))
        << "the platform's types were not found: " << names.join(QLatin1Char(' ')).toStdString();
    const QRegularExpression named(QStringLiteral(R"re(^(?!\s*//).*\b(%1)\b)re").arg(names.join(QLatin1Char('|'))));

    const QStringList wrong = linesMatching(QStringLiteral("src/ui"), named);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}
