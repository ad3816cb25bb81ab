// Controls bound to model properties: a change made over OSC reaches the
// control and marks it, the control's own showing is not sent back, and the
// operator's change reaches the property as the control's own.

#include "ShellTestSupport.h"

#include "ui/shell/ControlBindings.h"

#include "support/LogTap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QtTest/QTest>

#include <cmath>
#include <functional>

using namespace mivo;
using namespace mivo::ui;

namespace {

class ControlBindingsTest : public test::ShellFixture {};

// One kind of control: how it is made and bound, what it shows, how the
// operator changes it, and two values the property takes.
template <class T, class Control>
struct Case {
    const char* kind;
    std::function<Control*()> make;
    std::function<ObservableBinding<T>*(Control*, Observable<T>&)> bindTo;
    std::function<T(Control*)> shown;
    std::function<void(Control*)> operatorChanges; // to `byOperator`
    T initial, byOsc, byOperator;
    // The operator chooses the value shown again (controls where that applies it again).
    std::function<void(Control*)> operatorChoosesAgain = {};
};

template <class T, class Control>
void check(const Case<T, Control>& c)
{
    SCOPED_TRACE(c.kind);
    // Every assignment notifies, so a value written back would be seen.
    Observable<T> property{c.initial, NotifyPolicy::OnEveryAssignment};
    std::vector<SetterIdentity> changes;
    const Subscription seen = property.observeWithSetter([&](const T&, const T&, const SetterIdentity& by) { changes.push_back(by); });
    Control* control = c.make();
    ObservableBinding<T>* binding = c.bindTo(control, property);
    control->show();
    EXPECT_EQ(c.shown(control), c.initial);
    test::LogTap log;

    {
        SetterScope byOsc(SetterIdentity::osc());
        property.set(c.byOsc);
    }
    EXPECT_EQ(c.shown(control), c.byOsc);
    EXPECT_EQ(control->property(kChangedByProperty).toString(), QStringLiteral("OSC"));
    EXPECT_EQ(test::LogTap::count(log.take(), 3, QStringLiteral("%1 changed by OSC").arg(QString::fromLatin1(c.kind))), 1);
    // Showing it raised the control's own signal; nothing went back.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, SetterKind::osc);
    EXPECT_EQ(property.lastSetter().kind, SetterKind::osc);

    c.operatorChanges(control);
    EXPECT_EQ(property.get(), c.byOperator);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1].madeBy(binding)) << "the operator's change is the control's own";
    EXPECT_EQ(control->property(kChangedByProperty).toString(), QString());
    EXPECT_EQ(c.shown(control), c.byOperator);

    if (c.operatorChoosesAgain) {
        c.operatorChoosesAgain(control);
        ASSERT_EQ(changes.size(), 3u) << "choosing the value shown applies it again";
        EXPECT_TRUE(changes[2].madeBy(binding));
        EXPECT_EQ(c.shown(control), c.byOperator);
    }
    delete control;
}

} // namespace

TEST_F(ControlBindingsTest, OscChangeReachesTheControlMarkedAndDoesNotEchoBack)
{
    const auto name = [](const char* kind) { return QString::fromLatin1(kind); };
    check<bool, QCheckBox>({"toggle", [] { return new QCheckBox(); },
                            [&](QCheckBox* b, Observable<bool>& p) { return bindToggle(b, p, name("toggle")); },
                            [](QCheckBox* b) { return b->isChecked(); },
                            [](QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton); }, false, true, false});
    const auto makePicker = [] {
        auto* c = new QComboBox();
        c->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        return c;
    };
    check<int, QComboBox>({"picker", makePicker,
                           [&](QComboBox* c, Observable<int>& p) { return bindPicker(c, p, name("picker")); },
                           [](QComboBox* c) { return c->currentIndex(); },
                           [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Up); }, 0, 2, 1});
    // A picker whose shown entry, chosen again, is applied again (the Audio
    // tab's pan and gain put a channel's pick back in force so).
    check<int, QComboBox>({"picker taking every choice", makePicker,
                           [&](QComboBox* c, Observable<int>& p) {
                               return bindPickerTakingEveryChoice<int>(
                                   c, p, name("picker taking every choice"), [](int i) { return i; },
                                   [](const int& v) { return v; });
                           },
                           [](QComboBox* c) { return c->currentIndex(); },
                           [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Up); }, 0, 2, 1,
                           [](QComboBox* c) { emit c->activated(c->currentIndex()); }});
    check<int, QSlider>({"slider",
                         [] {
                             auto* s = new QSlider(Qt::Horizontal);
                             s->setRange(0, 100);
                             return s;
                         },
                         [&](QSlider* s, Observable<int>& p) { return bindSlider(s, p, name("slider")); },
                         [](QSlider* s) { return s->value(); },
                         [](QSlider* s) { QTest::keyClick(s, Qt::Key_Right); }, 10, 40, 41});
    check<QString, QLineEdit>({"text field", [] { return new QLineEdit(); },
                               [&](QLineEdit* f, Observable<QString>& p) { return bindTextField(f, p, name("text field")); },
                               [](QLineEdit* f) { return f->text(); },
                               [](QLineEdit* f) {
                                   f->setFocus();
                                   QTest::keyClicks(f, QStringLiteral("!"));
                                   QTest::keyClick(f, Qt::Key_Return);
                               },
                               QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("two!")});
    // A control in its own unit: a spin box in milliseconds over seconds.
    const auto toMs = [](const float& s) { return int(std::lround(s * 1000.0f)); };
    const auto fromMs = [](int ms) { return float(ms / 1000.0); };
    check<float, QSpinBox>({"spin box",
                            [] {
                                auto* s = new QSpinBox();
                                s->setRange(0, 1000);
                                return s;
                            },
                            [&](QSpinBox* s, Observable<float>& p) {
                                return bindConverted<float>(s, p, name("spin box"), toMs, fromMs);
                            },
                            [&](QSpinBox* s) { return fromMs(s->value()); }, [](QSpinBox* s) { s->stepUp(); }, 0.25f,
                            0.5f, fromMs(501)});
}

// A half-typed text changes nothing until editing ends.
TEST_F(ControlBindingsTest, TextFieldSetsItsTextOnlyWhenEditingEnds)
{
    Observable<QString> property{QStringLiteral("kept")};
    QLineEdit field;
    bindTextField(&field, property, QStringLiteral("name"));
    field.show();
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_EQ(property.get(), QStringLiteral("kept"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(property.get(), QStringLiteral("keptx"));
}
