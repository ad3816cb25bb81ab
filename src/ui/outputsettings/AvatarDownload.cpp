/*
 * Keeps at most one picture fetch current, held in reply_, and publishes the result through
 * downloadedAvatar. A new request drops the old reply before it looks at the address. finished()
 * accepts only the reply that is still current, checks error and size, then decodes the body from
 * memory.
 */
#include "ui/outputsettings/AvatarDownload.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace mivo::ui {

AvatarDownload::AvatarDownload() : network_(new QNetworkAccessManager) {}

AvatarDownload::~AvatarDownload()
{
    // abort() may emit finished at once, and finished() then sets reply_ to null. The delete below
    // has nothing to do in that case, and the reply goes with network_, its parent.
    if (reply_)
        reply_->abort();
    delete reply_.data();
    delete network_;
}

void AvatarDownload::downloadAvatarIfNeeded(const std::optional<QString>& picURL)
{
    if (reply_) {
        QNetworkReply* old = reply_;
        reply_ = nullptr;
        // With reply_ already null and the signals disconnected, the abort of the old fetch cannot
        // clear the picture.
        old->disconnect();
        old->abort();
        old->deleteLater();
    }
    const QUrl url = picURL ? QUrl(*picURL, QUrl::StrictMode) : QUrl();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        downloadedAvatar.set(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setMaximumRedirectsAllowed(3);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // Stop a body that grows past the cap (announced or received).
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { finished(reply); });
}

void AvatarDownload::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        downloadedAvatar.set(std::nullopt);
        return;
    }
    // One byte more than the limit is asked for: 5,242,880 bytes pass, while a read of 5,242,881
    // shows that the body is too large.
    QByteArray body = reply->read(kMaxBytes + 1);
    if (body.size() > kMaxBytes) {
        downloadedAvatar.set(std::nullopt);
        return;
    }
    QBuffer buffer(&body);
    QImageReader decoder(&buffer);
    decoder.setAllocationLimit(64); // megabytes of decoded picture
    const QImage image = decoder.read();
    if (!image.isNull())
        downloadedAvatar.set(image);
}

} // namespace mivo::ui
