/*
 * Supplies the builders of five rows for the settings page and passes them to its registry as
 * functions, each under a fixed name. Four rows are combo boxes from one template, which ties
 * entry positions to a setting through a pair of conversion functions. The delay row puts a slider
 * and a number field on one value kept in seconds. The builders take their settings from shared
 * models when they run, so a row holds no setting of its own.
 */
#include "ui/audio/AudioDefaultsRows.h"

#include "audio/outputs/AudioDefaults.h"
#include "ui/shell/ControlBindings.h"
#include "ui/shell/GeneralSettings.h"

#include "audio/outputs/AudioOutputNode.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace mivo::ui {

namespace {

// A menu picker bound to `property`: entry i shows labels[i] and stands for `fromIndex(i)`.
template <class T>
QWidget* pickerRow(const QString& rowName, const QString& title, const QStringList& labels, Observable<T>& property,
                   std::function<T(int)> fromIndex, std::function<int(const T&)> toIndex, QWidget* parent)
{
    auto* combo = new QComboBox;
    combo->setObjectName(rowName + QStringLiteral("Picker"));
    combo->addItems(labels);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The two conversions must undo each other: `toIndex` picks the entry shown for a stored value
    // and `fromIndex` gives the value stored for a chosen entry. If they disagreed, a choice would
    // come back as another entry.
    bindPicker<T>(combo, property, title, std::move(fromIndex), std::move(toIndex));
    QWidget* row = makeFormRow(title, combo, parent);
    row->setObjectName(rowName);
    return row;
}

QWidget* channelModeRow(QWidget* parent)
{
    // The casts make entry i the enum's value i, so the labels must follow the enum's numbering
    // from 0 without gaps. The pan pattern row depends on the same rule.
    return pickerRow<MISOAudioChannelMode>(
        QStringLiteral("AdvancedAudio_DefaultChannelMode"), QStringLiteral("Default channel mode"), audioChannelModeLabels(),
        AdvancedAudioSettingsViewModel::shared().defaultChannelMode,
        [](int i) { return static_cast<MISOAudioChannelMode>(i); }, [](const MISOAudioChannelMode& m) { return int(m); },
        parent);
}

QWidget* panPatternRow(QWidget* parent)
{
    return pickerRow<PanPattern>(
        QStringLiteral("AdvancedAudio_PanPattern"), QStringLiteral("Default pan pattern"), panPatternLabels(),
        AdvancedAudioSettingsViewModel::shared().defaultPanPattern, [](int i) { return static_cast<PanPattern>(i); },
        [](const PanPattern& p) { return int(p); }, parent);
}

// Unlike the enum rows, this one does not take the stored 64-bit value for the entry's position.
// The model's `gainAt` and `positionOfGain` translate, and both must agree with the order of
// `gainLabels`.
QWidget* gainRow(QWidget* parent)
{
    // The library's gains in its order; a stored value it does not know shows no entry.
    return pickerRow<std::uint64_t>(
        QStringLiteral("AdvancedAudio_DefaultGainReduction"), QStringLiteral("Default gain reduction"),
        AdvancedAudioSettingsViewModel::gainLabels(), AdvancedAudioSettingsViewModel::shared().defaultGainIndex,
        &AdvancedAudioSettingsViewModel::gainAt, &AdvancedAudioSettingsViewModel::positionOfGain,
        parent);
}

QWidget* delayRow(QWidget* parent)
{
    auto& model = AdvancedAudioSettingsViewModel::shared();
    auto* controls = new QWidget;
    auto* h = new QHBoxLayout(controls);
    h->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal, controls);
    slider->setObjectName(QStringLiteral("defaultDelaySlider"));
    // In whole milliseconds, the same range as the field's: with different limits, one control
    // could not show what the other had set.
    slider->setRange(0, 1000);
    slider->setFixedWidth(165);
    auto* field = new QSpinBox(controls);
    field->setObjectName(QStringLiteral("defaultDelayField"));
    field->setRange(0, 1000); // the field takes nothing beyond a second
    field->setSuffix(QStringLiteral(" ms"));
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(80);
    field->setAccessibleName(QStringLiteral("Default delay"));
    h->addWidget(slider, 0, Qt::AlignVCenter);
    h->addWidget(field, 0, Qt::AlignVCenter);

    // Both show the default in whole milliseconds; the model rounds what is set.
    const auto toMs = [](const float& seconds) { return static_cast<int>(std::lround(seconds * 1000.0f)); };
    // Dividing as a double and rounding in `toMs` keeps the trip stable: 250 ms is stored as 0.25
    // s and shown as 250 again. A plain cast in `toMs` could show one millisecond less whenever
    // the float product fell just short.
    const auto fromMs = [](int ms) { return static_cast<float>(ms / 1000.0); };
    // Changes go through the model's setter, not straight into the property, and the setter takes
    // milliseconds: 0.25 s arrives there as 250.
    const auto store = writeThrough<float>([&model](const float& seconds) { model.setDelayMs(seconds * 1000.0); });
    // Slider and field are not connected to each other. Both are bound to the same setting, and it
    // is through this setting that moving one updates the other.
    bindConverted<float>(slider, model.defaultDelaySeconds, QStringLiteral("Default delay"), toMs, fromMs, store);
    bindConverted<float>(field, model.defaultDelaySeconds, QStringLiteral("Default delay"), toMs, fromMs, store);
    QWidget* row = makeFormRow(QStringLiteral("Default delay"), controls, parent);
    row->setObjectName(QStringLiteral("AdvancedAudio_DefaultDelay"));
    return row;
}

// The labels are written out here, so their order is the mapping: Off is 0, ISO is 1 and Mix is 2
// in the enum.
QWidget* embeddedModeRow(QWidget* parent)
{
    return pickerRow<MISOAudioMode>(
        QStringLiteral("EmbeddedAudio_DefaultMode"), QStringLiteral("Default embedded audio mode"),
        {QStringLiteral("Off"), QStringLiteral("ISO"), QStringLiteral("Mix")},
        EmbeddedAudioSettingsViewModel::shared().defaultMode, [](int i) { return static_cast<MISOAudioMode>(i); },
        [](const MISOAudioMode& m) { return int(m); }, parent);
}

} // namespace

// Each name given here is also the object name its builder sets on the row, so the two must be
// changed together.
void registerAudioDefaultsRows()
{
    GeneralSettingsRows::registerRow(QStringLiteral("AdvancedAudio_DefaultChannelMode"), channelModeRow);
    GeneralSettingsRows::registerRow(QStringLiteral("AdvancedAudio_PanPattern"), panPatternRow);
    GeneralSettingsRows::registerRow(QStringLiteral("AdvancedAudio_DefaultGainReduction"), gainRow);
    GeneralSettingsRows::registerRow(QStringLiteral("AdvancedAudio_DefaultDelay"), delayRow);
    GeneralSettingsRows::registerRow(QStringLiteral("EmbeddedAudio_DefaultMode"), embeddedModeRow);
}

} // namespace mivo::ui
