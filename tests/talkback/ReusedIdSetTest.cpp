// A set of ids changed in storage kept from its last change: whatever order
// of presses, whole sets and changes made by others, the property holds what
// it should and its listeners hear each change with the value it replaced.

#include "talkback/ReusedIdSet.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <random>
#include <set>
#include <span>
#include <vector>

using namespace mivo;
using namespace mivo::talkback;

namespace {

std::set<QUuid> asSet(const QSet<QUuid>& s) { return {s.begin(), s.end()}; }

QSet<QUuid> asQSet(const std::set<QUuid>& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(ReusedIdSetTest, ThePropertyHoldsEveryChangeWhoeverMadeIt)
{
    std::vector<QUuid> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(QUuid::createUuid());
    Observable<QSet<QUuid>> property;
    std::set<QUuid> expected;
    std::vector<std::pair<std::set<QUuid>, std::set<QUuid>>> heard;
    auto watch = property.observe([&](const QSet<QUuid>& now, const QSet<QUuid>& was) { heard.emplace_back(asSet(now), asSet(was)); });

    ReusedIdSet reused;
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        const std::set<QUuid> before = expected;
        const QUuid id = ids[random() % ids.size()];
        switch (random() % 5) {
        case 0: // a press
        case 1: { // a release
            const bool on = random() % 2 == 0;
            reused.toggle(property, id, on);
            if (on)
                expected.insert(id);
            else
                expected.erase(id);
            break;
        }
        case 2: { // a whole set, each id once
            std::vector<QUuid> list;
            for (const QUuid& k : ids)
                if (random() % 3 == 0)
                    list.push_back(k);
            std::shuffle(list.begin(), list.end(), random);
            reused.assign(property, std::span<const QUuid>(list));
            expected = {list.begin(), list.end()};
            break;
        }
        case 3: { // someone else sets it
            std::set<QUuid> other = expected;
            other.insert(id);
            if (random() % 2)
                other.erase(ids[random() % ids.size()]);
            property = asQSet(other);
            expected = other;
            break;
        }
        default: // someone else keeps a copy of the value in force
            static QSet<QUuid> kept;
            kept = property.get();
            break;
        }
        ASSERT_EQ(asSet(property.get()), expected);
        if (before != expected) {
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back().first, expected);
            EXPECT_EQ(heard.back().second, before);
        }
        heard.clear();
    }
}

TEST(ReusedIdSetTest, ANestedChangeFromAListenerLeavesTheLastValueInForce)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    Observable<QSet<QUuid>> property;
    ReusedIdSet reused;
    // Opening a opens b as well, from inside the notification.
    auto watch = property.observe([&](const QSet<QUuid>& now, const QSet<QUuid>&) {
        if (now.contains(a) && !now.contains(b))
            reused.toggle(property, b, true);
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        reused.toggle(property, a, true);
        EXPECT_EQ(asSet(property.get()), (std::set<QUuid>{a, b}));
        reused.toggle(property, a, false);
        EXPECT_EQ(asSet(property.get()), (std::set<QUuid>{b}));
        reused.toggle(property, b, false);
        EXPECT_TRUE(property.get().isEmpty());
    }
}
