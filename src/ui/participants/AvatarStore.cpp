/*
 * Answers a request for a participant's picture at once from memory and leaves file reading and
 * decoding to a one-thread pool. An id is first resolved to a file key (path, time, size), which
 * is remembered until a recheck, and that key is then sought in a least-recently-used cache; a
 * miss queues a read. The worker posts its result back to the main thread, which stores it and
 * emits avatarReady, so the maps and the list need no lock.
 */
#include "ui/participants/AvatarStore.h"

#include "participants/AvatarFile.h"
#include "participants/ProfilePictureGenerator.h"
#include "participants/SdkAccess.h"

#include "core/MainThread.h"

#include <QFileInfo>

#include <algorithm>

namespace mivo::ui {

namespace {
constexpr qint64 kMaxUserID = 4294967295LL;

std::optional<QString> sdkAvatarPath(std::uint32_t userID)
{
    const auto user = participants::sdk::userByID(userID);
    return user ? user->avatarPath : std::nullopt;
}
} // namespace

AvatarStore::AvatarStore(PathLookup lookup, QObject* parent, int maxEntries)
    : QObject(parent), lookup_(lookup ? std::move(lookup) : PathLookup(sdkAvatarPath)), maxEntries_(std::max(1, maxEntries)),
      self_(std::make_shared<AvatarStore*>(this))
{
    // Reads are few, small (size-limited) and short: one at a time keeps a
    // meeting of hundreds from taking cores when the tab first opens.
    worker_.setMaxThreadCount(1);
}

AvatarStore::~AvatarStore()
{
    // The order matters: dropping self_ first makes results already posted to the main thread find
    // an expired weak pointer, clear() then discards reads not yet begun, and waitForDone() waits
    // out the running one.
    self_.reset();
    worker_.clear();
    worker_.waitForDone();
}

void AvatarStore::waitForWorker() { worker_.waitForDone(); }

void AvatarStore::recheck(qint64 mivoID) { looked_.remove(mivoID); }

void AvatarStore::recheckAll() { looked_.clear(); }

const AvatarStore::Entry* AvatarStore::findEntry(const Key& key)
{
    const auto it = byPath_.constFind(key.path);
    if (it == byPath_.constEnd() || !((*it)->key == key))
        return nullptr;
    // Splicing relinks the node without copying it, so the iterators held in byPath_ stay valid.
    entries_.splice(entries_.begin(), entries_, *it);
    return &entries_.front();
}

void AvatarStore::store(const Key& key, std::optional<QImage> image)
{
    // A path whose file has changed still has its old entry. It is erased first, and the insert
    // below then overwrites the iterator this leaves dangling in byPath_.
    if (const auto it = byPath_.constFind(key.path); it != byPath_.constEnd())
        entries_.erase(*it);
    entries_.push_front({key, std::move(image)});
    byPath_.insert(key.path, entries_.begin());
    while (int(entries_.size()) > maxEntries_) {
        byPath_.remove(entries_.back().key.path);
        entries_.pop_back();
    }
}

std::optional<QImage> AvatarStore::avatar(qint64 mivoID)
{
    // Checked before the cast below, which would turn -1 into the valid id 4294967295.
    if (mivoID < 0 || mivoID > kMaxUserID)
        return std::nullopt;
    auto it = looked_.find(mivoID);
    if (it == looked_.end()) {
        // An empty key is remembered too, so an id without a file is not asked about again until
        // its recheck.
        Lookup lookup;
        if (const auto path = lookup_(std::uint32_t(mivoID)); path && !path->isEmpty()) {
            const QFileInfo info(*path);
            if (info.isFile())
                lookup.key = Key{*path, info.lastModified().toMSecsSinceEpoch(), info.size()};
        }
        it = looked_.insert(mivoID, lookup);
    }
    if (!it->key)
        return std::nullopt;
    const Entry* entry = findEntry(*it->key);
    // Not read yet, or pushed out of the cache by other rows since: read
    // (again); the tile shows meanwhile.
    if (!entry)
        startRead(mivoID, *it->key);
    return entry ? entry->image : std::nullopt;
}

void AvatarStore::startRead(qint64 mivoID, const Key& key)
{
    if (pending_.contains(key.path))
        return;
    pending_.insert(key.path, mivoID);
    ++readsStarted_;
    std::weak_ptr<AvatarStore*> weak = self_;
    worker_.start([weak, key] {
        AvatarRead read = readAvatarFile(key.path, QSize(kPixels, kPixels));
        // A failed read is stored as an entry without an image, so the same file is not read again
        // while that entry stays cached.
        std::optional<QImage> image;
        if (read.result == AvatarReadResult::ok)
            image = std::move(read.image);
        runOnMainThread([weak, key, image = std::move(image)]() mutable {
            const auto self = weak.lock();
            if (!self)
                return;
            AvatarStore& store = **self;
            const qint64 id = store.pending_.take(key.path);
            store.store(key, std::move(image));
            emit store.avatarReady(id);
        });
    });
}

std::optional<QImage> AvatarStore::initialsTile(const QString& name)
{
    if (const QImage* hit = tiles_.object(name))
        return *hit;
    auto tile = MOSCProfilePictureGenerator::initialsTile(name, kPixels);
    if (tile)
        tiles_.insert(name, new QImage(*tile));
    return tile;
}

} // namespace mivo::ui
