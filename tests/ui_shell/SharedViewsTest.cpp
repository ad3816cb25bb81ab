// The small shared views: experimental notice, arrangement selector,
// segmented tab picker, clear button, footer and badge.

#include "ShellTestSupport.h"

#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Theme.h"

#include "core/UserDefaults.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

using namespace mivo;
using namespace mivo::ui;

// Adds nothing of its own: each test gets the set-up of ShellFixture, which applies the theme to
// the QApplication and resets the shell's singletons.
class SharedViewsTest : public test::ShellFixture {};

// Closing the banner stores false under its key, and a second banner bound to the same key reads
// it back. The state lives in the defaults, not in the widget.
TEST_F(SharedViewsTest, ExperimentalBannerClosesForGood)
{
    const QString key = QStringLiteral("outputEffectsExperimentalWarning");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* banner = new ExperimentalWarning(true, false, defaultBoolProperty(key, true), &window);
    layout->addWidget(banner);
    window.show();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral("This feature is experimental"));
    ASSERT_NE(banner->closeButton(), nullptr);
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    // The key must really be stored: the property falls back to true, so a missing key would bring
    // the banner back.
    EXPECT_TRUE(UserDefaults::shared().contains(key));
    EXPECT_FALSE(UserDefaults::shared().boolForKey(key));

    // Made anew (the window reopened): still hidden; turned on elsewhere: back.
    QWidget reopened;
    auto* again = new ExperimentalWarning(true, false, defaultBoolProperty(key, true), &reopened);
    // A child of a hidden window is never visible, so without this show() the next check would
    // pass whatever the banner did.
    reopened.show();
    EXPECT_FALSE(again->isVisible());
    // The change goes through a newly made property, so the banner has to notice it by way of the
    // stored key, not through the object it was given.
    defaultBoolProperty(key, true).set(true);
    EXPECT_TRUE(again->isVisible());
}

TEST_F(SharedViewsTest, ExperimentalForms)
{
    // The first flag picks the banner form, with a close button and margins of 6. The second picks
    // the longer text.
    ExperimentalWarning longBanner(true, true, defaultBoolProperty(QStringLiteral("audioInputsAndTalkbackExperimentalWarning"), true));
    EXPECT_EQ(longBanner.text(), QStringLiteral("This feature is experimental. See documentation for details."));
    EXPECT_EQ(longBanner.layout()->contentsMargins(), QMargins(6, 6, 6, 6));

    // With the first flag false there is no close button and no margin, as for a notice set among
    // other controls.
    ExperimentalWarning inlineForm(false, false, alwaysPresented());
    inlineForm.show();
    EXPECT_EQ(inlineForm.closeButton(), nullptr);
    EXPECT_EQ(inlineForm.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_TRUE(inlineForm.isVisible());
}

// Three segments have two dividers between them, and a divider hides when a segment beside it is
// selected. Segment 1 touches both, giving two blanks; segment 0 touches only the first, giving "
// |".
TEST_F(SharedViewsTest, ArrangementSelectorHighlightsAndDividers)
{
    const QString key = QStringLiteral("videoOutputsTabArrangementView");
    ViewArrangementSelection selector(videoOutputArrangementOptions(), defaultIntProperty(key, 1), 6);
    selector.show();
    auto selected = [&]() {
        QString s;
        for (auto* b : selector.segments())
            s += b->isSelected() ? QLatin1Char('X') : QLatin1Char('.');
        return s;
    };
    // isVisible() needs the selector itself to be shown, hence the show() above.
    auto dividers = [&]() {
        QString s;
        for (auto* d : selector.dividers())
            s += d->isVisible() ? QLatin1Char('|') : QLatin1Char(' ');
        return s;
    };
    // First launch: "Grid" (1); no divider beside the middle segment.
    EXPECT_EQ(selector.segments()[1]->text(), QStringLiteral("Grid"));
    EXPECT_EQ(selected(), QStringLiteral(".X."));
    EXPECT_EQ(dividers(), QStringLiteral("  "));

    QTest::mouseClick(selector.segments()[0], Qt::LeftButton);
    EXPECT_EQ(UserDefaults::shared().integerForKey(key), 0);
    EXPECT_EQ(selected(), QStringLiteral("X.."));
    EXPECT_EQ(dividers(), QStringLiteral(" |"));

    QTest::mouseClick(selector.segments()[0], Qt::LeftButton); // same again: nothing changes
    EXPECT_EQ(selected(), QStringLiteral("X.."));

    // A stored value of no option: nothing highlighted, every divider shown.
    defaultIntProperty(key, 1).set(7);
    EXPECT_EQ(selected(), QStringLiteral("..."));
    EXPECT_EQ(dividers(), QStringLiteral("||"));

    // This selector is never shown, so only its selection is checked, not the visibility of its
    // parts.
    ViewArrangementSelection audio(audioTabViewsOptions(), defaultIntProperty(QStringLiteral("audioTabSelectedView"), 1), 6);
    ASSERT_EQ(audio.segments().size(), 2u);
    EXPECT_EQ(audio.segments()[1]->text(), QStringLiteral("Outputs"));
    EXPECT_TRUE(audio.segments()[1]->isSelected());
}

// The picker is bound to a plain Observable, so it needs no stored default. Each option pairs the
// number written to the value with its label.
TEST_F(SharedViewsTest, SegmentedTabPickerWritesTheChosenOption)
{
    Observable<int> value{0};
    CustomSegmentedTabPicker picker(QStringLiteral("Join method"), value, {{0, "Meeting ID"}, {1, "URL"}});
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Join method"));
    EXPECT_TRUE(picker.segment(0)->isChecked());
    picker.segment(1)->click();
    EXPECT_EQ(value.get(), 1);
    EXPECT_TRUE(picker.segment(1)->isChecked());
    EXPECT_FALSE(picker.segment(0)->isChecked());
}

// The button must act alike for plain and password fields, so the whole sequence runs once for
// each echo mode.
TEST_F(SharedViewsTest, ClearButtonFollowsEmptinessAndClears)
{
    for (auto mode : {QLineEdit::Normal, QLineEdit::Password}) {
        QLineEdit field;
        field.setEchoMode(mode);
        textFieldCancel(&field);
        auto* clear = field.findChild<QAction*>(QStringLiteral("textFieldCancel"));
        ASSERT_NE(clear, nullptr);
        EXPECT_FALSE(clear->isVisible());
        QTest::keyClicks(&field, QStringLiteral("1"));
        EXPECT_TRUE(clear->isVisible());
        // setText() emits textChanged but not textEdited, so the button's visibility cannot depend
        // on user edits alone.
        field.setText(QStringLiteral("   ")); // blank is not empty
        EXPECT_TRUE(clear->isVisible());
        // Starts non-empty, so an empty value afterwards proves that textEdited was emitted with
        // the cleared text.
        QString seen = QStringLiteral("unset");
        QObject::connect(&field, &QLineEdit::textEdited, [&](const QString& t) { seen = t; });
        clear->trigger();
        EXPECT_TRUE(field.text().isEmpty());
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_FALSE(clear->isVisible());
    }
}

TEST_F(SharedViewsTest, FooterAndBadge)
{
    Footer footer;
    EXPECT_EQ(footer.versionLabel()->text(), QStringLiteral("v3.0.0 (beta)"));
    EXPECT_TRUE(footer.link()->text().contains(QStringLiteral("www.mivo.example")));

    // The badge is the success colour with each channel scaled to 64 percent: a channel of 0.50
    // becomes 0.32.
    const QColor success = Theme::color(QStringLiteral("fill-global-success"));
    const QColor badge = BetaBadge::background();
    EXPECT_NEAR(badge.redF(), success.redF() * 0.64, 0.01);
    EXPECT_NEAR(badge.greenF(), success.greenF() * 0.64, 0.01);
    EXPECT_NEAR(badge.blueF(), success.blueF() * 0.64, 0.01);
    EXPECT_EQ(BetaBadge().text(), QStringLiteral("BETA"));
}

TEST(Theme, NamedColoursAndMix)
{
    for (const char* name : {"fill-global-success", "fill-global-warning", "fill-global-error", "selected-tab-color",
                             "window-bg", "splash-screen-top-iso", "splash-screen-bottom-iso", "picker-bg",
                             "picker-selected-bg", "button-bottom-bevel"})
        EXPECT_TRUE(Theme::hasColor(QString::fromLatin1(name))) << name;
    // Half way to white, red goes from 0.784 to about 0.892 and blue from 0 to 0.5. Alpha stays at
    // the first colour's 128 although white is opaque.
    const QColor half = mix(QColor(200, 100, 0, 128), Qt::white, 0.5);
    EXPECT_NEAR(half.redF(), (200 / 255.0 + 1) / 2, 0.01);
    EXPECT_NEAR(half.blueF(), 0.5, 0.01);
    EXPECT_EQ(half.alpha(), 128);
    // A share of 0 must give back the first colour unchanged.
    EXPECT_EQ(mix(QColor(10, 20, 30), Qt::black, 0).rgb(), QColor(10, 20, 30).rgb());
}
