#pragma once
// Brings a list of entries in step with a list of shared objects by object
// identity, through the three steps an item model reports: removals of
// runs of entries, moves of single entries, insertions of runs of objects.
// An equal list makes no step. Entries keep their place (and whatever they
// hold) while they stay.

#include <unordered_set>
#include <vector>

namespace mivo::ui {

// `keyOf(entry)` gives an entry's object pointer. The steps, each of which
// must change `current` as it says (an item model wraps them in its begin
// and end calls):
//   remove(first, last)  erases current[first..last];
//   move(from, to)       moves current[from] to index `to` (to < from);
//   insert(at, end)      inserts entries for next[at..end) at index `at`.
// `next` must not hold an object twice.
template <class Entry, class Ptr, class KeyOf, class Remove, class Move, class Insert>
void diffByIdentity(const std::vector<Entry>& current, const std::vector<Ptr>& next, KeyOf keyOf, Remove remove,
                    Move move, Insert insert)
{
    std::unordered_set<const void*> wanted;
    for (const auto& p : next)
        wanted.insert(p.get());
    for (int r = int(current.size()) - 1; r >= 0;) {
        if (wanted.count(keyOf(current[std::size_t(r)]))) {
            --r;
            continue;
        }
        int first = r;
        while (first > 0 && !wanted.count(keyOf(current[std::size_t(first - 1)])))
            --first;
        remove(first, r);
        r = first - 1;
    }
    std::unordered_set<const void*> present;
    for (const auto& e : current)
        present.insert(keyOf(e));
    for (int i = 0; i < int(next.size());) {
        const void* key = next[std::size_t(i)].get();
        if (i < int(current.size()) && keyOf(current[std::size_t(i)]) == key) {
            ++i;
            continue;
        }
        if (present.count(key)) {
            int from = i + 1;
            while (keyOf(current[std::size_t(from)]) != key)
                ++from;
            move(from, i);
            ++i;
            continue;
        }
        int end = i;
        while (end < int(next.size()) && !present.count(next[std::size_t(end)].get())) {
            present.insert(next[std::size_t(end)].get());
            ++end;
        }
        insert(i, end);
        i = end;
    }
}

} // namespace mivo::ui
