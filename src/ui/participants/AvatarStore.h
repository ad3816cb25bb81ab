#pragma once
// The pictures of the participant table: each participant's avatar, read
// and decoded on a worker thread at 60 × 60 pixels (twice the 30-point
// picture) and kept in a small cache by id, path and file time; and the
// initials tiles shown meanwhile and whenever there is no avatar.
//
// An avatar is looked up when its row comes on screen (`recheck`): the
// meeting client is asked for the path of the id (never for an id outside
// 0..4294967295, such as the anonymous record's -1); a path already in the
// cache with the same file time is answered from it, any other is read on
// the worker, and `avatarReady` tells when it is there. A file that cannot
// be read or decoded, or is too large (see AvatarFile.h), gives no avatar.
//
// Main thread only; the worker sees only a path and hands back an image.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace mivo::ui {

class AvatarStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kPixels = 60;
    static constexpr int kMaxEntries = 256;
    // The avatar path of an SDK user id, or none.
    using PathLookup = std::function<std::optional<QString>(std::uint32_t userID)>;

    // Without a lookup, the meeting client's (through the participant layer).
    // `maxEntries` bounds the avatars kept (tests make it small).
    explicit AvatarStore(PathLookup lookup = {}, QObject* parent = nullptr, int maxEntries = kMaxEntries);
    ~AvatarStore() override;

    // The avatar of `mivoID` if it has been read; looks it up first when it
    // has not been since its last recheck.
    std::optional<QImage> avatar(qint64 mivoID);
    // The next `avatar` call for the id asks the meeting client again (its
    // row came on screen), or for every id.
    void recheck(qint64 mivoID);
    void recheckAll();

    // The initials tile of a name ("" for a nameless participant); none when
    // it cannot be drawn (the view shows black).
    std::optional<QImage> initialsTile(const QString& name);

    // Reads still running or queued on the worker.
    int pendingReads() const { return int(pending_.size()); }
    // Reads started so far (each one a file read and decode on the worker).
    int readsStarted() const { return readsStarted_; }
    // Waits for the worker to go idle (tests, shutdown).
    void waitForWorker();

signals:
    void avatarReady(qint64 mivoID);

private:
    struct Key {
        QString path;
        qint64 modified = 0;
        qint64 size = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        std::optional<QImage> image; // none: the file gave no avatar
    };
    struct Lookup {
        std::optional<Key> key; // none: no path, or the id has no avatar
    };
    const Entry* findEntry(const Key& key);
    void store(const Key& key, std::optional<QImage> image);
    void startRead(qint64 mivoID, const Key& key);

    PathLookup lookup_;
    QHash<qint64, Lookup> looked_;   // ids looked up since their last recheck
    int maxEntries_;
    std::list<Entry> entries_;       // most recently used first, at most maxEntries_
    QHash<QString, std::list<Entry>::iterator> byPath_; // one entry per path
    QHash<QString, qint64> pending_; // path being read -> the id that asked
    QCache<QString, QImage> tiles_{kMaxEntries};
    QThreadPool worker_;
    std::shared_ptr<AvatarStore*> self_;
    int readsStarted_ = 0;
};

} // namespace mivo::ui
