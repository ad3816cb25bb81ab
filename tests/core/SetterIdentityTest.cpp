// Observable values that carry who set them: a view bound to a value never
// hears its own change back, and every observer can tell an operator's
// change from an OSC controller's, a document load or the program's own.

#include "core/Observable.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace mivo;

namespace {

const char* kindName(SetterKind k)
{
    switch (k) {
    case SetterKind::program:
        return "program";
    case SetterKind::operatorView:
        return "view";
    case SetterKind::osc:
        return "osc";
    case SetterKind::documentLoad:
        return "load";
    }
    return "?";
}

// One value with what looks at it: two views bound to it (the outputs tab
// and the audio tab, say), the OSC feedback, and a listener of the old kind.
struct World {
    Observable<int> gain{0};
    std::string viewSaw, otherViewSaw, feedbackSaw;
    int plainCalls = 0;
    ObservableBinding<int> view{gain, [this](const int&, const SetterIdentity& by) { viewSaw = kindName(by.kind); }};
    ObservableBinding<int> otherView{gain, [this](const int&, const SetterIdentity& by) { otherViewSaw = kindName(by.kind); }};
    Subscription feedback = gain.observeWithSetter(
        [this](const int&, const int&, const SetterIdentity& by) { feedbackSaw = kindName(by.kind); });
    Subscription plain = gain.observe([this](const int&, const int&) { ++plainCalls; });
};

struct Case {
    const char* what;
    std::function<void(World&)> act;
    const char* view;      // what the first view is told ("" for nothing)
    const char* otherView; // what the second view is told
    const char* feedback;  // what the OSC feedback is told
    int plainCalls;        // calls of the listener that knows nothing of setters
    const char* last;      // lastSetter() afterwards
};

} // namespace

TEST(SetterIdentityTest, EveryObserverIsToldWhoSetTheValueAndAViewNeverHearsItsOwnChange)
{
    const Case cases[] = {
        {"the view's own change", [](World& w) { w.view.set(5); }, "", "view", "view", 1, "view"},
        {"a change from an OSC controller",
         [](World& w) {
             SetterScope scope(SetterIdentity::osc());
             w.gain.set(6);
         },
         "osc", "osc", "osc", 1, "osc"},
        {"a document load",
         [](World& w) {
             SetterScope scope(SetterIdentity::documentLoad());
             w.gain = 7;
         },
         "load", "load", "load", 1, "load"},
        {"the program itself", [](World& w) { w.gain.set(8); }, "program", "program", "program", 1, "program"},
        {"an equal value tells nobody", [](World& w) { w.gain.set(0, SetterIdentity::osc()); }, "", "", "", 0, "program"},
        {"a setter given explicitly wins over the scope",
         [](World& w) {
             SetterScope scope(SetterIdentity::osc());
             w.otherView.set(9);
         },
         "view", "", "view", 1, "view"},
        {"a scope ends with its block",
         [](World& w) {
             { SetterScope scope(SetterIdentity::osc()); }
             w.gain.set(10);
         },
         "program", "program", "program", 1, "program"},
        {"nested scopes: the innermost counts, the outer one is back after it",
         [](World& w) {
             SetterScope outer(SetterIdentity::documentLoad());
             {
                 SetterScope inner(SetterIdentity::osc());
                 w.gain.set(11);
             }
             w.feedbackSaw.clear();
             w.gain.set(12);
         },
         "load", "load", "load", 2, "load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.act(w);
        EXPECT_EQ(w.viewSaw, c.view);
        EXPECT_EQ(w.otherViewSaw, c.otherView);
        EXPECT_EQ(w.feedbackSaw, c.feedback);
        EXPECT_EQ(w.plainCalls, c.plainCalls);
        EXPECT_STREQ(kindName(w.gain.lastSetter().kind), c.last);
        EXPECT_EQ(SetterIdentity::current(), SetterIdentity::program()) << "a scope outlived its block";
    }
}

TEST(SetterIdentityTest, AChangeNamesTheViewThatMadeItAndAnEndedBindingHearsNothing)
{
    Observable<int> level{0, NotifyPolicy::OnEveryAssignment};
    std::optional<SetterIdentity> seen;
    int shown = 0;
    auto watch = level.observeWithSetter([&](const int&, const int&, const SetterIdentity& by) { seen = by; });
    {
        ObservableBinding<int> view(level, [&](const int&, const SetterIdentity&) { ++shown; });
        view.set(3);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->madeBy(&view));
        EXPECT_EQ(*seen, view.identity());
        EXPECT_EQ(view.get(), 3);
        level.set(3); // every assignment notifies this property: the view hears the program's
        EXPECT_EQ(shown, 1);
    }
    level.set(4);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(seen->madeBy(nullptr));
}
