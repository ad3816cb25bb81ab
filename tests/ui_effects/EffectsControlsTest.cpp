// The effects panel's controls, offscreen, driven with the mouse and the
// keyboard: value texts, reset visibility, the gradient slider's drag, the
// stable text field, the tone-curve canvas, the grading block and the
// Color page's section marks.

#include "ui/effects/pages/PAColorGrading.h"
#include "ui/effects/pages/PAColorPage.h"
#include "ui/effects/pages/PAControls.h"
#include "ui/effects/pages/PAFields.h"
#include "ui/effects/pages/PAToneCurve.h"
#include "ui/effects/pages/PAVocabulary.h"

#include "video/procamp/ProcAmpSettings.h"

#include "misolib/MISOLib.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

// Acts as the model behind a control. writes counts each call of the setter, even one that stores
// the number already there. The binding captures this object's address, so a Value must outlive
// its control and stay where it is.
struct Value {
    double v = 0;
    int writes = 0;
    PADoubleBinding binding()
    {
        return {[this] { return v; }, [this](double x) {
                    v = x;
                    ++writes;
                }};
    }
};

TEST(EffectsVocabularyTest, ValueTextsRoundHalvesAwayFromZero)
{
    using F = PASliderValueFormat;
    struct Case {
        double value, lower, upper;
        F format;
        const char* text;
    };
    // rangePercent is (value − lower) / (upper − lower): 0.25 in 0…2 is 12.5%, shown as 13%. It is
    // not clamped, so −3 in −1…1 gives −100%. unitPercent takes the value itself, and −12.5%
    // becomes −13%. A NaN or a range of zero width has no percentage and shows a dash.
    const Case cases[] = {
        {-1, -1, 1, F::rangePercent, "0%"},      {0, -1, 1, F::rangePercent, "50%"},
        {0.5, -1, 1, F::rangePercent, "75%"},    {1, -1, 1, F::rangePercent, "100%"},
        {0.25, 0, 2, F::rangePercent, "13%"},    {6500, 3000, 10000, F::rangePercent, "50%"},
        {0, 0, 2, F::rangePercent, "0%"},        {-3, -1, 1, F::rangePercent, "-100%"},
        {0.125, 0, 1, F::unitPercent, "13%"},    {-0.125, 0, 1, F::unitPercent, "-13%"},
        {0.5, 0, 1, F::seconds, "0.50 s"},       {1, 0, 1, F::times, "1.0\u00d7"},
        {std::nan(""), 0, 1, F::rangePercent, "–"}, {1, 1, 1, F::rangePercent, "–"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paValueText(c.value, c.lower, c.upper, c.format), QString::fromUtf8(c.text))
            << c.value << " in " << c.lower << "…" << c.upper;
}

TEST(EffectsVocabularyTest, ResetShowsOnlyBeyondTheToleranceAndWritesTheDefault)
{
    Value value;
    PAControlSliderSpec spec;
    spec.label = QStringLiteral("Exposure");
    spec.lower = -2;
    spec.upper = 2;
    PAControlSlider slider(spec, value.binding());
    slider.show();
    // The tolerance includes its edge: 0.001 on either side still counts as the default, 0.0011
    // does not. The value is changed behind the slider's back, so refresh() is needed before the
    // button is checked.
    for (auto [v, shown] : {std::pair{0.001, false}, {0.0011, true}, {-0.0011, true}, {-0.001, false}}) {
        value.v = v;
        slider.refresh();
        EXPECT_EQ(slider.resetButton()->isVisible(), shown) << v;
    }
    // In −2…2 this is 2.7 / 4 = 67.5%, which rounds up to 68%.
    value.v = 0.7;
    slider.refresh();
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("68%"));
    EXPECT_EQ(slider.resetButton()->toolTip(), QStringLiteral("Reset Exposure"));
    QTest::mouseClick(slider.resetButton(), Qt::LeftButton);
    EXPECT_EQ(value.v, 0.0) << "exactly the default";
    slider.refresh();
    EXPECT_FALSE(slider.resetButton()->isVisible());
}

TEST(EffectsVocabularyTest, GradientSliderMovesOnlyFromItsThumbAndClampsAtTheEnds)
{
    Value value;
    value.v = 6500;
    // 6500 lies halfway between 3000 and 10000, so the thumb starts halfway along the 200 points
    // of travel: left edge at 100, centre at 108.
    PAGradientSlider slider(value.binding(), 3000, 10000, paTemperatureGradient(), 4, 16);
    slider.resize(216, 20); // W − thumb = 200
    slider.show();
    const QRectF thumb = slider.thumbRect();
    EXPECT_DOUBLE_EQ(thumb.left(), 100.0);

    // The thumb covers x from 100 to 116, so a press at 20 misses it. The move and release that
    // follow must not write either, since no drag has begun.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(20, 10)); // on the track, beside the thumb
    QTest::mouseMove(&slider, QPoint(60, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(value.writes, 0) << "the track is no target";
    EXPECT_EQ(value.v, 6500);

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(108, 10)); // the thumb's centre
    EXPECT_DOUBLE_EQ(value.v, 6500.0) << "f = (108 − 8) / 200";
    // (58 − 8) / 200 = 0.25, which gives 4750. The 8 is half the thumb, so the pointer stands for
    // the thumb's centre.
    QTest::mouseMove(&slider, QPoint(58, 10));
    EXPECT_DOUBLE_EQ(value.v, 3000 + 7000 * 0.25);
    // (400 − 8) / 200 = 1.96 is held at 1, and the negative fraction of the next move at 0. The
    // drag goes on although the pointer is outside the widget.
    QTest::mouseMove(&slider, QPoint(400, 10));
    EXPECT_EQ(value.v, 10000.0) << "held at the upper end";
    QTest::mouseMove(&slider, QPoint(-300, 10));
    EXPECT_EQ(value.v, 3000.0) << "held at the lower end";
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-300, 10));
    // The count is taken after the release because the press and the moves may each write; from
    // here on it must stand still.
    const int writes = value.writes;
    QTest::mouseMove(&slider, QPoint(100, 10));
    EXPECT_EQ(value.writes, writes) << "no drag after the release";
}

TEST(EffectsVocabularyTest, StableTextFieldWritesPerKeystrokeAndKeepsTheCaret)
{
    // The callbacks refer to these locals, so they are declared before the field and outlive it.
    QString model;
    int writes = 0, edits = 0;
    PAStableTextField field(
        QStringLiteral("Name"), [&] { return model; },
        [&](const QString& t) {
            model = t;
            ++writes;
        },
        [&] { ++edits; });
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("abc"));
    EXPECT_EQ(model, QStringLiteral("abc"));
    EXPECT_EQ(edits, 3);
    EXPECT_EQ(writes, 3);
    // The signal is emitted by hand, which tests the end of editing without moving the focus.
    emit field.editingFinished();
    EXPECT_EQ(writes, 4) << "the end of editing writes once more";
    EXPECT_EQ(edits, 3) << "without onEdit";

    // A QLineEdit drops its selection and moves the caret when its text is set, even to the same
    // text. The surviving selection shows that refresh() left an equal text alone.
    field.setSelection(1, 1);
    field.refresh(); // the model equals the field: untouched
    EXPECT_EQ(field.selectionStart(), 1);
    EXPECT_EQ(field.selectedText(), QStringLiteral("b"));
    model = QStringLiteral("other");
    field.refresh();
    EXPECT_EQ(field.text(), QStringLiteral("other"));
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Name"));
}

// The action here only counts, so the header must still be expanded after the click. A caller that
// wants the section to fold has to change the expansion in its action.
TEST(EffectsVocabularyTest, SectionHeaderRunsItsActionAndLeavesExpansionToTheCaller)
{
    int runs = 0;
    PASectionHeader header(QStringLiteral("Advanced"), [&] { ++runs; });
    header.resize(200, 22);
    header.show();
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(150, 11)); // the empty part of the row counts
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(header.isExpanded());
}

// ---- tone curve ----

struct Curve {
    // The five points start on the diagonal, the curve that changes nothing.
    std::array<QPointF, 5> p = kToneCurveDefaults;
    std::array<PAPointBinding, 5> bindings()
    {
        std::array<PAPointBinding, 5> b;
        // The index is captured by value so that each binding keeps its own point after the loop
        // ends. The captured this means the Curve must stay in place while a canvas uses the
        // bindings.
        for (std::size_t i = 0; i < 5; ++i)
            b[i] = {[this, i] { return p[i]; }, [this, i](QPointF v) { p[i] = v; }};
        return b;
    }
};

// Gives tests a canvas whose pixels are easy to reckon: x = 6 + 200 · px and y = 6 + 100 · (1 −
// py), so the point (0.5, 0.5) lies at (106, 56). One pixel is thus 0.005 across and 0.01 up or
// down.
class ToneCurveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas = std::make_unique<PAToneCurveCanvas>(curve.bindings(), 10, 6, 4);
        canvas->resize(212, 112); // a plot of 200 × 100 inside the 6-point inset
        canvas->show();
    }
    QPoint at(QPointF point) const { return canvas->viewPosition(point).toPoint(); }
    // The handle is chosen by the press at from, and to is where the pointer ends up, even when
    // that lies outside the canvas.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas.get(), to);
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, to);
    }
    // Declared before the canvas so that it is destroyed after it, as the canvas's bindings point
    // into it.
    Curve curve;
    std::unique_ptr<PAToneCurveCanvas> canvas;
};

TEST_F(ToneCurveTest, DraggingHandlesMapsThePointerAndFixesTheEnds)
{
    // (106 − 6) / 200 = 0.5 and 1 − (54 − 6) / 100 = 0.52: two pixels up raise the point by 0.02.
    drag(at({0.5, 0.5}), QPoint(106, 54));
    EXPECT_DOUBLE_EQ(curve.p[2].x(), 0.5);
    EXPECT_DOUBLE_EQ(curve.p[2].y(), 0.52);

    drag(at({0, 0}), QPoint(80, -40)); // above the plot and to the right
    EXPECT_EQ(curve.p[0], QPointF(0, 1));
    // Starts from (0, 1) because the drag before left the first point there. Its x stays 0 in both
    // drags, wherever the pointer goes sideways.
    drag(at({0, 1}), QPoint(80, 300));
    EXPECT_EQ(curve.p[0], QPointF(0, 0)) << "below the bottom edge";

    drag(at({1, 1}), QPoint(-100, 56));
    EXPECT_DOUBLE_EQ(curve.p[4].x(), 1.0) << "p4 keeps x = 1";
    EXPECT_DOUBLE_EQ(curve.p[4].y(), 0.5);

    // (126 − 6) / 200 = 0.6 puts p1 to the right of p2 at 0.5. Each point keeps its index, so code
    // that uses the curve can meet x values out of order.
    drag(at({0.25, 0.25}), QPoint(126, 56)); // past p2: no reordering
    EXPECT_DOUBLE_EQ(curve.p[1].x(), 0.6);
    EXPECT_DOUBLE_EQ(curve.p[2].x(), 0.5);
}

TEST_F(ToneCurveTest, APressWithoutMoveWritesThePointUnderThePointer)
{
    const QPoint p3 = at({0.75, 0.75});
    // p3 is drawn at (156, 31), so the press lands at (158, 34): 152 / 200 = 0.76 and 1 − 28 / 100
    // = 0.72. The point jumps to the pointer; the distance from the handle's centre is not kept.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, p3 + QPoint(2, 3));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, p3 + QPoint(2, 3));
    EXPECT_DOUBLE_EQ(curve.p[3].x(), 0.76);
    EXPECT_DOUBLE_EQ(curve.p[3].y(), 0.72);
    const auto before = curve.p;
    // The nearest handle, p1, is at (56, 81), too far away to be taken. With no handle taken, the
    // move writes nothing.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, QPoint(40, 20)); // no handle there
    QTest::mouseMove(canvas.get(), QPoint(60, 30));
    EXPECT_EQ(curve.p, before);
}

TEST_F(ToneCurveTest, TheCurvePassesThroughItsPointsIn256Pieces)
{
    std::vector<QPointF> v;
    for (const auto& p : kToneCurveDefaults)
        v.push_back(canvas->viewPosition(p));
    const QPainterPath path = PAToneCurveCanvas::catmullRomPath(v, 64);
    // One starting element and 64 pieces for each of the four spans make 257 elements. Element
    // span · 64 is therefore the end of a span and must fall on a curve point.
    ASSERT_EQ(path.elementCount(), 1 + 4 * 64);
    for (int span = 0; span <= 4; ++span) {
        const QPainterPath::Element e = path.elementAt(span * 64);
        EXPECT_NEAR(e.x, v[std::size_t(span)].x(), 1e-9);
        EXPECT_NEAR(e.y, v[std::size_t(span)].y(), 1e-9);
    }
    // The identity lies on the diagonal.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Widget y grows downwards, so a point on the diagonal has its x fraction equal to one
        // minus its y fraction.
        EXPECT_NEAR((e.x - 6) / 200, 1 - (e.y - 6) / 100, 1e-9);
    }
    // With four points instead of five the result is an empty path, not a shorter curve.
    v.pop_back();
    EXPECT_TRUE(PAToneCurveCanvas::catmullRomPath(v, 64).isEmpty());
}

TEST(ToneCurveEditorTest, ModifiedBeyondOneHundredthAndResetWritesTheDiagonal)
{
    Curve curve;
    PAToneCurveEditor editor(curve.bindings());
    editor.show();
    EXPECT_FALSE(editor.resetButton()->isVisible());
    // 0.509 is 0.009 off the diagonal and still passes as unmodified; 0.52 is 0.02 off and brings
    // up the button.
    curve.p[2] = {0.5, 0.509};
    editor.refresh();
    EXPECT_FALSE(editor.isModified());
    curve.p[2] = {0.5, 0.52};
    editor.refresh();
    EXPECT_TRUE(editor.resetButton()->isVisible());
    // A second point is moved without a refresh, so the reset has to write the points regardless
    // of which one made the button visible.
    curve.p[0] = {0, 0.3};
    QTest::mouseClick(editor.resetButton(), Qt::LeftButton);
    EXPECT_EQ(curve.p, kToneCurveDefaults);
    EXPECT_EQ(editor.canvas()->height(), 170);
}

// ---- grading ----

TEST(ColorGradingTest, OneResetRestoresAllThreeChannels)
{
    Value r, g, b;
    PAColorGradingControl lift(QStringLiteral("Lift (Shadows)"), r.binding(), g.binding(), b.binding(), -0.2, 0.2, 0);
    lift.show();
    EXPECT_FALSE(lift.resetButton()->isVisible());
    // Five eighths of the way from −0.2 to 0.2 is −0.2 + 0.4 · 0.625 = 0.05.
    lift.channel(0)->slider()->setValue(PAChannelRow::kSteps * 5 / 8); // red to 0.05
    EXPECT_NEAR(r.v, 0.05, 1e-12);
    EXPECT_EQ(g.writes + b.writes, 0) << "the other channels stay";
    // Green is changed in the model alone, so the one reset must restore a channel that was not
    // moved by its slider.
    g.v = 0.0011;
    lift.refresh();
    EXPECT_TRUE(lift.resetButton()->isVisible());
    QTest::mouseClick(lift.resetButton(), Qt::LeftButton);
    EXPECT_EQ(r.v, 0.0);
    EXPECT_EQ(g.v, 0.0);
    EXPECT_EQ(b.v, 0.0);
    lift.refresh();
    EXPECT_FALSE(lift.resetButton()->isVisible());
}

// ---- Color page ----

class ColorPageTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        out = MISOLibStreamOutput::create();
        out->destroy();
        settings = std::make_unique<ProcAmpSettings>(out);
        // The page keeps no expansion state of its own here: it reads and writes the fixture's two
        // flags through these pairs of callbacks.
        page = std::make_unique<PAColorPage>(*settings, PAColorPage::Expansion{[this] { return basic; }, [this](bool v) { basic = v; }},
                                             PAColorPage::Expansion{[this] { return advanced; }, [this](bool v) { advanced = v; }});
        page->show();
    }
    void TearDown() override
    {
        // Taken down in reverse order of building, since the page refers to the settings and the
        // settings were built on the output. Work queued for the main thread is drained before the
        // library is reset.
        page.reset();
        settings.reset();
        out.reset();
        drainMainThread();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    bool basic = true, advanced = true;
    MISOLibStreamOutputPtr out;
    std::unique_ptr<ProcAmpSettings> settings;
    std::unique_ptr<PAColorPage> page;
};

TEST_F(ColorPageTest, SectionMarksComeFromTheModel)
{
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool basicMark, advancedMark;
    };
    // Small differences leave no mark: 0.9 K off 6500 passes and 1.5 K does not, and a tint of 0.4
    // passes while 0.6 does not. A changed tone curve marks neither header.
    const Case cases[] = {
        {"saturation", [&] { settings->saturation = 1.2; }, false, true},
        {"temperature 6500.9", [&] { settings->whiteBalanceK = 6500.9; }, false, false},
        {"temperature 6501.5", [&] { settings->whiteBalanceK = 6501.5; }, true, false},
        {"tint 0.4", [&] { settings->tint = 0.4; }, false, false},
        {"tint 0.6", [&] { settings->tint = 0.6; }, true, false},
        {"tone curve", [&] { settings->toneCurveP2 = QPointF(0.5, 0.7); }, false, false},
        {"vignette", [&] { settings->vignette = 0.5; }, false, true},
    };
    for (const auto& c : cases) {
        // Without this reset, the edit of one case would still mark a header in the next.
        settings->resetAll();
        c.edit();
        page->refresh();
        EXPECT_EQ(page->basicHeader()->hasModifications(), c.basicMark) << c.what;
        EXPECT_EQ(page->advancedHeader()->hasModifications(), c.advancedMark) << c.what;
    }
}

TEST_F(ColorPageTest, SlidersShowTheirTableAndResetToItsDefaults)
{
    struct Row {
        const char* label;
        const char* atDefault;
    };
    // A default in the middle of its range reads 50%; Sharpness and Vignette start at the lower
    // end and read 0%.
    for (auto [label, text] : {Row{"Exposure", "50%"}, Row{"Contrast", "50%"}, Row{"Saturation", "50%"},
                               Row{"Vibrance", "50%"}, Row{"Sharpness", "0%"}, Row{"Temperature", "50%"},
                               Row{"Tint", "50%"}, Row{"Highlights", "50%"}, Row{"Shadows", "50%"}, Row{"Vignette", "0%"}}) {
        auto* s = page->slider(QString::fromLatin1(label));
        ASSERT_TRUE(s) << label;
        EXPECT_EQ(s->valueText(), QString::fromLatin1(text)) << label;
    }
    EXPECT_TRUE(page->slider(QStringLiteral("Temperature"))->gradientSlider());
    EXPECT_TRUE(page->slider(QStringLiteral("Tint"))->gradientSlider());
    EXPECT_TRUE(page->slider(QStringLiteral("Exposure"))->standardSlider());

    settings->whiteBalanceK = 8000;
    page->refresh();
    QTest::mouseClick(page->slider(QStringLiteral("Temperature"))->resetButton(), Qt::LeftButton);
    EXPECT_EQ(settings->whiteBalanceK.get(), 6500.0);

    // Block 1 is the one bound to gamma, whose default is 1.0, so its reset must not write 0 as
    // the lift block in the grading test does.
    settings->gammaG = 1.3;
    page->refresh();
    QTest::mouseClick(page->grading(1)->resetButton(), Qt::LeftButton);
    EXPECT_EQ(settings->gammaG.get(), 1.0);

    // The page's header action flips the flag through the expansion's setter, and the header
    // follows it. The basic section has its own flag and stays open.
    QTest::mouseClick(page->advancedHeader(), Qt::LeftButton);
    EXPECT_FALSE(advanced);
    EXPECT_FALSE(page->advancedHeader()->isExpanded());
    EXPECT_TRUE(page->basicHeader()->isExpanded());
}

} // namespace
