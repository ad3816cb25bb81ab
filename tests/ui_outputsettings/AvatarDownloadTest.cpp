// The video-loss preview's profile-picture download: only http(s), a body
// over 5 MB or one that is no image never becomes the picture, failures are
// silent and clear it.

#include "ui/outputsettings/AvatarDownload.h"

#include "ui_shell/ShellTestSupport.h" // TinyHttpServer

#include <QBuffer>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// Encodes a small one-colour picture in memory. PNG is lossless, so the colour read back after the
// download can be compared exactly.
QByteArray png(QColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AvatarDownloadTest : public CoreFixture {
protected:
    // Tells whether the download came to an end within the time limit, not whether it gave a
    // picture; tests look at downloadedAvatar for that.
    bool fetch(const QString& url)
    {
        avatar.downloadAvatarIfNeeded(url);
        return waitUntil([&] { return !avatar.busy(); }, kNetworkWait);
    }
    // Declared before avatar, so it is destroyed after it and outlives a download still under way.
    TinyHttpServer server;
    AvatarDownload avatar;
};

} // namespace

TEST_F(AvatarDownloadTest, APictureIsKeptOnlyFromAnHttpImageWithinTheLimits)
{
    server.respond(200, png(Qt::red));
    ASSERT_TRUE(fetch(server.origin() + QStringLiteral("/me.png")));
    ASSERT_TRUE(avatar.downloadedAvatar.get());
    EXPECT_EQ(avatar.downloadedAvatar.get()->pixelColor(2, 2), QColor(Qt::red));

    server.respond(200, QByteArrayLiteral("<html>not an image</html>"));
    ASSERT_TRUE(fetch(server.origin() + QStringLiteral("/me.png")));
    EXPECT_TRUE(avatar.downloadedAvatar.get()) << "a body that is no image leaves the last picture";

    // This body is no image either, but such a body left the last picture in place just above.
    // That the picture is gone now shows the size limit at work.
    server.respond(200, QByteArray(AvatarDownload::kMaxBytes + 1024, 'x'));
    ASSERT_TRUE(fetch(server.origin() + QStringLiteral("/huge.png")));
    EXPECT_FALSE(avatar.downloadedAvatar.get()) << "a body over 5 MB is refused";

    server.respond(200, png(Qt::blue));
    ASSERT_TRUE(fetch(server.origin() + QStringLiteral("/me.png")));
    const int requests = server.requests();
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/me.png", "not a url", ""}) {
        avatar.downloadAvatarIfNeeded(QString::fromLatin1(url));
        // Checked without waiting: an address of another kind is turned down inside the call, and
        // the unchanged request count confirms it.
        EXPECT_FALSE(avatar.busy()) << url;
        EXPECT_FALSE(avatar.downloadedAvatar.get()) << url;
    }
    EXPECT_EQ(server.requests(), requests) << "nothing but http(s) is fetched";

    ASSERT_TRUE(fetch(QStringLiteral("http://127.0.0.1:1/closed.png")));
    EXPECT_FALSE(avatar.downloadedAvatar.get()) << "a failed fetch clears the picture";
}
