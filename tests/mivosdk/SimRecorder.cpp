/*
 * Turns meeting callbacks into lines of text, a keyword followed by its values, so that tests can
 * compare what happened, and in what order, as plain strings. Each handler formats its arguments
 * and passes the line to add, which appends it and counts calls made off the main thread. Enum
 * values appear as numbers, so expected lines must use those.
 */
#include "SimRecorder.h"

#include "core/MainThread.h"

// Keeps the order given: ids 7 and 9 become "[7,9]", and an empty list becomes "[]".
QString idList(const MivoSDKUserIDList& ids)
{
    QStringList parts;
    for (auto id : ids)
        parts << QString::number(id);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

void SimRecorder::add(const QString& line)
{
    // A call on the wrong thread is counted but still recorded, so a test can check the threading
    // and the events separately.
    if (!mivo::isMainThread())
        ++offMainThread;
    lines << line;
}

// A plain prefix match in arrival order: "host" also picks up "hostorder" lines, while "host "
// with the space does not.
QStringList SimRecorder::with(const QString& prefix) const
{
    QStringList out;
    for (const auto& l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

void SimRecorder::onMeetingStatusChange(MivoSDKMeetingStatus s, MivoSDKMeetingError e, EndMeetingReason r)
{
    add(QStringLiteral("status %1 %2 %3").arg(s).arg(e).arg(r));
}

void SimRecorder::onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users)
{
    MivoSDKUserIDList ids;
    for (const auto& u : users)
        ids.push_back(u->getUserID());
    add(QStringLiteral("join ") + idList(ids));
}

void SimRecorder::onUserLeft(const MivoSDKUserIDList& ids) { add(QStringLiteral("left ") + idList(ids)); }
void SimRecorder::onUserNamesChanged(const MivoSDKUserIDList& ids) { add(QStringLiteral("names ") + idList(ids)); }

void SimRecorder::onUserAudioStatusChange(const std::vector<MivoSDKUserAudioStatus>& statuses)
{
    // One callback gives one line however many users it covers, each written as id:status:type and
    // joined by commas.
    QStringList parts;
    for (const auto& s : statuses)
        parts << QStringLiteral("%1:%2:%3").arg(s.getUserID()).arg(s.getStatus()).arg(s.getType());
    add(QStringLiteral("audio ") + parts.join(QLatin1Char(',')));
}

void SimRecorder::onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID id)
{
    // The id is written first, although the callback passes it last, so that a prefix such as
    // "video 7 " selects one user's lines.
    add(QStringLiteral("video %1 %2").arg(id).arg(status));
}

void SimRecorder::onUserActiveAudioChange(const MivoSDKUserIDList& ids) { add(QStringLiteral("talking ") + idList(ids)); }

void SimRecorder::onLowOrRaiseHandStatusChange(bool raise, MivoSDKUserID id)
{
    add(QStringLiteral("hand %1 %2").arg(id).arg(raise ? 1 : 0));
}

void SimRecorder::onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>& ids)
{
    // No list at all gives "none", while a list that is present but empty gives "[]", so a test
    // can tell the two apart.
    add(QStringLiteral("spotlight ") + (ids ? idList(*ids) : QStringLiteral("none")));
}

void SimRecorder::onLocalVideoOrderUpdated(const MivoSDKUserIDList& order) { add(QStringLiteral("order ") + idList(order)); }
void SimRecorder::onHostVideoOrderUpdated(const MivoSDKUserIDList& order) { add(QStringLiteral("hostorder ") + idList(order)); }
void SimRecorder::onActiveSpeakerVideoUserChanged(MivoSDKUserID id) { add(QStringLiteral("speaker %1").arg(id)); }
void SimRecorder::onHostChange(MivoSDKUserID id) { add(QStringLiteral("host %1").arg(id)); }

void SimRecorder::onMeetingCoHostChanged(MivoSDKUserID id, bool isCoHost)
{
    add(QStringLiteral("cohost %1 %2").arg(id).arg(isCoHost ? 1 : 0));
}

void SimRecorder::onUserRoleChanged(MivoSDKUserID id, UserRole role) { add(QStringLiteral("role %1 %2").arg(id).arg(role)); }
void SimRecorder::onHostAskUnmute() { add(QStringLiteral("askunmute")); }
void SimRecorder::onHostAskStartVideo() { add(QStringLiteral("askvideo")); }
void SimRecorder::onUserJoinWaitingRoom(MivoSDKUserID id) { add(QStringLiteral("wrjoin %1").arg(id)); }
void SimRecorder::onUserLeftWaitingRoom(MivoSDKUserID id) { add(QStringLiteral("wrleft %1").arg(id)); }
