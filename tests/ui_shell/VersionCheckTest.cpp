// The version comparison, the check against a real HTTP server on 127.0.0.1,
// the update notice and skipping a version.

#include "ShellTestSupport.h"

#include "ui/shell/AppUpdate.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/ShellConfig.h"

#include "core/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace mivo;
using namespace mivo::ui;

// Checks the version logic from plain string comparison and decoding up to the notice and the
// stored skip. The fixture points the shared view model at a local HTTP server and replaces its
// running version, alert and URL opener with lambdas, so a test sets a response, runs check() and
// then presentIfShown(). Two pieces of state carry over between these steps: the model's
// showUpdateAvailable flag and the user default SkipUpdateReminderForVersion. Skipping fetches the
// version again, so tests wait for the stored value instead of reading it right after the alert.
TEST(CompareVersions, OrdersNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.9.0", "1.10.0", -1},   // numeric, not by characters
        {"1.10.0", "1.9.0", 1},
        {"3.0.0", "3.0.0", 0},
        {"2.0", "2.0.0", 0},       // missing components count as 0
        {"2.0.0", "2.0.1", -1},
        {"3.0.0", "2.99.99", 1},
        {"v3.1.0", "3.1.0", 0},    // a leading v is ignored
        {" 3.1.0 ", "3.1.0", 0},
        {"3.1.0-beta", "3.1.0", -1}, // a pre-release ranks below the plain number
        {"3.1.0-beta", "3.1.0-rc", -1},
        {"3.01.0", "3.1.0", 0},    // leading zeros
        {"10", "9.9.9", 1},
        {"99999999999999999999999.0", "99999999999999999999998.9", 1}, // no overflow
        {"", "0.0.1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapped operands must give the negated result, so each row checks both directions; a 0
        // row stays 0.
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(AppVersionServiceDecode, AcceptsOnlyATextVersion)
{
    // The extra "notes" member must not make the document fail.
    EXPECT_EQ(AppVersionService::decode(R"({"version":"3.1.0","notes":1})").version, QStringLiteral("3.1.0"));
    // In order: a number instead of text, a missing key, an array at the top, no JSON at all, and
    // an empty version. All must end as the same decoding error with a description.
    for (const char* bad : {R"({"version":3})", R"({"v":"3.1.0"})", R"([1,2])", "not json", R"({"version":""})"}) {
        const AppVersionResult r = AppVersionService::decode(bad);
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error.kind, APIError::Kind::decodingError) << bad;
        EXPECT_FALSE(r.error.description().isEmpty()) << bad;
    }
    // The padding alone is kMaxBodyBytes long, so the whole body is over the limit. It is
    // otherwise well formed with a good version, which leaves size as the only ground for refusal.
    QByteArray huge = R"({"version":"3.1.0","pad":")" + QByteArray(int(AppVersionService::kMaxBodyBytes), 'x') + "\"}";
    EXPECT_FALSE(AppVersionService::decode(huge).ok());
}

class VersionCheckTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        server_ = std::make_unique<test::TinyHttpServer>();
        ShellConfig::current().versionBaseUrl = QUrl(server_->origin());
        ShellConfig::current().websiteUrl = QUrl(QStringLiteral("https://www.mivo.example"));
        model().runningVersion = []() { return QStringLiteral("1.9.0"); };
        // answer_ is read when the alert runs, so a test can change it between two notices without
        // setting the hook again.
        model().runAlert = [this]() {
            ++alerts_;
            return answer_;
        };
        model().openUrl = [this](const QUrl& u) { opened_.push_back(u); };
    }
    void TearDown() override
    {
        server_.reset();
        ShellFixture::TearDown();
    }
    static AppUpdateViewModel& model() { return AppUpdateViewModel::shared(); }

    // Runs one check to its end.
    bool check()
    {
        bool done = false;
        model().checkForUpdates([&done]() { done = true; });
        EXPECT_TRUE(test::waitUntil([&]() { return done; }, test::kNetworkWait));
        // This is the flag as it stands after the check, not a result of the request itself, so a
        // value left true by an earlier check could show through.
        return model().showUpdateAvailable.get();
    }
    // What the gate does when the flag turns true.
    void presentIfShown()
    {
        if (model().showUpdateAvailable.get())
            model().presentUpdateAlert();
    }
    // Empty means that no version is being skipped.
    QString skipped() const { return UserDefaults::shared().stringForKey(QStringLiteral("SkipUpdateReminderForVersion")); }

    std::unique_ptr<test::TinyHttpServer> server_;
    AppUpdateViewModel::AlertAnswer answer_;
    int alerts_ = 0;
    std::vector<QUrl> opened_;
};

TEST_F(VersionCheckTest, AnnouncesOnlyANewerVersion)
{
    struct Case {
        const char* running;
        int status;
        const char* body;
        bool announced;
    };
    // The 404 and 500 rows carry a version far above the running one, so only the status can keep
    // them from being announced.
    const Case cases[] = {
        {"1.9.0", 200, R"({"version":"1.10.0"})", true},
        {"1.10.0", 200, R"({"version":"1.9.0"})", false},
        {"3.0.0", 200, R"({"version":"3.0.0"})", false},
        {"2.0", 200, R"({"version":"2.0.0"})", false},
        {"1.9.0", 404, R"({"version":"9.0.0"})", false},
        {"1.9.0", 500, R"({"version":"9.0.0"})", false},
        {"1.9.0", 200, R"({"latest":"9.0.0"})", false},
        {"1.9.0", 200, R"(<html>)", false},
    };
    // An oversized document is refused too.
    const QByteArray huge = R"({"version":"9.0.0","pad":")" + QByteArray(200 * 1024, 'x') + "\"}";
    for (const Case& c : cases) {
        // Lowered before each row so that the true of the first row can't pass for the result of a
        // later one.
        model().showUpdateAvailable = false;
        // The lambda refers to the current row, so it must be replaced before the loop ends its
        // use; the next round and the oversized case below do that.
        model().runningVersion = [&c]() { return QString::fromLatin1(c.running); };
        server_->respond(c.status, c.body);
        EXPECT_EQ(check(), c.announced) << c.running << " " << c.status << " " << c.body;
    }
    EXPECT_EQ(server_->lastPath(), QStringLiteral("/latestMivoISOVersion"));
    model().showUpdateAvailable = false;
    model().runningVersion = []() { return QStringLiteral("1.0.0"); };
    // 9.0.0 against a running 1.0.0 would be announced if the body were accepted.
    server_->respond(200, huge);
    EXPECT_FALSE(check());
}

TEST_F(VersionCheckTest, UnreachableServiceAndBadAddressEndSilently)
{
    ShellConfig::current().versionBaseUrl = QUrl(QStringLiteral("not an address"));
    // check() also expects the completion callback, so an unusable address must still end the
    // check and not leave the caller waiting.
    EXPECT_FALSE(check());
    // The port has to be read while the server exists; afterwards nothing of the test listens
    // there and the connection fails.
    const quint16 closedPort = server_->port();
    server_.reset();
    ShellConfig::current().versionBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    EXPECT_FALSE(check());
    EXPECT_TRUE(skipped().isEmpty());
}

TEST_F(VersionCheckTest, NewerVersionIsAnnouncedOnceAndSkipSuppressesIt)
{
    server_->respond(200, R"({"version":"1.10.0"})");

    // First start: announced; "Close" without the check box.
    ASSERT_TRUE(check());
    presentIfShown();
    EXPECT_EQ(alerts_, 1);
    EXPECT_FALSE(model().showUpdateAvailable.get());
    EXPECT_TRUE(skipped().isEmpty());

    // Next start: announced again; this time "Skip this update" and "Close".
    answer_ = {AppUpdateViewModel::AlertButton::close, true};
    ASSERT_TRUE(check());
    // Counted after the check, so the difference below covers just the request made by the skip.
    const int requestsBefore = server_->requests();
    presentIfShown();
    EXPECT_EQ(alerts_, 2);
    ASSERT_TRUE(test::waitUntil([&]() { return skipped() == QStringLiteral("1.10.0"); }, test::kNetworkWait));
    EXPECT_EQ(server_->requests(), requestsBefore + 1) << "the skipped version is the one reported at skip time";
    EXPECT_TRUE(opened_.empty());

    // A restart: a new model, the same user defaults.
    AppUpdateViewModel::resetShared();
    // The hooks belonged to the model that was reset, so the new one needs its own. No URL hook is
    // set because no notice is presented from here on.
    model().runningVersion = []() { return QStringLiteral("1.9.0"); };
    model().runAlert = [this]() {
        ++alerts_;
        return answer_;
    };
    // The server still reports 1.10.0, which is newer than 1.9.0 but equals the stored skip.
    EXPECT_FALSE(check());

    // Another latest version is announced again.
    server_->respond(200, R"({"version":"1.11.0"})");
    EXPECT_TRUE(check());
}

TEST_F(VersionCheckTest, DownloadOpensTheDownloadPageAndCanSkipToo)
{
    server_->respond(200, R"({"version":"2.0.0"})");
    answer_ = {AppUpdateViewModel::AlertButton::download, true};
    ASSERT_TRUE(check());
    presentIfShown();
    // Opening the page happens within the alert call, so it can be checked at once, while the skip
    // below has to be waited for. The assertion also guards the index on the next line.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl(QStringLiteral("https://www.mivo.example/mivoiso-v3")));
    ASSERT_TRUE(test::waitUntil([&]() { return skipped() == QStringLiteral("2.0.0"); }, test::kNetworkWait));
}

TEST_F(VersionCheckTest, FailedSkipFetchStoresNothing)
{
    server_->respond(200, R"({"version":"2.0.0"})");
    ASSERT_TRUE(check());
    // Changed after the check has already seen 2.0.0: the skip must rely on its own fetch and not
    // fall back on the version announced before.
    server_->respond(503, "{}");
    bool done = false;
    // The callback must come on failure too, or the wait below would run out.
    model().skipUpdate([&]() { done = true; });
    ASSERT_TRUE(test::waitUntil([&]() { return done; }, test::kNetworkWait));
    EXPECT_TRUE(skipped().isEmpty());
}

TEST_F(VersionCheckTest, ClearedSkipAnnouncesAgain)
{
    // Written straight to the defaults, so the test depends on the stored value alone and not on
    // the notice.
    setDefaultString(QStringLiteral("SkipUpdateReminderForVersion"), QStringLiteral("1.10.0"));
    server_->respond(200, R"({"version":"1.10.0"})");
    EXPECT_FALSE(check());
    // A null string stands for clearing the skip, after which the same 1.10.0 is announced.
    setDefaultString(QStringLiteral("SkipUpdateReminderForVersion"), QString());
    EXPECT_TRUE(check());
}

TEST_F(VersionCheckTest, RealNoticeShowsItsTextsAndButtons)
{
    server_->respond(200, R"({"version":"1.10.0"})");
    model().runAlert = &AppUpdateViewModel::runMessageBox;
    ASSERT_TRUE(check());

    QString text;
    QStringList buttons;
    QString checkBox;
    // Queued before the notice opens, because presentUpdateAlert() returns only once the box is
    // closed. The timer fires inside the box's own event loop, reads the texts into the locals
    // above and closes it.
    QTimer::singleShot(0, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        checkBox = box->checkBox()->text();
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Download"));
        // Ticked before the click, since the click closes the box and settles the answer.
        box->checkBox()->setChecked(true);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Close"))
                b->click();
    });
    model().presentUpdateAlert();
    EXPECT_EQ(text, QStringLiteral("New update available"));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Download")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Close")));
    EXPECT_EQ(checkBox, QStringLiteral("Skip this update"));
    EXPECT_FALSE(model().showUpdateAvailable.get());
    EXPECT_TRUE(opened_.empty());
    ASSERT_TRUE(test::waitUntil([&]() { return skipped() == QStringLiteral("1.10.0"); }, test::kNetworkWait));
}
