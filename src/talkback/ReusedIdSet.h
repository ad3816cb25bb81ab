#pragma once
// Sets a property holding a set of ids that changes often (a talk press opens
// a channel, its release closes it again) without making a set anew: the new
// value is built in the storage of the value the last change replaced. What
// that storage holds is remembered as a short list, so the new value comes
// from a few look-ups, not from walking the set (a walk reads every one of its
// buckets, 128 at the least). A value set by anyone else is walked once.
// Main thread only.

#include "core/Observable.h"

#include <QSet>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace mivo::talkback {

class ReusedIdSet {
public:
    using Ids = QVarLengthArray<QUuid, 16>;

    // `property` holds exactly `ids` (each once) from now on. Returns whether it changed.
    bool assign(Observable<QSet<QUuid>>& property, std::span<const QUuid> ids)
    {
        const QSet<QUuid>& current = property.get();
        if (current.size() == qsizetype(ids.size())
            && std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return current.contains(id); }))
            return false;
        QSet<QUuid> next = std::move(spare_);
        if (spareKnown_) {
            for (const QUuid& id : spareIDs_)
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    next.remove(id);
        } else if (!next.isEmpty()) {
            next.removeIf([](const QUuid&) { return true; });
        }
        for (const QUuid& id : ids)
            if (!next.contains(id))
                next.insert(id);
        const bool replacesMine = holdsMade(current);
        QSet<QUuid> mine = next; // shared, not copied
        const std::uint64_t call = ++calls_;
        // The listeners' `now`, read by `anyIn` without a walk: its storage,
        // named (`mine` holds it until this returns).
        incoming_ = storageOf(mine);
        incomingIDs_.assign(ids.begin(), ids.end());
        const bool changed = property.setReusing(std::move(next), spare_);
        incoming_ = nullptr;
        incomingIDs_.clear();
        if (calls_ != call) {
            // A listener changed it again meanwhile: what the kept storage
            // and the value hold is no longer known here.
            spareKnown_ = false;
            made_ = QSet<QUuid>{};
            madeIDs_.clear();
            return changed;
        }
        // The storage handed back holds the value replaced: the one made here last, if it was.
        spareKnown_ = changed ? replacesMine : true;
        if (changed)
            std::swap(spareIDs_, madeIDs_);
        else
            spareIDs_.assign(ids.begin(), ids.end());
        made_ = std::move(mine);
        madeIDs_.assign(ids.begin(), ids.end());
        return changed;
    }

    // `property` with `id` added (`on`) or removed.
    bool toggle(Observable<QSet<QUuid>>& property, const QUuid& id, bool on)
    {
        Ids ids;
        if (holdsMade(property.get()))
            ids.append(madeIDs_.data(), qsizetype(madeIDs_.size()));
        else if (!property.get().isEmpty())
            for (const QUuid& k : property.get())
                ids.append(k);
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (on && at == ids.end())
            ids.append(id);
        else if (!on && at != ids.end())
            ids.erase(at);
        return assign(property, std::span<const QUuid>(ids.data(), std::size_t(ids.size())));
    }

    // Whether `pred` holds for some id of `s`, asked of each until it does.
    // A value set here (the one in force, and while its listeners are told,
    // the one it replaces) is read from its kept ids instead of walked.
    template <class Pred>
    bool anyIn(const QSet<QUuid>& s, Pred pred) const
    {
        if (s.isEmpty())
            return false;
        if (!incomingIDs_.empty() && incoming_ && storageOf(s) == incoming_)
            return std::any_of(incomingIDs_.begin(), incomingIDs_.end(), pred);
        if (holdsMade(s))
            return std::any_of(madeIDs_.begin(), madeIDs_.end(), pred);
        for (const QUuid& id : s)
            if (pred(id))
                return true;
        return false;
    }

private:
    // `s` is `value` (the same shared storage), whose ids are `ids`. A set is
    // one pointer to its storage; comparing those costs no look-up.
    static bool sameValue(const QSet<QUuid>& s, const QSet<QUuid>& value, const std::vector<QUuid>& ids)
    {
        const void* a = storageOf(s);
        return a && a == storageOf(value) && !ids.empty();
    }
    static const void* storageOf(const QSet<QUuid>& s)
    {
        static_assert(sizeof(QSet<QUuid>) == sizeof(const void*));
        const void* p = nullptr;
        std::memcpy(&p, &s, sizeof p);
        return p;
    }
    // `s` holds what the value made here last holds: it is empty as that was,
    // or it is that value (an element at the same address), without a walk.
    bool holdsMade(const QSet<QUuid>& s) const
    {
        if (madeIDs_.empty())
            return s.isEmpty();
        return sameValue(s, made_, madeIDs_);
    }

    QSet<QUuid> spare_;
    std::vector<QUuid> spareIDs_;
    bool spareKnown_ = false;
    // The value last set here (shared with the property while it is in force)
    // and its ids.
    QSet<QUuid> made_;
    std::vector<QUuid> madeIDs_;
    // The storage of the value being set while its listeners are told, and its ids.
    const void* incoming_ = nullptr;
    std::vector<QUuid> incomingIDs_;
    std::uint64_t calls_ = 0;
};

} // namespace mivo::talkback
