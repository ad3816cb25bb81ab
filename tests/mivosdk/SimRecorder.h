/*
 * One object implements three delegate interfaces, so callbacks of the meeting, its actions and
 * the waiting room land in a single list and their order across the interfaces can be compared. A
 * test drives the meeting, then reads the lines, narrows them by prefix or clears them before its
 * next step. offMainThread stands beside the list as a separate count, and both are public so that
 * tests can check them directly.
 */
#pragma once
// Records every callback of a simulated meeting as a line of text, and
// whether it arrived on the main thread.

#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"

#include <QString>
#include <QStringList>

class SimRecorder : public MivoSDKMeetingServiceDelegate,
                    public MivoSDKMeetingActionControllerDelegate,
                    public MivoSDKWaitingRoomControllerDelegate {
public:
    void onMeetingStatusChange(MivoSDKMeetingStatus s, MivoSDKMeetingError e, EndMeetingReason r) override;
    void onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users) override;
    void onUserLeft(const MivoSDKUserIDList& ids) override;
    void onUserNamesChanged(const MivoSDKUserIDList& ids) override;
    void onUserAudioStatusChange(const std::vector<MivoSDKUserAudioStatus>& statuses) override;
    void onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID id) override;
    void onUserActiveAudioChange(const MivoSDKUserIDList& ids) override;
    void onLowOrRaiseHandStatusChange(bool raise, MivoSDKUserID id) override;
    void onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>& ids) override;
    void onLocalVideoOrderUpdated(const MivoSDKUserIDList& order) override;
    void onHostVideoOrderUpdated(const MivoSDKUserIDList& order) override;
    void onActiveSpeakerVideoUserChanged(MivoSDKUserID id) override;
    void onHostChange(MivoSDKUserID id) override;
    void onMeetingCoHostChanged(MivoSDKUserID id, bool isCoHost) override;
    void onUserRoleChanged(MivoSDKUserID id, UserRole role) override;
    void onHostAskUnmute() override;
    void onHostAskStartVideo() override;
    void onUserJoinWaitingRoom(MivoSDKUserID id) override;
    void onUserLeftWaitingRoom(MivoSDKUserID id) override;

    // Lines whose text starts with `prefix`.
    QStringList with(const QString& prefix) const;
    // Leaves offMainThread as it is, so that count covers the recorder's whole life even when a
    // test clears the lines between steps.
    void clear() { lines.clear(); }

    QStringList lines;
    int offMainThread = 0;

private:
    void add(const QString& line);
};

QString idList(const MivoSDKUserIDList& ids);
