// Device ordering: the three orders over any item, composite keys, merging a
// reordered section back into a stored manual list.

#include "audio/outputs/DeviceOrdering.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace mivo;

namespace {

// Runs small lists of named items through the sorting, key and merge functions and compares plain
// string lists. The helper items() numbers each name by its input place, and order() joins name
// and number after sorting, so a result shows both the order and which of two equal names came
// first. The last test turns stored texts into enum values and back.
struct Item {
    QString name;
    int id;
};

QStringList order(const std::vector<Item>& items, DeviceSortOrder o, const QStringList& manual = {})
{
    QStringList out;
    for (const auto& i : DeviceOrdering::sorted(items, o, manual, [](const Item& i) { return i.name; }))
        out << i.name + QString::number(i.id);
    return out;
}

std::vector<Item> items(std::initializer_list<const char*> names)
{
    std::vector<Item> v;
    int id = 0;
    for (const char* n : names)
        v.push_back({QString::fromUtf8(n), id++});
    return v;
}

} // namespace

TEST(DeviceOrdering, OrdersByNaturalCaseInsensitiveNamesStablyBothWays)
{
    // The last digit is the input place: "Mic 12" is "Mic 1" from place 2, "mic 21" is "mic 2"
    // from place 1.
    EXPECT_EQ(order(items({"Mic 10", "mic 2", "Mic 1"}), DeviceSortOrder::alphabetical),
              QStringList({"Mic 12", "mic 21", "Mic 100"}));
    EXPECT_EQ(order(items({"Mic 10", "mic 2", "Mic 1"}), DeviceSortOrder::reverseAlphabetical),
              QStringList({"Mic 100", "mic 21", "Mic 12"}));
    // Equal names keep their input order in all three orders.
    for (DeviceSortOrder o : kAllDeviceSortOrders)
        EXPECT_EQ(order(items({"X", "A", "X"}), o, {}).filter(QStringLiteral("X")), QStringList({"X0", "X2"}));
    // The empty name sorts first ascending, last descending.
    EXPECT_EQ(order(items({"B", ""}), DeviceSortOrder::alphabetical), QStringList({"1", "B0"}));
    EXPECT_EQ(order(items({"", "B"}), DeviceSortOrder::reverseAlphabetical), QStringList({"B1", "0"}));
    for (DeviceSortOrder o : kAllDeviceSortOrders)
        EXPECT_TRUE(order({}, o, {QStringLiteral("A#0")}).isEmpty());
}

TEST(DeviceOrdering, ManualOrderRanksByFirstPlaceOfEachKeyUnlistedLast)
{
    // B ranks 0 and A ranks 2; "Z#0" matches no item and is passed over, and C has no key in the
    // list, so it comes last.
    EXPECT_EQ(order(items({"A", "C", "B"}), DeviceSortOrder::manual, {"B#0", "Z#0", "A#0"}),
              QStringList({"B2", "A0", "C1"}));
    // "A#0" stands at places 0 and 2. The first one counts, otherwise B at place 1 would lead.
    EXPECT_EQ(order(items({"B", "A"}), DeviceSortOrder::manual, {"A#0", "B#0", "A#0"}), QStringList({"A1", "B0"}));
    EXPECT_EQ(order(items({"C", "A"}), DeviceSortOrder::manual, {}), QStringList({"C0", "A1"}));
    // Two devices of one name take their keys by position at every sort.
    EXPECT_EQ(order(items({"X", "X"}), DeviceSortOrder::manual, {"X#1", "X#0"}), QStringList({"X1", "X0"}));
}

TEST(DeviceOrdering, CompositeKeysAndMerge)
{
    // Each name has its own counter from zero, so the second "Mic" gets #1 although "Line" stands
    // between; an empty name still gets a key.
    EXPECT_EQ(DeviceOrdering::compositeKeys({"Mic", "Line", "Mic", ""}), QStringList({"Mic#0", "Line#0", "Mic#1", "#0"}));

    struct Case {
        QStringList existing, subset, expected;
    };
    // In the first case A and B leave two places around X. N and B fill them in the subset's
    // order, X stays, and A, left over, goes to the end.
    const Case cases[] = {
        {{"A#0", "X#0", "B#0"}, {"N#0", "B#0", "A#0"}, {"N#0", "X#0", "B#0", "A#0"}},
        {{}, {"B#0", "A#0"}, {"B#0", "A#0"}},
        {{"A#0", "X#0"}, {}, {"A#0", "X#0"}},
        {{"A#0", "A#0", "B#0"}, {"B#0", "A#0"}, {"B#0", "A#0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceOrdering::merged(c.existing, c.subset), c.expected) << c.existing.join(u',').toStdString();
}

TEST(DeviceOrdering, StoredTextsAreExactlyTheThreeRawValues)
{
    for (DeviceSortOrder o : kAllDeviceSortOrders)
        EXPECT_EQ(deviceSortOrderFromText(deviceSortOrderText(o)), o);
    // The match is case-sensitive, and an empty text gives no value rather than a default.
    EXPECT_FALSE(deviceSortOrderFromText(QStringLiteral("Alphabetical")));
    EXPECT_FALSE(deviceSortOrderFromText(QString()));
    EXPECT_EQ(deviceCategoryFromText(QStringLiteral("macOS")), DeviceCategory::macOS);
    EXPECT_FALSE(deviceCategoryFromText(QStringLiteral("linux")));
    EXPECT_EQ(deviceSortOrderTitle(DeviceSortOrder::alphabetical), QString::fromUtf8("A \u2192 Z"));
}
