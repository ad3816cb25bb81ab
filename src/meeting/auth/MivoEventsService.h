#pragma once
// The REST client of the maker's events platform: the user's events, the
// sessions of one event, and the join token of one session.
//
// Every request carries the stored access token. Only an answer 500 is tried
// again (at once, with the retry count less one); transport failures and
// every other status are not.

#include "AuthTypes.h"

#include <QList>
#include <QString>

#include <functional>

namespace mivo {

// The error value of the program's REST clients.
struct APIError {
    enum class Case {
        dataTaskError, encodingError, decodingError, invalidURL, invalidResponseStatus, fetchFailed, corruptData,
        noBody, userNotFound, eventNotFound, sessionNotFound, retryFailed, unknownError
    };
    Case kind = Case::unknownError;
    QString text; // dataTaskError, encodingError, decodingError

    static APIError of(Case c) { return {c, {}}; }
    static APIError dataTaskError(QString t) { return {Case::dataTaskError, std::move(t)}; }
    static APIError decodingError(QString t) { return {Case::decodingError, std::move(t)}; }
    QString description() const;
    bool operator==(const APIError&) const = default;
};

struct MivoEventItem {
    QString event_id, name, description, start_time, end_time, status;
    bool operator==(const MivoEventItem&) const = default;
};

struct MivoEventSession {
    QString name, session_id, description, start_time, end_time;
    bool operator==(const MivoEventSession&) const = default;
};

template <class T>
using APICompletion = std::function<void(const Result<T, APIError>&)>;

class MivoEventsService {
public:
    static void fetchEventsInfo(const QString& role, int retryCount, APICompletion<QList<MivoEventItem>> done);
    static void fetchSessions(const QString& eventId, int retryCount, APICompletion<QList<MivoEventSession>> done);
    static void getJoinToken(const QString& eventId, const QString& sessionId, int retryCount,
                             APICompletion<QString> done);
};

} // namespace mivo
