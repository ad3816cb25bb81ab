#include "participants/AvatarFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

// The part of a `from`-sized picture that fills `to` without distortion.
QRect aspectFillSource(QSize from, QSize to)
{
    const double scale = std::max(double(to.width()) / from.width(), double(to.height()) / from.height());
    const int w = std::clamp(int(std::lround(to.width() / scale)), 1, from.width());
    const int h = std::clamp(int(std::lround(to.height() / scale)), 1, from.height());
    return QRect((from.width() - w) / 2, (from.height() - h) / 2, w, h);
}

} // namespace

AvatarRead readAvatarFile(const QString& path, QSize scaledTo)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return {};
    if (info.size() > AvatarFileLimits::kMaxFileBytes)
        return {AvatarReadResult::tooLarge, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file may have grown since it was measured: never more than the limit is read.
    QByteArray bytes = file.read(AvatarFileLimits::kMaxFileBytes + 1);
    if (bytes.size() > AvatarFileLimits::kMaxFileBytes)
        return {AvatarReadResult::tooLarge, {}};
    file.close();

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The picture's size from its header; a format that cannot tell it is
    // held to the same bound by the decoder's allocation limit.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > AvatarFileLimits::kMaxSide || size.height() > AvatarFileLimits::kMaxSide))
        return {AvatarReadResult::tooLarge, {}};
    reader.setAllocationLimit(int((qint64(AvatarFileLimits::kMaxSide) * AvatarFileLimits::kMaxSide * 4) >> 20) + 1);
    if (scaledTo.isValid() && size.isValid() && !size.isEmpty()) {
        // Decode only the part that shows, at the size it shows.
        const QRect source = aspectFillSource(size, scaledTo);
        reader.setClipRect(source);
        reader.setScaledSize(scaledTo);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {AvatarReadResult::undecodable, {}};
    if (image.width() > AvatarFileLimits::kMaxSide || image.height() > AvatarFileLimits::kMaxSide)
        return {AvatarReadResult::tooLarge, {}};
    if (scaledTo.isValid() && image.size() != scaledTo) {
        // The format could not clip or scale while decoding.
        const QRect source = aspectFillSource(image.size(), scaledTo);
        image = image.copy(source).scaled(scaledTo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return {AvatarReadResult::ok, std::move(image)};
}

} // namespace mivo
