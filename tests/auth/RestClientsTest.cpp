#include "AuthFixture.h"

#include "meeting/auth/MivoEventsService.h"
#include "meeting/auth/MivoEventsViewModel.h"

#include <QLocale>

using namespace mivo;
using namespace mivo::test;

namespace {

class RestClientsTest : public AuthFixture {
protected:
    // The base fixture goes first because it provides standIn, which issues the token. Every test
    // therefore starts signed in, and one that needs no token has to delete it.
    void SetUp() override
    {
        AuthFixture::SetUp();
        token = standIn->issueAccessToken();
        storeToken(token);
    }

    // Turns the callback call into a return value and hands back what was printed meanwhile
    // through out. It captures stdout itself, and googletest allows one capture at a time, so a
    // caller must not have its own capture open around this.
    Result<UserInformation, UserInfoFailure> profile(int retryCount = 2, QString* out = nullptr)
    {
        std::optional<Result<UserInformation, UserInfoFailure>> result;
        // Capturing begins before the call so that lines printed before getUserInfo returns are
        // caught too.
        testing::internal::CaptureStdout();
        UserInformationService::getUserInfo(QStringLiteral("me"), retryCount, [&](const auto& r) { result = r; });
        until([&]() { return result.has_value(); });
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        if (out)
            *out = printed;
        return *result;
    }

    // T appears only in the callback's type and can't be deduced, so callers name it, as in
    // call<QString>(...). fn receives the callback and starts the request with it.
    template <class T, class Call>
    Result<T, APIError> call(Call fn)
    {
        std::optional<Result<T, APIError>> result;
        fn([&](const Result<T, APIError>& r) { result = r; });
        until([&]() { return result.has_value(); });
        // Waits on after the result, so that what follows the callback, such as a late log line,
        // is in before the test reads lines or request counts.
        settle();
        return *result;
    }
    // The count includes the first try: 2 allows one request and one repeat.
    Result<QList<MivoEventItem>, APIError> events(const QString& role, int retry = 2)
    {
        return call<QList<MivoEventItem>>([&](auto done) { MivoEventsService::fetchEventsInfo(role, retry, done); });
    }

    // Kept to compare with the bearer of received requests and to check that it isn't printed.
    QString token;
};

// ---- profile ----

TEST_F(RestClientsTest, ProfileTableOfCases)
{
    // The expected outcome is chosen in this order: error if set, else decodingFailure, else
    // success. A case that sets neither must therefore succeed.
    struct Case {
        const char* name;
        std::optional<Answer> answer;
        std::optional<UserInformationError> error; // none: success or a decoding/transport failure
        QStringList printedLines;                  // expected, in order (prefix match)
        bool decodingFailure = false;
    };
    const QString fail = QStringLiteral("getUserInfo: Failed to fetch user info: ");
    const QString response = QStringLiteral("getUserInfo: <HTTPURLResponse>");
    // 400 and 500 have errors of their own. Other failing statuses, here 503 and 401, become
    // unknownError and print the status on an extra line between the other two.
    const QList<Case> cases = {
        {"ok", std::nullopt, std::nullopt, {response}},
        {"no picture", Answer::withBody(R"({"first_name":"A","last_name":"B","display_name":"A B","pmi":5})"), std::nullopt, {response}},
        {"pmi as text", Answer::withBody(R"({"first_name":"A","last_name":"B","display_name":"A B","pmi":"5"})"), std::nullopt,
         {response, fail}, true},
        {"display_name null", Answer::withBody(R"({"first_name":"A","last_name":"B","display_name":null,"pmi":5})"), std::nullopt,
         {response, fail}, true},
        {"malformed", Answer::malformedBody(), std::nullopt, {response, fail}, true},
        {"oversized", Answer::oversized(2 * 1024 * 1024), std::nullopt, {response, fail}, true},
        {"400", Answer::withStatus(400), UserInformationError::badRequest, {response, fail}},
        {"500", Answer::withStatus(500), UserInformationError::internalServerError, {response, fail}},
        {"503", Answer::withStatus(503), UserInformationError::unknownError,
         {response, QStringLiteral("getUserInfo: Response: 503"), fail}},
        {"401", Answer::withStatus(401), UserInformationError::unknownError,
         {response, QStringLiteral("getUserInfo: Response: 401"), fail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the request count below belong to this case alone.
        standIn->clearRequests();
        if (c.answer)
            standIn->script(Endpoint::UserProfile, *c.answer);
        QString printed;
        // A count of 2 would leave room for a repeat, so the single request expected next shows
        // that even a 500 isn't retried here, unlike for events.
        const auto r = profile(2, &printed);
        EXPECT_EQ(standIn->requestCount(Endpoint::UserProfile), 1); // never repeated
        // The text ends with a newline, which would otherwise add an empty last entry: "a\nb\n"
        // has to count as two lines.
        const QStringList printedLines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Must be fatal, since the loop below indexes the expected lines by the position of the
        // printed ones.
        ASSERT_EQ(printedLines.size(), c.printedLines.size()) << printed.toStdString();
        for (int i = 0; i < printedLines.size(); ++i)
            EXPECT_TRUE(printedLines[i].startsWith(c.printedLines[i])) << printedLines[i].toStdString();
        EXPECT_FALSE(printed.contains(token));
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_TRUE(r.error().is(*c.error));
        } else if (c.decodingFailure) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, UserInfoFailure::Kind::Decoding);
        } else {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value().display_name, c.answer ? QStringLiteral("A B") : QStringLiteral("Sim Operator"));
            EXPECT_FALSE(r.value().pic_url.has_value());
        }
    }
    // Requests were cleared at the start of each case, so first() is the request of the last case,
    // "401".
    EXPECT_EQ(standIn->requests(Endpoint::UserProfile).first().bearer(), token);
    EXPECT_EQ(standIn->requests(Endpoint::UserProfile).first().path, QStringLiteral("/v2/users/me"));
}

TEST_F(RestClientsTest, ProfileWithoutRetriesOrTokenSendsNothing)
{
    QString printed;
    // The token is still stored here, so the failure comes from the count alone. The second call
    // swaps the two: count 2, but no token.
    auto r = profile(0, &printed);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(UserInformationError::retryFailed));
    EXPECT_EQ(printed, QStringLiteral("getUserInfo: Failed to fetch access token: retryCount = 0\n"));
    KeychainWrapper::shared().deleteItem(accessTokenKey(), keychainAccount());
    r = profile(2);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(UserInformationError::noToken));
    // Nothing is cleared between the two calls, so this covers both.
    EXPECT_TRUE(standIn->allRequests().isEmpty());
}

TEST_F(RestClientsTest, ProfileWithPictureAndBigPmi)
{
    // The pmi is far above 2147483647, the largest 32-bit signed value, so it survives only in a
    // 64-bit member. The extra member shows that unknown members don't make decoding fail.
    standIn->setProfile({{QStringLiteral("first_name"), QStringLiteral("A")},
                         {QStringLiteral("last_name"), QStringLiteral("B")},
                         {QStringLiteral("display_name"), QStringLiteral("A B")},
                         {QStringLiteral("pic_url"), QStringLiteral("http://127.0.0.1/p.png")},
                         {QStringLiteral("pmi"), qint64(9123456789012)},
                         {QStringLiteral("extra"), true}});
    const auto r = profile();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().pic_url, QStringLiteral("http://127.0.0.1/p.png"));
    EXPECT_EQ(r.value().pmi, 9123456789012);
}

// ---- events ----

TEST_F(RestClientsTest, EventsAfterOne500ReturnsTheSecondAnswer)
{
    standIn->script(Endpoint::Events, Answer::withStatus(500));
    const auto r = events(QStringLiteral("host"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), 2);
    EXPECT_EQ(r.value().first().event_id, QStringLiteral("ev-100"));
    // Compares the whole log in order, so an added, dropped or moved line fails the test. The
    // count falls from 2 to 1 for the repeat.
    EXPECT_EQ(texts(), QStringList({QStringLiteral("Mivo Events: fetchEventsInfo: with token... retryCount: 2"),
                                    QStringLiteral("Mivo Events: fetchEventsInfo: response returned"),
                                    QStringLiteral("Mivo Events: fetchEventsInfo: 500 so retrying"),
                                    QStringLiteral("Mivo Events: fetchEventsInfo: with token... retryCount: 1"),
                                    QStringLiteral("Mivo Events: fetchEventsInfo: response returned"),
                                    QStringLiteral("Mivo Events: fetchEventsInfo: success 200")}));
    EXPECT_EQ(standIn->requests(Endpoint::Events).first().bearer(), token);
}

TEST_F(RestClientsTest, EventsTableOfFailures)
{
    struct Case {
        const char* name;
        Endpoint endpoint;
        // Queued in this order, one for each request the case is expected to send.
        QList<Answer> answers;
        int requests;
        // Part of the error's description; the text around it is not compared.
        QString text;
        QStringList levelLines; // "level:text" lines expected among the log
    };
    // The text for a 400 depends on the endpoint: "Session not found" for sessions, "Event not
    // found" for events and join tokens. The decoding cases expect the description to name the
    // missing or mistyped member, with the item's index inside a list.
    const QList<Case> cases = {
        {"two 500", Endpoint::Events, {Answer::withStatus(500), Answer::withStatus(500)}, 2,
         QStringLiteral("Retry attempts failed"),
         {QStringLiteral("1:Mivo Events: fetchEventsInfo: retry failed")}},
        {"401", Endpoint::Events, {Answer::withStatus(401)}, 1, QStringLiteral("Unknown error during authentication"),
         {QStringLiteral("2:Mivo Events: fetchEventsInfo: 401: unknown"),
          QStringLiteral("1:Mivo Events: fetchEventsInfo: APIError.dataTaskError")}},
        {"400 events", Endpoint::Events, {Answer::withStatus(400)}, 1, QStringLiteral("Event not found"),
         {QStringLiteral("1:Mivo Events: fetchEventsInfo: 400")}},
        {"400 sessions", Endpoint::Sessions, {Answer::withStatus(400)}, 1, QStringLiteral("Session not found"),
         {QStringLiteral("1:Mivo Events: fetchSessions: 400")}},
        {"400 join token", Endpoint::JoinToken, {Answer::withStatus(400)}, 1, QStringLiteral("Event not found"),
         {QStringLiteral("1:Mivo Events: getJoinToken: 400")}},
        {"no total_records", Endpoint::Events, {Answer::withBody(R"({"events":[]})")}, 1,
         QStringLiteral("member \"total_records\" is missing"),
         {QStringLiteral("2:Mivo Events: fetchEventsInfo: APIError.decodingError"),
          QStringLiteral("1:Mivo Events: fetchEventsInfo: APIError.dataTaskError")}},
        {"event without status", Endpoint::Events,
         {Answer::withBody(R"({"total_records":1,"events":[{"event_id":"1","name":"n","description":"d","start_time":"s","end_time":"e"}]})")},
         1, QStringLiteral("member \"status\" of item 0 of \"events\" is missing"), {}},
        {"wrong type", Endpoint::Sessions, {Answer::withBody(R"({"total_records":"1","sessions":[]})")}, 1,
         QStringLiteral("\"total_records\" is not a whole number"), {}},
        {"malformed join token", Endpoint::JoinToken, {Answer::malformedBody()}, 1,
         QStringLiteral("isn't in the correct format"), {}},
        {"oversized", Endpoint::Events, {Answer::oversized(2 * 1024 * 1024)}, 1, QStringLiteral("too large"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn->clearRequests();
        // Without this, a line logged by an earlier case could satisfy the check of a later one.
        lines.clear();
        for (const Answer& a : c.answers)
            standIn->script(c.endpoint, a);
        // Starts as an error of another kind than the expected dataTaskError, so a result that was
        // never replaced can't pass.
        Result<QString, APIError> r = APIError::of(APIError::Case::unknownError);
        // The three calls return different types. Only the error matters here, so a success
        // becomes an empty string and then fails the check that r is not ok.
        if (c.endpoint == Endpoint::Events) {
            const auto e = events(QStringLiteral("host"));
            r = e.ok() ? Result<QString, APIError>(QString()) : Result<QString, APIError>(e.error());
        } else if (c.endpoint == Endpoint::Sessions) {
            const auto s = call<QList<MivoEventSession>>(
                [](auto done) { MivoEventsService::fetchSessions(QStringLiteral("ev-100"), 2, done); });
            r = s.ok() ? Result<QString, APIError>(QString()) : Result<QString, APIError>(s.error());
        } else {
            r = call<QString>([](auto done) {
                MivoEventsService::getJoinToken(QStringLiteral("ev-100"), QStringLiteral("ev-100-s1"), 2, done);
            });
        }
        EXPECT_EQ(standIn->requestCount(c.endpoint), c.requests);
        ASSERT_FALSE(r.ok());
        // Whether the cause is a status, a used-up retry or bad JSON, the outer kind is the same,
        // and only the description tells them apart.
        EXPECT_EQ(r.error().kind, APIError::Case::dataTaskError);
        EXPECT_TRUE(r.error().description().contains(c.text)) << r.error().description().toStdString();
        QStringList got;
        for (const auto& [level, text] : lines)
            got << QStringLiteral("%1:%2").arg(level).arg(text);
        // Looks for each line anywhere in the log, so order and extra lines don't matter, and an
        // empty list checks nothing.
        for (const QString& l : c.levelLines)
            EXPECT_TRUE(got.contains(l)) << l.toStdString();
    }
}

TEST_F(RestClientsTest, TwoAnswers500LogTwoDataTaskLinesAfterTheRetryFailedLine)
{
    // Queues the same answer twice, which uses up both tries of the default count.
    standIn->script(Endpoint::Events, Answer::withStatus(500), 2);
    events(QStringLiteral("host"));
    const QStringList errors = texts(MISOLibLogLevelError);
    EXPECT_EQ(errors, QStringList({QStringLiteral("Mivo Events: fetchEventsInfo: retry failed"),
                                   QStringLiteral("Mivo Events: fetchEventsInfo: APIError.dataTaskError"),
                                   QStringLiteral("Mivo Events: fetchEventsInfo: APIError.dataTaskError")}));
}

TEST_F(RestClientsTest, RetryCountBelowOneFailsUnwrappedWithoutRequest)
{
    // Zero is the boundary and -1 lies below it. Here the error is retryFailed itself, whereas
    // tries used up by 500 answers arrive as dataTaskError.
    for (int count : {0, -1}) {
        const auto r = events(QStringLiteral("host"), count);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), APIError::of(APIError::Case::retryFailed));
    }
    EXPECT_TRUE(standIn->allRequests().isEmpty());
}

TEST_F(RestClientsTest, EmptyListIsASuccessAndIdsArePercentEncoded)
{
    standIn->setEvents(QStringLiteral("attendee"), {});
    const auto r = events(QStringLiteral("attendee"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().isEmpty());

    // Each special character would break an unencoded path: the slash splits the segment, the
    // question mark starts a query and the hash a fragment.
    const QString odd = QStringLiteral("a/b c?d#e");
    standIn->setEvents(QStringLiteral("host"),
                       {QJsonObject{{QStringLiteral("event_id"), odd}, {QStringLiteral("name"), QStringLiteral("n")},
                                    {QStringLiteral("description"), QString()}, {QStringLiteral("start_time"), QString()},
                                    {QStringLiteral("end_time"), QString()}, {QStringLiteral("status"), QString()}}});
    // Sessions are filed under the raw id, so they are found only if the id arrives whole after
    // decoding.
    standIn->setSessions(odd, {QJsonObject{{QStringLiteral("name"), QStringLiteral("s")},
                                           {QStringLiteral("session_id"), QStringLiteral("x/y")},
                                           {QStringLiteral("description"), QString()},
                                           {QStringLiteral("start_time"), QString()},
                                           {QStringLiteral("end_time"), QString()}}});
    const auto s = call<QList<MivoEventSession>>([&](auto done) { MivoEventsService::fetchSessions(odd, 2, done); });
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value().first().session_id, QStringLiteral("x/y"));
    const auto t = call<QString>([&](auto done) { MivoEventsService::getJoinToken(odd, QStringLiteral("x/y"), 2, done); });
    ASSERT_TRUE(t.ok());
    // Segments 3 to 5 are the event id, the fixed word and the session id. An unencoded slash
    // would give more segments and shift them.
    EXPECT_EQ(standIn->requests(Endpoint::JoinToken).first().segments.mid(3, 3),
              QStringList({odd, QStringLiteral("sessions"), QStringLiteral("x/y")}));
}

// ---- events model ----

class EventsModelTest : public RestClientsTest {
protected:
    void SetUp() override
    {
        RestClientsTest::SetUp();
        // Expected texts such as "3/2/26" are US forms. The default locale is process-wide, so
        // TearDown has to set it back for later tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A fixed offset of two hours ahead of UTC keeps results independent of the machine's zone
        // and of daylight saving.
        model.setTimeZone(QTimeZone(2 * 3600));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        RestClientsTest::TearDown();
    }
    // Starts a model call and waits for its completion callback; the outcome is then read from the
    // model. A fatal assertion needs a void function and leaves only run, not the calling test.
    void run(const std::function<void(std::function<void()>)>& fn)
    {
        bool done = false;
        fn([&]() { done = true; });
        ASSERT_TRUE(until([&]() { return done; }));
    }
    MivoEventsViewModel model;
};

TEST_F(EventsModelTest, HostedEventsOnlyShowShortDates)
{
    standIn->setEvents(QStringLiteral("attendee"), {});
    run([&](auto done) { model.getEvents(done); });
    ASSERT_EQ(model.mivoEventsHost.get().size(), 2);
    EXPECT_TRUE(model.mivoEventsNoHost.get().isEmpty());
    EXPECT_FALSE(model.noEvents.get());
    EXPECT_FALSE(model.fetching.get());
    // 08:00 UTC on 2 March is 10:00 in the model's zone, so the day stays the same.
    EXPECT_EQ(model.mivoEventsHost.get().first().start_time, QStringLiteral("3/2/26"));
    EXPECT_EQ(model.mivoEventsHost.get().first().name, QStringLiteral("Morning Show"));
}

TEST_F(EventsModelTest, EventsListCases)
{
    // Nothing in either list.
    standIn->setEvents(QStringLiteral("host"), {});
    standIn->setEvents(QStringLiteral("attendee"), {});
    run([&](auto done) { model.getEvents(done); });
    EXPECT_TRUE(model.noEvents.get());
    EXPECT_FALSE(model.fetching.get());

    // The hosted request fails: one request, lists empty, noEvents false.
    standIn->clearRequests();
    // The hosted list is asked for first, and its failure ends the load, so no attendee request
    // follows.
    standIn->script(Endpoint::Events, Answer::withStatus(403));
    run([&](auto done) { model.getEvents(done); });
    EXPECT_EQ(standIn->requestCount(Endpoint::Events), 1);
    EXPECT_TRUE(model.mivoEventsHost.get().isEmpty());
    // It was true after the call above, so this also shows that a new load resets it.
    EXPECT_FALSE(model.noEvents.get());
    EXPECT_FALSE(model.fetching.get());
}

TEST_F(EventsModelTest, HostedEventsShowRawTimesUntilTheAttendedAnswerArrives)
{
    // This plain answer takes the first place in the queue; without it the delay would hit the
    // hosted request instead of the attendee one.
    standIn->script(Endpoint::Events, Answer{}); // hosted: at once
    standIn->script(Endpoint::Events, Answer::delayed(300));
    // run() would return only at the end, but this test has to look at the model between the two
    // answers.
    bool done = false;
    model.getEvents([&]() { done = true; });
    ASSERT_TRUE(until([&]() { return !model.mivoEventsHost.get().isEmpty(); }));
    EXPECT_EQ(model.mivoEventsHost.get().first().start_time, QStringLiteral("2026-03-02T08:00:00Z"));
    EXPECT_TRUE(model.fetching.get());
    ASSERT_TRUE(until([&]() { return done; }));
    EXPECT_EQ(model.mivoEventsHost.get().first().start_time, QStringLiteral("3/2/26"));
}

TEST_F(EventsModelTest, DateTimeStatusCases)
{
    // 14:30 UTC becomes 16:30 in the model's zone. In the next check 23:30 UTC becomes 01:30 on
    // the following day, so the date moves to 2 May.
    EXPECT_EQ(model.dateTimeStatus(QStringLiteral("2024-05-01T14:30:00Z"), QStringLiteral("session")), QStringLiteral("4:30 PM"));
    EXPECT_EQ(model.dateTimeStatus(QStringLiteral("2024-05-01T23:30:00Z"), QStringLiteral("event")), QStringLiteral("5/2/24"));
    // Only whole seconds followed by Z are accepted; a fraction, a numeric offset or a missing
    // zone gives the fallback text, as do empty and free text.
    for (const char* bad : {"2024-05-01T14:30:00.000Z", "2024-05-01T14:30:00+02:00", "2024-05-01T14:30:00", "", "soon"})
        EXPECT_EQ(model.dateTimeStatus(QString::fromLatin1(bad), QStringLiteral("event")), QStringLiteral("Unknown date")) << bad;
}

// A session's time is the locale's short time: hours and minutes, never the
// seconds the "C" locale's short form carries (the locale of a machine
// without a language setting). Every locale Qt knows is tried.
TEST_F(EventsModelTest, SessionTimesAreHoursAndMinutesInEveryLocale)
{
    const QString at = QStringLiteral("2024-05-01T14:30:45Z"); // 16:30:45 in the model's zone
    struct Case {
        QLocale locale;
        const char* shown;
    };
    const Case cases[] = {{QLocale::c(), "16:30"},
                          {QLocale(QLocale::English, QLocale::UnitedStates), "4:30 PM"},
                          {QLocale(QLocale::German, QLocale::Germany), "16:30"},
                          {QLocale(QLocale::English, QLocale::UnitedKingdom), "16:30"}};
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(model.dateTimeStatus(at, QStringLiteral("session")), QString::fromUtf8(c.shown)) << c.locale.name().toStdString();
    }
    // Collects every failing locale, so that one run names them all instead of stopping at the
    // first.
    QStringList withSeconds;
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        QLocale::setDefault(locale);
        const QString shown = model.dateTimeStatus(at, QStringLiteral("session"));
        // The numbers are written by the locale itself because some locales use other digits. 45
        // can't come from the hour or the minutes of 16:30, so finding it means the seconds are
        // shown.
        if (shown.contains(locale.toString(45)) || !shown.contains(locale.toString(30)))
            withSeconds << locale.name() + QStringLiteral(": ") + shown;
    }
    EXPECT_EQ(withSeconds, QStringList());
    // Dates stay the locale's short date.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(model.dateTimeStatus(at, QStringLiteral("event")), QLocale::c().toString(QDate(2024, 5, 1), QLocale::ShortFormat));
}

TEST_F(EventsModelTest, SessionsAndJoin)
{
    run([&](auto done) { model.getSessions(QStringLiteral("ev-100"), done); });
    ASSERT_EQ(model.sessions.get().size(), 2);
    EXPECT_EQ(model.sessions.get().first().start_time, QStringLiteral("10:00 AM"));
    EXPECT_FALSE(model.noSessions.get());

    // Follows a successful load on the same model, so the two sessions from before must be gone as
    // well.
    run([&](auto done) { model.getSessions(QStringLiteral("missing"), done); });
    EXPECT_TRUE(model.noSessions.get());
    EXPECT_TRUE(model.sessions.get().isEmpty());
    EXPECT_FALSE(model.fetching.get());

    QStringList joined;
    // The joiner is static and this one refers to the local list, so it must be removed before the
    // test ends.
    MivoEventsViewModel::setSessionJoiner([&](const QString& t) { joined << t; });
    run([&](auto done) { model.joinMeeting(QStringLiteral("ev-100"), QStringLiteral("ev-100-s2"), done); });
    EXPECT_EQ(joined, QStringList({QStringLiteral("jt.ev-100.ev-100-s2")}));

    testing::internal::CaptureStdout();
    run([&](auto done) { model.joinMeeting(QStringLiteral("ev-100"), QStringLiteral("nope"), done); });
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Still the one entry from the successful join: a failed token request doesn't call the
    // joiner, it prints one line.
    EXPECT_EQ(joined.size(), 1);
    EXPECT_EQ(printed.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(printed.contains(QStringLiteral("Event not found")));
    MivoEventsViewModel::setSessionJoiner({});
}

} // namespace
