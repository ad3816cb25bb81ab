// Sign-in of the real program against its in-process web-services stand-in
// and the simulated meeting SDK.

#include "ProgramSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

using namespace mivo::test;

namespace {

// Sets environment variables for the programs started while it lives.
class ScopedEnv {
public:
    // Each variable's old state is recorded before it is overwritten, and the destructor puts it
    // back, so one test's settings don't reach the next. Only the name's pointer is kept, so a
    // name must outlive the object, as a string literal does. List a name only once: a second
    // entry would save the first one's new value and restore that last.
    ScopedEnv(std::initializer_list<std::pair<const char*, QString>> vars)
    {
        for (const auto& [name, value] : vars) {
            // qgetenv gives an empty array both for an unset variable and for one set to nothing.
            // The flag tells them apart, so that the destructor can unset the one and rewrite the
            // other.
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, value.toUtf8());
        }
    }
    ~ScopedEnv()
    {
        for (const auto& s : saved_) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

// Ends a sign-in made with a code. The restart from a stored token is awaited by a different line,
// so the two ways can be told apart in the output.
const QString kSignedIn = QStringLiteral("Auth: handleSignIn completed successfully");
const QString kAuthorised = QStringLiteral("Auth: onMivoSDKAuthReturn — SDK authorization successful");

TEST(SignInTest, DefaultStartEndsSignedInAndAuthorisedWithoutAManualStep)
{
    // A free OSC port of its own: a clash on the default port with a program
    // of a parallel test would be a level-1 line of its own.
    ScopedEnv env({{"MIVO_KEYCHAIN", QStringLiteral("memory")}, {"MIVO_OSC_RX_PORT", QStringLiteral("0")}});
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(kSignedIn)) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(kAuthorised)) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("Auth: opened sign-in URL in default browser")));
    // This prefix marks failures, as in the refused-token test below. Checking after both waits
    // covers everything printed up to the authorisation.
    EXPECT_FALSE(program.output().contains(QStringLiteral("[1] "))) << program.output().toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

TEST(SignInTest, CallbackLinkGivenToASecondStartSignsInTheRunningProgram)
{
    // With the automatic sign-in off, the link of the second start is the only thing left that can
    // sign the program in. The SDK is still authorised without it.
    ScopedEnv env({{"MIVO_KEYCHAIN", QStringLiteral("memory")}, {"MIVO_AUTO_SIGN_IN", QStringLiteral("0")}});
    Program running;
    ASSERT_TRUE(running.start());
    ASSERT_TRUE(running.waitForOutput(QStringLiteral("skipping auto sign-in"))) << running.output().toStdString();
    ASSERT_TRUE(running.waitForOutput(kAuthorised)) << running.output().toStdString();
    // Shows that the line is not there yet. Without this check, the wait for it after the second
    // start could be met by an earlier sign-in and prove nothing about the link.
    EXPECT_FALSE(running.output().contains(kSignedIn));

    const QString code = QStringLiteral("e2e-code-4711");
    Program second(running.home());
    ASSERT_TRUE(second.start({QStringLiteral("--headless"), QStringLiteral("mivoisov3://signin?code=") + code}));
    // The second start must end by itself once it has passed the link on, so it is waited for and
    // not terminated. Its output is read after the exit and is therefore complete.
    ASSERT_TRUE(second.process().waitForFinished(20000));
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.process().readAll()).contains(QStringLiteral("handed to the running MivoISO")));

    ASSERT_TRUE(running.waitForOutput(kSignedIn)) << running.output().toStdString();
    EXPECT_TRUE(running.output().contains(QStringLiteral("Auth: no stored access token, fetching new one")));
    EXPECT_FALSE(running.output().contains(code)); // the code is a secret of the sign-in
    EXPECT_EQ(running.terminate(), 0);
}

TEST(SignInTest, RestartSignsInFromTheStoredTokenWithoutTheBrowser)
{
    // Made before the environment because the keychain file's path lies in this program's home.
    // The variables need to be in place only by start().
    Program first;
    const QString keychain = first.home() + QStringLiteral("/keychain.json");
    ScopedEnv env({{"MIVO_KEYCHAIN", QStringLiteral("file:") + keychain}});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForOutput(kSignedIn)) << first.output().toStdString();
    // The first program has to be gone before the next start; otherwise that would be a second
    // instance beside a running one and not a restart.
    EXPECT_EQ(first.terminate(), 0);

    QFile f(keychain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject items = QJsonDocument::fromJson(f.readAll()).object();
    // Exactly one item, because the token is taken from begin() without looking at its key.
    ASSERT_EQ(items.size(), 1);
    // The file holds the token as Base64. It is decoded because the searches at the end look for
    // the plain text in the logs.
    const QString token = QString::fromUtf8(QByteArray::fromBase64(items.begin().value().toString().toLatin1()));
    // Every string contains the empty one, so an empty token would make the checks for a leaked
    // token fail for the wrong reason.
    ASSERT_FALSE(token.isEmpty());

    Program second(first.home());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForOutput(QStringLiteral("Auth: signInFromSavedCredentials completed successfully")))
        << second.output().toStdString();
    ASSERT_TRUE(second.waitForOutput(kAuthorised));
    EXPECT_FALSE(second.output().contains(QStringLiteral("opened sign-in URL")));
    EXPECT_FALSE(second.output().contains(QStringLiteral("fetchAccessToken")));
    EXPECT_FALSE(first.output().contains(token));
    EXPECT_FALSE(second.output().contains(token));
    EXPECT_EQ(second.terminate(), 0);
}

TEST(SignInTest, SdkTokenRefusedThreeTimesIsLoggedPerRequestAndNotRetriedFurther)
{
    // The script's three 503 answers match the three attempts the program makes: the first leaves
    // 2 retries, the second 1 and the third 0. A fourth attempt would raise the count of started
    // requests to 4.
    ScopedEnv env({{"MIVO_KEYCHAIN", QStringLiteral("memory")}, {"MIVO_STANDIN_SCRIPT", QStringLiteral("sdkjwt=503*3")}});
    Program program;
    ASSERT_TRUE(program.start());
    const QString network = QStringLiteral("A network error occurred with status code: 503");
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[1] Auth: authorizeSDK failed — ") + network)) << program.output().toStdString();
    // The sign-in completes although the SDK's authorisation fails: one does not depend on the
    // other. The copy of the output below is made after both lines have arrived.
    ASSERT_TRUE(program.waitForOutput(kSignedIn));
    const QString out = program.output();
    EXPECT_EQ(out.count(QStringLiteral("[4] Auth: getJWT started")), 3);
    for (int remaining : {2, 1, 0})
        EXPECT_TRUE(out.contains(QStringLiteral("[4] Auth: getJWT — HTTP 503, retries remaining: %1").arg(remaining)));
    EXPECT_EQ(out.count(QStringLiteral("[1] Auth: getJWT failed — ") + network), 3);
    EXPECT_FALSE(out.contains(kAuthorised));
    EXPECT_EQ(program.terminate(), 0);
}

TEST(SignInTest, BusyStandInPortLeavesTheProgramRunningWithoutSignIn)
{
    // Port 0 lets the system choose a free port. The holder is declared first and so destroyed
    // last, which keeps the port taken for the program's whole run.
    QTcpServer holder; // another program on the stand-in's port
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    ScopedEnv env({{"MIVO_KEYCHAIN", QStringLiteral("memory")},
                   {"MIVO_OSC_RX_PORT", QStringLiteral("0")},
                   {"MIVO_STANDIN_PORT", QString::number(holder.serverPort())}});
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[1] Web services: the local stand-in cannot listen on 127.0.0.1 port %1; "
                                                     "sign-in is unavailable in this run")
                                          .arg(holder.serverPort())))
        << program.output().toStdString();
    // The rest of start-up runs: the SDK comes up, the banner and the library's versions follow.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("MISOLib Version "))) << program.output().toStdString();
    // Copied after the last awaited start-up line, so the checks for absent lines cover the
    // start-up up to that point and not just its beginning.
    const QString out = program.output();
    EXPECT_TRUE(out.contains(QStringLiteral("Auth: SDK initialized successfully")));
    EXPECT_TRUE(out.contains(QStringLiteral("Launch time: ")));
    // Nothing is asked of whatever holds the port, and no browser is opened.
    EXPECT_FALSE(out.contains(QStringLiteral("Auth: getJWT started")));
    EXPECT_FALSE(out.contains(QStringLiteral("opened sign-in URL")));
    // The taken port must not end the program: it is still running here and exits with 0 when
    // asked to.
    EXPECT_EQ(program.process().state(), QProcess::Running);
    EXPECT_EQ(program.terminate(), 0);
}

TEST(SignInTest, DesktopEntryRegistersTheProgramsUrlSchemes)
{
    QFile f(QStringLiteral(MIVO_SOURCE_DIR "/resources/mivoiso.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList mime;
    QString exec;
    // A desktop entry's list may end in a semicolon, and skipping empty parts drops the blank
    // entry after it. The offsets 9 and 5 are the lengths of the two keys. A missing key leaves
    // its variable empty, which fails the checks below.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("MimeType=")))
            mime = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5);
    }
    for (const char* scheme : {"mivoisov3", "mivooscv5", "mivomtg"})
        EXPECT_TRUE(mime.contains(QStringLiteral("x-scheme-handler/") + QLatin1String(scheme))) << scheme;
    // In a desktop entry %u stands for a single URL, so a clicked link reaches the program as an
    // argument, the way the second start above gets its link.
    EXPECT_EQ(exec, QStringLiteral("mivoiso %u"));
}

} // namespace
