// The audio rows of the General settings page: where they sit, and that each
// control and its settings model follow each other both ways.

#include "ui/audio/AudioDefaultsRows.h"

#include "audio/outputs/AudioDefaults.h"
#include "ui/shell/GeneralSettings.h"

#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Puts five audio rows on a freshly built General settings page and checks them from outside, by
// row name. The fixture registers the rows and then builds the page; the tests find a row's
// control by its widget type and compare it with the shared view models. One test covers place and
// titles, the other drives values from control to model and back. The order of these names is also
// the expected order of the titles, and the same list serves to unregister the rows afterwards.
const char* const kRows[] = {"AdvancedAudio_DefaultChannelMode", "AdvancedAudio_PanPattern",
                             "AdvancedAudio_DefaultGainReduction", "AdvancedAudio_DefaultDelay",
                             "EmbeddedAudio_DefaultMode"};

class AudioDefaultsRows : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        registerAudioDefaultsRows();
        page = std::make_unique<GeneralSettings>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the page goes first, so it is no longer alive when its rows are
        // unregistered, and the base fixture goes last.
        page.reset();
        for (const char* name : kRows)
            GeneralSettingsRows::unregisterRow(QString::fromLatin1(name));
        CoreFixture::TearDown();
    }
    template <class W>
    W* control(const char* row)
    {
        // The search goes by type through the row's whole widget subtree, so the delay row yields
        // its slider or its spin box depending on W. The result is null when the row has no place
        // or holds no W.
        QWidget* place = page->rowPlace(QString::fromLatin1(row));
        return place ? place->findChild<W*>() : nullptr;
    }
    std::unique_ptr<GeneralSettings> page;
};

TEST_F(AudioDefaultsRows, FiveRowsInTheAudioSectionInOrder)
{
    QWidget* section = nullptr;
    QStringList titles;
    for (const char* name : kRows) {
        QWidget* place = page->rowPlace(QString::fromLatin1(name));
        ASSERT_NE(place, nullptr) << name;
        EXPECT_TRUE(place->isVisibleTo(page.get())) << name;
        // The first row's parent stands for the section, and the later rows are compared with it.
        section = section ? section : place->parentWidget();
        EXPECT_EQ(place->parentWidget(), section) << "all in one section";
        titles << place->findChild<QLabel*>(QStringLiteral("rowLabel"))->text();
    }
    EXPECT_EQ(titles, (QStringList{"Default channel mode", "Default pan pattern", "Default gain reduction",
                                   "Default delay", "Default embedded audio mode"}));
    auto* modes = control<QComboBox>("AdvancedAudio_DefaultChannelMode");
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->count(), 9);
    EXPECT_EQ(modes->itemText(8), QStringLiteral("Interpretation"));
    EXPECT_EQ(control<QComboBox>("EmbeddedAudio_DefaultMode")->itemText(1), QStringLiteral("ISO"));
}

TEST_F(AudioDefaultsRows, ControlsAndModelsFollowEachOther)
{
    auto& advanced = AdvancedAudioSettingsViewModel::shared();
    auto& embedded = EmbeddedAudioSettingsViewModel::shared();
    control<QComboBox>("AdvancedAudio_DefaultChannelMode")->setCurrentIndex(7);
    control<QComboBox>("AdvancedAudio_PanPattern")->setCurrentIndex(1);
    control<QComboBox>("AdvancedAudio_DefaultGainReduction")->setCurrentIndex(4);
    control<QComboBox>("EmbeddedAudio_DefaultMode")->setCurrentIndex(2);
    EXPECT_EQ(advanced.defaultChannelMode.get(), MISOAudioChannelMode::uniqueSpeaker);
    EXPECT_EQ(advanced.defaultPanPattern.get(), PanPattern::stereo);
    EXPECT_EQ(advanced.defaultGainIndex.get(), 4u);
    EXPECT_EQ(embedded.defaultMode.get(), MISOAudioMode::Mix);

    // A loaded store shows at once.
    advanced.loadSettings(QJsonObject{{"defaultChannelMode", 1}, {"defaultDelaySeconds", 0.25}});
    // Keys left out of a loaded object fall back to defaults: the pan pattern picked as 1 above
    // must read 0 again, and this empty object takes the embedded mode from 2 to 0.
    embedded.loadSettings(QJsonObject{});
    EXPECT_EQ(control<QComboBox>("AdvancedAudio_DefaultChannelMode")->currentIndex(), 1);
    EXPECT_EQ(control<QComboBox>("AdvancedAudio_PanPattern")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>("EmbeddedAudio_DefaultMode")->currentIndex(), 0);
    auto* slider = control<QSlider>("AdvancedAudio_DefaultDelay");
    auto* field = control<QSpinBox>("AdvancedAudio_DefaultDelay");
    ASSERT_TRUE(slider && field);
    EXPECT_EQ(slider->value(), 250);
    EXPECT_EQ(field->value(), 250);

    // The delay in whole milliseconds from either control; the field takes at most a second.
    slider->setValue(40);
    EXPECT_FLOAT_EQ(advanced.defaultDelaySeconds.get(), 0.04f);
    EXPECT_EQ(field->value(), 40);
    // QSpinBox clamps to its maximum, so 1500 becomes 1000; the model then holds 1.0 s and the
    // slider follows.
    field->setValue(1500);
    EXPECT_EQ(field->value(), 1000);
    EXPECT_FLOAT_EQ(advanced.defaultDelaySeconds.get(), 1.0f);
    EXPECT_EQ(slider->value(), 1000);
}

} // namespace
