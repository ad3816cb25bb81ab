#pragma once
// Reading a participant's avatar picture file, which comes from outside the
// program (the meeting client stores what the user uploaded): the file and
// the picture are size-limited before anything is decoded, so that a huge
// or hostile file cannot stall the program or exhaust its memory.
//
// A plain function of its inputs; safe on any thread.

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace mivo {

struct AvatarFileLimits {
    // A larger file is refused unread.
    static constexpr qint64 kMaxFileBytes = qint64(16) << 20;
    // A picture wider or taller than this is refused undecoded.
    static constexpr int kMaxSide = 4096;
};

enum class AvatarReadResult { ok, unreadable, tooLarge, undecodable };

struct AvatarRead {
    AvatarReadResult result = AvatarReadResult::unreadable;
    QImage image; // set only when the result is ok
};

// The first picture of the file at `path`. With a valid `scaledTo` the
// picture is scaled to fill that size without distortion (aspect fill,
// centred, the overflow cut off), decoding at a reduced size where the
// format allows.
AvatarRead readAvatarFile(const QString& path, QSize scaledTo = {});

} // namespace mivo
