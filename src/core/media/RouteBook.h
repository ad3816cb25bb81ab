#pragma once
// The core's book of one medium's routes, kept on the main thread under the
// core's lock: the lists in force, and the new routes of each source an
// operation (a plan, a hand-over, a removal) changes, until it publishes or
// is refused. The core's own; nobody else includes it.

#include "core/media/RouteTable.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace mivo::media {

template <class Route, class Sink>
class RouteBook {
public:
    using Table = RouteTable<Route, Sink>;
    using Entry = typename Table::Entry;
    using List = typename Table::SourceRoutes;

    // The routes of `source` as the operation under way leaves them.
    std::span<const Entry> routesOf(EndpointId source) const
    {
        for (const auto& [s, routes] : pending_)
            if (s == source)
                return routes;
        return table_.from(source);
    }
    // Whether the operation under way has changed `source`'s routes.
    bool pending(EndpointId source) const
    {
        return std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == source; });
    }
    // Every source with a route (in force or pending), once each.
    void sources(std::vector<EndpointId>& out) const
    {
        out.clear();
        for (const List* list : table_.bySlot_)
            if (list)
                out.push_back(list->entries.front().route.source);
        for (const auto& [s, routes] : pending_)
            if (std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
    }
    // Every source `owner` has a route from (in force or pending), once
    // each: what a plan of that owner is compared with, without looking
    // through every other owner's routes.
    void sourcesOf(RouteOwner owner, std::vector<EndpointId>& out)
    {
        out.clear();
        const auto has = [&](std::span<const Entry> routes) {
            return std::any_of(routes.begin(), routes.end(), [&](const Entry& e) { return e.route.owner == owner; });
        };
        if (owner.value < byOwner_.size()) {
            std::vector<EndpointId>& known = byOwner_[owner.value];
            std::erase_if(known, [&](EndpointId s) { return !has(table_.from(s)); }); // routes it had
            for (const EndpointId s : known)
                if (has(routesOf(s)))
                    out.push_back(s);
        }
        for (const auto& [s, routes] : pending_)
            if (has(routes) && std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
    }
    // An empty list of routes to fill for `set`: the buffer of a spare
    // list's routes when one has one.
    std::vector<Entry> buffer()
    {
        for (const auto& list : spareLists_)
            if (list->entries.capacity() > 0)
                return std::move(list->entries);
        return {};
    }
    // `source`'s routes from now on (published by `publish`).
    void set(EndpointId source, std::vector<Entry> routes)
    {
        for (auto& [s, r] : pending_)
            if (s == source) {
                r = std::move(routes);
                return;
            }
        pending_.emplace_back(source, std::move(routes));
    }
    const Table& table() const { return table_; }
    bool changed() const { return !pending_.empty(); }
    // The operation was refused: what it changed goes.
    void discard() { pending_.clear(); }
    // The sources the operation changed.
    void changedSources(std::vector<EndpointId>& out) const
    {
        for (const auto& [s, routes] : pending_)
            out.push_back(s);
    }

    // Puts the pending routes in force: a new list for each changed source,
    // its sinks from `sinkOf(id)`, handed to the source's port by
    // `show(source, list or null)` (what its deliveries read from then on).
    // `fed(sink, +1 or -1)` for each route that comes or goes; the replaced
    // lists go to `replaced`, to be released once the sources they belonged
    // to are no longer inside them.
    template <class SinkOf, class Fed, class Show>
    void publish(SinkOf sinkOf, Fed fed, Show show, std::vector<std::shared_ptr<const void>>& replaced)
    {
        lastReplaced_.clear();
        for (auto& [source, entries] : pending_) {
            const std::uint32_t i = source.index();
            if (i >= inForce_.size())
                inForce_.resize(i + 1);
            if (i >= table_.bySlot_.size())
                table_.bySlot_.resize(i + 1, nullptr);
            std::shared_ptr<List> list;
            if (!entries.empty()) {
                if (spareLists_.empty()) {
                    list = std::make_shared<List>();
                } else {
                    list = std::move(spareLists_.back());
                    spareLists_.pop_back();
                }
                list->keep.reserve(entries.size());
                for (Entry& e : entries) {
                    list->keep.push_back(sinkOf(e.route.sink));
                    e.sink = list->keep.back().get();
                    fed(e.route.sink, 1);
                    noteOwner(e.route.owner, source);
                }
                list->entries = std::move(entries);
            }
            show(source, static_cast<const List*>(list.get()));
            if (inForce_[i]) {
                for (const Entry& e : inForce_[i]->entries)
                    fed(e.route.sink, -1);
                lastReplaced_.push_back(inForce_[i].get());
                replaced.push_back(std::move(inForce_[i]));
            }
            table_.bySlot_[i] = list.get();
            inForce_[i] = std::move(list);
        }
        pending_.clear();
    }

    // The lists the last publication replaced, once no source can be inside
    // a table naming them: those of this book that nobody else holds (a
    // snapshot may) are emptied here, their sinks let go as with the list,
    // and their storage serves the next publications. `lists` keeps the rest.
    void recycle(std::vector<std::shared_ptr<const void>>& lists)
    {
        for (auto& l : lists) {
            if (!l || l.use_count() != 1 || spareLists_.size() >= kSpareLists ||
                std::find(lastReplaced_.begin(), lastReplaced_.end(), l.get()) == lastReplaced_.end())
                continue;
            auto list = std::const_pointer_cast<List>(std::static_pointer_cast<const List>(std::move(l)));
            list->keep.clear();
            list->entries.clear();
            spareLists_.push_back(std::move(list));
        }
        lastReplaced_.clear();
    }

    // A table that keeps its lists alive itself, for readers outside the
    // core (`MediaCore::routes`).
    std::shared_ptr<const Table> snapshot() const
    {
        auto t = std::make_shared<Table>(table_);
        for (const auto& list : inForce_)
            if (list)
                t->keep_.push_back(list);
        return t;
    }

private:
    void noteOwner(RouteOwner owner, EndpointId source)
    {
        if (owner.value >= byOwner_.size())
            byOwner_.resize(owner.value + 1);
        std::vector<EndpointId>& known = byOwner_[owner.value];
        if (std::find(known.begin(), known.end(), source) == known.end())
            known.push_back(source);
    }

    std::vector<std::shared_ptr<const List>> inForce_; // by source slot: what `table_` names
    std::vector<std::pair<EndpointId, std::vector<Entry>>> pending_;
    // The lists in force by source slot, for the main thread (media threads
    // read each source's list from its port).
    Table table_;
    static constexpr std::size_t kSpareLists = 8;
    std::vector<std::shared_ptr<List>> spareLists_;
    std::vector<const void*> lastReplaced_;
    // Per owner's handle: the sources it has routes from in force (and
    // perhaps some it no longer has: `sourcesOf` drops those).
    std::vector<std::vector<EndpointId>> byOwner_;
};

} // namespace mivo::media
