// The Cropping and Overlays pages of the effects panel, offscreen, on a
// real stream and picture model: what shows, what is enabled and dimmed,
// and what each control writes.

#include "ui/effects/PACroppingPage.h"

#include "video/procamp/ProcAmpSettings.h"

#include "streams/MISOStream.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QSlider>
#include <QTest>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

class EffectsPagesTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        stream = MISOStream::create(QStringLiteral("MivoISO 1"), MISOLibStreamOutput::create());
        settings = std::make_unique<ProcAmpSettings>(stream->outputStream());
    }
    void TearDown() override
    {
        settings.reset();
        stream.reset();
        drainMainThread();
        CoreFixture::TearDown();
    }
    MISOStreamPtr stream;
    std::unique_ptr<ProcAmpSettings> settings;
};

TEST_F(EffectsPagesTest, CroppingShowsEnablesAndDimsByAutoCrop)
{
    PACroppingPage page(stream, *settings);
    page.resize(300, 1200);
    page.show();
    const QStringList autoCropSliders = {"Horizontal amount", "Vertical amount", "Target size", "Target vertical"};

    // Auto-crop off.
    EXPECT_TRUE(page.previewModeSegment(PACropPreviewMode::croppedOutput)->isChecked());
    EXPECT_TRUE(page.toggle("Auto-cropping")->isVisible());
    EXPECT_TRUE(page.guidesRow()->isVisible());
    EXPECT_FALSE(page.guidesRow()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.guidesRow()), 0.4);
    EXPECT_FALSE(page.autoCropControls()->isVisible());
    for (const QString& label : autoCropSliders)
        EXPECT_FALSE(page.slider(label)->isVisible()) << label.toStdString();
    EXPECT_TRUE(page.manualBlock()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.manualBlock()), 1.0);
    EXPECT_FALSE(page.resetCropButton()->isVisible()) << "nothing to reset";
    EXPECT_EQ(page.slider("Rotation")->valueText(), QStringLiteral("50%"));
    EXPECT_EQ(page.slider("Scale")->valueText(), QStringLiteral("0%"));
    EXPECT_FALSE(settings->skipCropApply);

    // A manual crop offers "Reset crop", which leaves the preview mode alone.
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropRotation = -180;
    page.refresh();
    EXPECT_EQ(page.slider("Rotation")->valueText(), QStringLiteral("0%"));
    ASSERT_TRUE(page.resetCropButton()->isVisible());
    EXPECT_EQ(page.resetCropButton()->toolTip(), QStringLiteral("Reset crop"));
    page.resetCropButton()->click();
    page.refresh();
    EXPECT_DOUBLE_EQ(settings->cropRotation.get(), 0);
    EXPECT_EQ(settings->cropPreviewMode.get(), PACropPreviewMode::fullView);
    EXPECT_FALSE(page.resetCropButton()->isVisible());

    // Auto-crop on, guides off.
    settings->cropScale = 2;
    page.toggle("Auto-cropping")->toggle()->click();
    EXPECT_TRUE(stream->autoCropEnabled.get()) << "the switch writes the stream at once";
    EXPECT_TRUE(settings->skipCropApply) << "follows the stream while shown";
    page.refresh();
    EXPECT_TRUE(page.guidesRow()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.guidesRow()), 1.0);
    EXPECT_FALSE(page.faceGuidesButton()->isEnabled()) << "needs Show guides";
    EXPECT_EQ(page.faceGuidesButton()->toolTip(), QStringLiteral("Hide face guides"));
    EXPECT_TRUE(page.autoCropControls()->isVisible());
    EXPECT_FALSE(page.manualBlock()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.manualBlock()), 0.4);
    EXPECT_FALSE(page.resetCropButton()->isVisible()) << "no reset while auto-crop drives the crop";
    PAControlSlider* h = page.slider("Horizontal amount");
    EXPECT_DOUBLE_EQ(paOpacity(h), 0.4);
    EXPECT_FALSE(h->standardSlider()->isEnabled());
    EXPECT_FALSE(h->guideButton()->isEnabled());
    EXPECT_EQ(page.slider("Target size")->valueText(), QStringLiteral("55%"));
    EXPECT_TRUE(page.slider("Target size")->infoIcon());

    // Guides and horizontal extension on.
    stream->autoCropShowGuides = true;
    stream->autoCropExtendHorizontal = true;
    stream->autoCropShowFaceGuides = false;
    page.refresh();
    EXPECT_TRUE(page.faceGuidesButton()->isEnabled());
    EXPECT_EQ(page.faceGuidesButton()->toolTip(), QStringLiteral("Show face guides"));
    EXPECT_DOUBLE_EQ(paOpacity(h), 1.0);
    EXPECT_TRUE(h->standardSlider()->isEnabled());
    EXPECT_TRUE(h->guideButton()->isEnabled());
    EXPECT_FALSE(page.slider("Vertical amount")->guideButton()->isEnabled()) << "vertical still not extended";
    EXPECT_TRUE(page.slider("Target size")->guideButton()->isEnabled());

    // Off again: the skip follows, the kept values stay.
    page.toggle("Auto-cropping")->toggle()->click();
    EXPECT_FALSE(settings->skipCropApply);
    page.previewModeSegment(PACropPreviewMode::croppedOutput)->click();
    EXPECT_EQ(settings->cropPreviewMode.get(), PACropPreviewMode::croppedOutput);
}

} // namespace
