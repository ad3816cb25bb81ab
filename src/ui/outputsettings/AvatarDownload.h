#pragma once
// Fetches the signed-in user's profile picture for the video-loss preview:
// one plain GET of an http or https address, at most 10 s and 5 MB, decoded
// within a memory limit. Failures are silent: a failed fetch clears the
// picture, a body that is no image leaves the last one. Nothing is written
// to disk. Main thread; the transfer runs in Qt's network stack.

#include "core/Observable.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <optional>


namespace mivo::ui {

class AvatarDownload {
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;

    AvatarDownload();
    ~AvatarDownload();

    // Starts a fetch for `picURL`, replacing a running one; none, an
    // invalid address or one that is not http(s) clears the picture.
    void downloadAvatarIfNeeded(const std::optional<QString>& picURL);
    Observable<std::optional<QImage>> downloadedAvatar{std::nullopt, NotifyPolicy::OnEveryAssignment};
    bool busy() const { return reply_ != nullptr; }

private:
    void finished(QNetworkReply* reply);

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
};

} // namespace mivo::ui
