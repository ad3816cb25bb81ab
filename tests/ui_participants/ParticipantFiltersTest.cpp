// The Participants tab's list as a pure function of the participants, the
// filters, the search text and the meeting type.

#include "ui/participants/ParticipantFilters.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace mivo;
using namespace mivo::ui;

namespace {

// The defaults describe a role 3 participant with everything off, so a test spells out only what
// matters to it. The lists fill the fields by position: name, role, video, audio, hand.
struct Person {
    const char16_t* name = nullptr; // null: no name
    int role = 3;
    bool video = false;
    bool audio = false;
    bool hand = false;
};

// Ids count up from 100 in list order, so each participant is distinct and the results can be
// compared with the order given.
std::vector<MOSCParticipantPtr> people(std::initializer_list<Person> list)
{
    std::vector<MOSCParticipantPtr> out;
    std::int64_t id = 100;
    for (const Person& p : list) {
        auto r = MOSCParticipant::make(id++);
        // A null name leaves userName unset, which is not the same as setting an empty string.
        if (p.name)
            r->userName = QString::fromUtf16(p.name);
        r->role = p.role;
        r->videoIsOn = p.video;
        r->audioIsOn = p.audio;
        r->handIsRaised = p.hand;
        out.push_back(r);
    }
    return out;
}

QStringList names(const std::vector<MOSCParticipantPtr>& list)
{
    QStringList out;
    for (const auto& p : list)
        out << p->userName.get().value_or(QStringLiteral("<none>"));
    return out;
}

ActiveParticipantFilters on(std::initializer_list<ParticipantManagementFilters> filters)
{
    // Starts with every filter off; the enum value is the index, so naming a filter twice changes
    // nothing.
    ActiveParticipantFilters a{};
    for (auto f : filters)
        a[std::size_t(f)] = true;
    return a;
}

} // namespace

TEST(ParticipantFilters, OrderIconsAndLabels)
{
    // Read by index because the order of kAllParticipantFilters is itself under test.
    const QStringList labels = {participantFilterHoverLabel(kAllParticipantFilters[0]),
                                participantFilterHoverLabel(kAllParticipantFilters[1]),
                                participantFilterHoverLabel(kAllParticipantFilters[2]),
                                participantFilterHoverLabel(kAllParticipantFilters[3])};
    EXPECT_EQ(labels, (QStringList{"Host/Cohost", "Video On", "Audio On", "Hand Raised"}));
    EXPECT_EQ(participantFilterSymbol(ParticipantManagementFilters::hostOrCohost), "crown");
    EXPECT_EQ(participantFilterSymbol(ParticipantManagementFilters::videoOn), "camera.outline");
    EXPECT_EQ(participantFilterSymbol(ParticipantManagementFilters::audioOn), "mic.outline");
    EXPECT_EQ(participantFilterSymbol(ParticipantManagementFilters::handRaised), "hand.raised");
    EXPECT_GT(participantFilterIconSize(ParticipantManagementFilters::videoOn),
              participantFilterIconSize(ParticipantManagementFilters::hostOrCohost))
        << "camera and microphone at the large scale, crown and hand at the medium one";
}

TEST(ParticipantFilters, SearchText)
{
    const auto list = people({{u"Anna"}, {u"DAN"}, {u"Bob"}, {nullptr}, {u"Ren\u00e9 Roe"}, {u"Rene\u0301 Two"},
                              {u"Mary Ann"}, {u" Lead"}});
    struct Case {
        QString query;
        QStringList expected;
    };
    // The query may match anywhere in a name: "an" is found in "dan" and in "mary ann". " ann"
    // needs a space in front, so Anna is out, and "ann " finds nothing because Anna goes on with a
    // letter and Mary Ann ends there.
    const Case cases[] = {
        {QString(), {"Anna", "DAN", "Bob", "<none>", u"Ren\u00e9 Roe"_qs, u"Rene\u0301 Two"_qs, "Mary Ann", " Lead"}},
        // Lower-cased on both sides.
        {"an", {"Anna", "DAN", "Mary Ann"}},
        {"AN", {"Anna", "DAN", "Mary Ann"}},
        // A composed and a decomposed é are the same letter, either way round.
        {u"ren\u00e9"_qs, {u"Ren\u00e9 Roe"_qs, u"Rene\u0301 Two"_qs}},
        {u"RENE\u0301"_qs, {u"Ren\u00e9 Roe"_qs, u"Rene\u0301 Two"_qs}},
        // Not trimmed: a space must match a space.
        {" ann", {"Mary Ann"}},
        {" l", {" Lead"}},
        {"ann ", {}},
        // Nameless participants are out while the query is not empty.
        {"?", {}},
    };
    // No filter is on and the meeting is not a webinar, so the query alone decides.
    for (const auto& c : cases)
        EXPECT_EQ(names(filterParticipants(list, {}, c.query, false)), c.expected) << c.query.toStdString();
}

TEST(ParticipantFilters, FiltersJoinWithAndInListOrder)
{
    // Role 5 has video and audio on but must not pass as host or co-host; only roles 1 and 2 do.
    const auto list = people({
        {u"Host muted", 1, false, false},
        {u"Cohost talking", 2, true, true},
        {u"Guest talking", 3, true, true, true},
        {u"Host talking", 1, false, true},
        {u"Moderator", 5, true, true},
        {u"Hand", 3, false, false, true},
    });
    struct Case {
        ActiveParticipantFilters filters;
        QStringList expected;
    };
    using F = ParticipantManagementFilters;
    // Each further filter narrows the list. Host or co-host leaves three names, and adding audio
    // drops "Host muted". What remains keeps the order of the input, whatever order the filters
    // are named in.
    const Case cases[] = {
        {on({F::hostOrCohost}), {"Host muted", "Cohost talking", "Host talking"}},
        {on({F::hostOrCohost, F::audioOn}), {"Cohost talking", "Host talking"}},
        {on({F::videoOn}), {"Cohost talking", "Guest talking", "Moderator"}},
        {on({F::handRaised}), {"Guest talking", "Hand"}},
        {on({F::videoOn, F::audioOn, F::handRaised}), {"Guest talking"}},
        {on({F::hostOrCohost, F::handRaised}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(filterParticipants(list, c.filters, QString(), false)), c.expected);
    // With a query as well.
    EXPECT_EQ(names(filterParticipants(list, on({F::audioOn}), "talking", false)),
              (QStringList{"Cohost talking", "Guest talking", "Host talking"}));
}

// In a webinar role 3 is dropped by role alone. Role 0 stays, so an unlisted role is not taken for
// an attendee.
TEST(ParticipantFilters, AttendeesAreOutOnlyInAWebinar)
{
    // Only "Other attendee" has video on. With the video filter in a webinar, the filter removes
    // the other three and the role removes this one, which leaves an empty list.
    const auto list = people({{u"Host", 1}, {u"Attendee", 3}, {u"Panelist", 0}, {u"Other attendee", 3, true}});
    EXPECT_EQ(names(filterParticipants(list, {}, QString(), false)),
              (QStringList{"Host", "Attendee", "Panelist", "Other attendee"}));
    EXPECT_EQ(names(filterParticipants(list, {}, QString(), true)), (QStringList{"Host", "Panelist"}));
    // Whatever the filters.
    EXPECT_EQ(names(filterParticipants(list, on({ParticipantManagementFilters::videoOn}), QString(), true)),
              QStringList{});
}
