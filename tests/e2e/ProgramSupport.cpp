/*
 * Runs the program under test as a child process whose environment points into one home folder,
 * and gathers its output as text that tests can wait on. The setters only store values; `start`
 * turns them into the child's environment, channels and command line, so they must come before it.
 * From then on output reaches `output_` only through `readAll`, which the waiting and ending calls
 * use. The free functions prepare and read settings documents in that home and send OSC messages.
 */
#include "ProgramSupport.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QUuid>

#include <csignal>

namespace mivo::test {

QJsonObject storeOf(const QString& documentPath, const QString& key)
{
    // The document is one flat array of alternating keys and values, each value being JSON text of
    // its own: in ["a", "{...}", "b", "{...}"] key "b" matches at i = 2 and element 3 is parsed a
    // second time. The first match wins, and a last key without a value is passed over.
    QFile f(documentPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray array = QJsonDocument::fromJson(f.readAll()).array();
    for (qsizetype i = 0; i + 1 < array.size(); i += 2)
        if (array.at(i).toString() == key)
            return QJsonDocument::fromJson(array.at(i + 1).toString().toUtf8()).object();
    return {};
}

Program::Program(QString home) : home_(std::move(home)), process_(std::make_unique<QProcess>())
{
    if (home_.isEmpty())
        home_ = testRoot() + QStringLiteral("/program-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const char* sub : {"config", "data", "cache", "runtime"})
        QDir(home_).mkpath(QString::fromLatin1(sub));
}

Program::~Program()
{
    if (process_->state() != QProcess::NotRunning)
        kill();
}

bool Program::start(const QStringList& args)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_ + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_ + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The program's lanes and audio threads would run real-time: under a
    // sanitizer, with other suites beside it, they could starve the test's own
    // threads. A test that wants it says MIVO_REALTIME itself.
    if (!env.contains(QStringLiteral("MIVO_REALTIME")))
        env.insert(QStringLiteral("MIVO_REALTIME"), QStringLiteral("0"));
    // So would its raised main thread, busiest while it starts: the same holds.
    if (!env.contains(QStringLiteral("MIVO_MAIN_PRIORITY")))
        env.insert(QStringLiteral("MIVO_MAIN_PRIORITY"), QStringLiteral("normal"));
    // Applied last, so a test's own value wins over each default above, such as "xcb" over
    // "offscreen".
    for (const QString& name : environment_.keys())
        env.insert(name, environment_.value(name));
    process_->setProcessEnvironment(env);
    if (outputDiscarded_) {
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(QProcess::nullDevice());
    } else {
        process_->setProcessChannelMode(QProcess::MergedChannels);
    }
    // Runs in the child before the exec; an ignored signal stays ignored across it.
    if (hangupIgnored_)
        process_->setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    if (launcher_.isEmpty())
        process_->start(QStringLiteral(MIVO_BINARY), args);
    else
        process_->start(launcher_.front(), launcher_.mid(1) + QStringList{QStringLiteral(MIVO_BINARY)} + args);
    // True means only that the process began, or the launcher if there is one; tests wait for a
    // line of output to know that the program is ready.
    return process_->waitForStarted(10000);
}

void Program::readAll()
{
    if (!outputDiscarded_)
        output_ += QString::fromUtf8(process_->readAll());
}

bool Program::waitForOutput(const QString& text, std::chrono::milliseconds timeout)
{
    // Searches everything gathered since the start, so a text that was already written matches at
    // once.
    return waitUntil(
        [&]() {
            readAll();
            return output_.contains(text);
        },
        timeout);
}

int Program::terminate(std::chrono::milliseconds timeout)
{
    process_->terminate();
    // On a timeout the process is left running, and the destructor kills it.
    if (!waitUntil([&]() { return process_->state() == QProcess::NotRunning; }, timeout))
        return -1;
    readAll();
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

void Program::kill()
{
    process_->kill();
    process_->waitForFinished(5000);
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Empty `bytes` succeed too: 0 written equals size 0, which leaves an empty file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool oscsend(std::uint16_t port, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("oscsend"), QStringList{QStringLiteral("localhost"), QString::number(port)} + args);
    // Also false when `oscsend` cannot be started.
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace mivo::test
