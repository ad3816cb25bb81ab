/*
 * Runs the three events calls through one shared path: each public method supplies a path, the
 * error that a 400 means for it and a decoder, and request<T>() does the rest. That procedure
 * checks the retry count, builds the URL from the configured API origin, adds the bearer token
 * from the keychain and sends through HttpClient. A 200 body is read with JsonRecordReader, and
 * one bad list item fails the whole answer. The outcome reaches the caller through its completion,
 * which runs before the call returns when the count or the URL is refused.
 */
#include "MivoEventsService.h"

#include "AuthService.h"
#include "HttpClient.h"
#include "ServiceConfig.h"

#include "core/Logging.h"
#include "system/Keychain.h"

#include <QJsonArray>
#include <QUrl>

namespace mivo {

// Three kinds carry their own text; the others map to a fixed sentence and their `text` is
// ignored. The events view model appends the result to its notice, so a change of wording here is
// visible to users.
QString APIError::description() const
{
    switch (kind) {
    case Case::dataTaskError:
    case Case::encodingError:
    case Case::decodingError: return text;
    case Case::invalidURL: return QStringLiteral("The endpoint URL is invalid");
    case Case::invalidResponseStatus: return QStringLiteral("The API failed to issue a valid response.");
    case Case::fetchFailed: return QStringLiteral("The fetch failed.");
    case Case::corruptData: return QStringLiteral("The data provided appears to be corrupt");
    case Case::noBody: return QStringLiteral("No body passed in");
    case Case::userNotFound: return QStringLiteral("User not found");
    case Case::eventNotFound: return QStringLiteral("Event not found");
    case Case::sessionNotFound: return QStringLiteral("Session not found");
    case Case::retryFailed: return QStringLiteral("Retry attempts failed");
    case Case::unknownError: return QStringLiteral("Unknown error during authentication");
    }
    // Reached only for a value outside the enumeration. With no `default` above, compilers can
    // warn when a new case is left unhandled.
    return {};
}

namespace {

void eventsLog(int level, const QString& text) { MOSCLogging::sharedManager().logMessageWithLevel(level, text); }

// Encodes everything but unreserved characters, so an id stays one path segment: "a/b?c" becomes
// "a%2Fb%3Fc" and can neither add a segment nor start a query. The result is pure ASCII, which
// makes the Latin-1 conversion lossless.
QString seg(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Called only for a status of 200; the other statuses are settled in request() without looking at
// the body.
template <class T>
using Decoder = std::function<Result<T, APIError>(const HttpResponse&)>;

// The one request procedure of the three operations.
template <class T>
void request(const QString& name, const QString& pathAndQuery, APIError::Case on400, int retryCount, Decoder<T> decode,
             APICompletion<T> done)
{
    const QString prefix = QStringLiteral("Mivo Events: ") + name + QStringLiteral(": ");
    eventsLog(MISOLibLogLevelVerbose, prefix + QStringLiteral("with token... retryCount: ") + QString::number(retryCount));
    // The count includes the attempt about to be made. With 2, an answer 500 leads to a call with
    // 1, a second 500 to a call with 0, and that one stops here after two requests in all.
    if (retryCount < 1) {
        eventsLog(MISOLibLogLevelError, prefix + QStringLiteral("retry failed"));
        done(APIError::of(APIError::Case::retryFailed));
        return;
    }
    // The origin is read anew on each attempt. An empty origin would leave "/v2/...", which QUrl
    // accepts as a valid relative URL, hence the separate test for a scheme.
    const QUrl url(ServiceConfig::current().restApiOrigin + pathAndQuery, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        done(APIError::of(APIError::Case::invalidURL));
        return;
    }
    // Also read on each attempt, so a retry picks up a token stored in the meantime.
    const QString token = KeychainWrapper::shared().get(accessTokenKey(), keychainAccount()).value_or(QString());
    HttpRequest r;
    r.url = url;
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    // Every failure after the request is wrapped as dataTaskError, keeping its text.
    APICompletion<T> finish = [prefix, done](const Result<T, APIError>& result) {
        if (result.ok()) {
            done(result);
            return;
        }
        eventsLog(MISOLibLogLevelError, prefix + QStringLiteral("APIError.dataTaskError"));
        // The kind is flattened here: a 400 from fetchSessions arrives as dataTaskError with the
        // text "Session not found". Callers can tell such failures apart by text, not by kind.
        // Only a count or URL refused on the first attempt keeps its own kind, because those go to
        // `done` directly.
        done(APIError::dataTaskError(result.error().description()));
    };
    // The captures are copies, `name` and `pathAndQuery` included, because the answer can come
    // after this function has returned and its reference parameters are gone.
    HttpClient::shared().send(r, [=](const HttpResponse& response) {
        if (response.transportFailed) {
            finish(APIError::dataTaskError(response.transportError));
            return;
        }
        eventsLog(MISOLibLogLevelVerbose, prefix + QStringLiteral("response returned"));
        if (!response.isHttp) {
            finish(APIError::of(APIError::Case::invalidResponseStatus));
            return;
        }
        switch (response.status) {
        case 200: {
            eventsLog(MISOLibLogLevelVerbose, prefix + QStringLiteral("success 200"));
            auto decoded = decode(response);
            if (!decoded.ok()) {
                eventsLog(MISOLibLogLevelWarning, prefix + QStringLiteral("APIError.decodingError"));
                finish(decoded.error());
                return;
            }
            finish(decoded.value());
            return;
        }
        case 400:
            eventsLog(MISOLibLogLevelError, prefix + QStringLiteral("400"));
            finish(APIError::of(on400));
            return;
        case 500:
            eventsLog(MISOLibLogLevelWarning, prefix + QStringLiteral("500 so retrying"));
            // Hands on `finish`, not `done`, so a failure of the retry is wrapped and logged once
            // more; the text survives because description() of a dataTaskError is that text. After
            // the last 500 the caller gets "Retry attempts failed".
            request<T>(name, pathAndQuery, on400, retryCount - 1, decode, finish);
            return;
        // A 401 or 404 lands here too and ends at once with "Unknown error during authentication".
        default:
            eventsLog(MISOLibLogLevelWarning, prefix + QString::number(response.status) + QStringLiteral(": unknown"));
            finish(APIError::of(APIError::Case::unknownError));
        }
    });
}

template <class Item>
Result<QList<Item>, APIError> decodeList(const HttpResponse& r, const QString& key,
                                        const std::function<Item(JsonRecordReader&)>& readItem)
{
    JsonRecordReader reader(r.body, r.oversized);
    // The value is dropped and not compared with the array's size; the read matters only through
    // the ok() check below.
    reader.requiredInt64(QStringLiteral("total_records"));
    const QJsonArray array = reader.requiredArray(key);
    if (!reader.ok())
        return APIError::decodingError(reader.error());
    QList<Item> items;
    for (int i = 0; i < array.size(); ++i) {
        // Tested first because toObject() turns a non-object into an empty object, which would
        // hide the real cause. Positions count from 0, so a bad second entry is reported as item
        // 1.
        if (!array[i].isObject())
            return APIError::decodingError(
                QStringLiteral("The data couldn't be read because item %1 of \"%2\" is not an object.").arg(
                        QString::number(i), key));
        // A reader of its own for each item, given the item's position for its messages.
        JsonRecordReader itemReader(array[i].toObject(), QStringLiteral(" of item %1 of \"%2\"").arg(
                QString::number(i), key));
        // readItem fills the record without checking anything, so the item may be used only after
        // the reader's ok() has been tested.
        Item item = readItem(itemReader);
        if (!itemReader.ok())
            return APIError::decodingError(itemReader.error());
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

// The role "host" gives "/v2/mivo_events/events?role_type=host".
void MivoEventsService::fetchEventsInfo(const QString& role, int retryCount, APICompletion<QList<MivoEventItem>> done)
{
    request<QList<MivoEventItem>>(
        QStringLiteral("fetchEventsInfo"), QStringLiteral("/v2/mivo_events/events?role_type=") + seg(role),
        APIError::Case::eventNotFound, retryCount,
        [](const HttpResponse& r) {
            return decodeList<MivoEventItem>(r, QStringLiteral("events"), [](JsonRecordReader& j) {
                MivoEventItem e;
                e.event_id = j.requiredString(QStringLiteral("event_id"));
                e.name = j.requiredString(QStringLiteral("name"));
                e.description = j.requiredString(QStringLiteral("description"));
                e.start_time = j.requiredString(QStringLiteral("start_time"));
                e.end_time = j.requiredString(QStringLiteral("end_time"));
                e.status = j.requiredString(QStringLiteral("status"));
                return e;
            });
        },
        std::move(done));
}

// The event id "e1" gives "/v2/mivo_events/events/e1/sessions".
void MivoEventsService::fetchSessions(const QString& eventId, int retryCount,
                                      APICompletion<QList<MivoEventSession>> done)
{
    request<QList<MivoEventSession>>(
        QStringLiteral("fetchSessions"), QStringLiteral("/v2/mivo_events/events/") + seg(eventId) + QStringLiteral("/sessions"),
        APIError::Case::sessionNotFound, retryCount,
        [](const HttpResponse& r) {
            return decodeList<MivoEventSession>(r, QStringLiteral("sessions"), [](JsonRecordReader& j) {
                MivoEventSession s;
                s.name = j.requiredString(QStringLiteral("name"));
                s.session_id = j.requiredString(QStringLiteral("session_id"));
                s.description = j.requiredString(QStringLiteral("description"));
                s.start_time = j.requiredString(QStringLiteral("start_time"));
                s.end_time = j.requiredString(QStringLiteral("end_time"));
                return s;
            });
        },
        std::move(done));
}

// The answer is one object, not a list, so it is decoded here without decodeList() and needs no
// "total_records". A 400 is reported as "Event not found", whichever of the two ids caused it.
void MivoEventsService::getJoinToken(const QString& eventId, const QString& sessionId, int retryCount,
                                     APICompletion<QString> done)
{
    request<QString>(
        QStringLiteral("getJoinToken"),
        QStringLiteral("/v2/mivo_events/events/") + seg(eventId) + QStringLiteral("/sessions/") + seg(sessionId) +
            QStringLiteral("/join_token"),
        APIError::Case::eventNotFound, retryCount,
        [](const HttpResponse& r) -> Result<QString, APIError> {
            JsonRecordReader reader(r.body, r.oversized);
            const QString token = reader.requiredString(QStringLiteral("join_token"));
            if (!reader.ok())
                return APIError::decodingError(reader.error());
            return token;
        },
        std::move(done));
}

} // namespace mivo
