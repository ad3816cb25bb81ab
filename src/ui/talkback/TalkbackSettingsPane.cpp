/*
 * Builds the page's two sections once, in the constructor, and from then on only shows, hides,
 * enables and dims their widgets. Switches and pickers are tied to the model's observables as they
 * are built. The observables that decide which rows can be used also call refresh(), which reads
 * the state anew and does not care which of them fired. The two build functions leave their
 * widgets in members that refresh() uses without a check, so both have to run before its first
 * call.
 */
#include "ui/talkback/TalkbackSettingsPane.h"

#include "ui/talkback/LevelSlider.h"
#include "ui/talkback/TalkbackDuckingSliders.h"

#include "ui/controls/InfoPopover.h"
#include "ui/shell/ControlBindings.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "talkback/TalkbackViewModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mivo::ui {

using audioin::AudioManagementMode;

namespace text {
const QString modeInfo = QStringLiteral(
    "Mivo will use a mic device created by MivoISO called \"mivo_virtual_mic\" for meeting audio and may hide other devices.");
const QString suppressInfo = QStringLiteral(
    "Automatically interrupt the meeting mic return feed when audio is present on at least one Talkback channel. "
    "Recommended when Talkback and Meeting audio sources are the same to avoid doubled audio.");
// refresh() shows this beside the suppression switch while the mode is not MivoISO managed, which
// is also when that switch is disabled.
const QString suppressWarning =
    QStringLiteral("Switch to MivoISO Managed Audio in Audio Input Settings to use this feature.");
const QString noiseInfo =
    QStringLiteral("Runs noise removal processing on Talkback audio channels before transmitting to Mivo.");
const QString echoInfo = QStringLiteral(
    "Removes audio coming from computer speakers from Talkback audio channels. Only use if Talkback channels may "
    "contain feedback from open speakers (e.g., producers are not wearing headphones).");
const QString echoWarning = QStringLiteral(
    "Echo cancellation failed to initialize. The system fell back to standard audio capture without echo "
    "cancellation. Try toggling the setting off and on, or check system audio permissions.");
const QString duckingInfo = QStringLiteral(
    "When ducking is applied, participants in Talkback channels will hear other participants in the meeting at a "
    "lower volume. Set to 0% for full interrupt and 100% for no change in volume");
} // namespace text

namespace {

// The icons that go into a switch row are made with a null parent, because the row does not exist
// yet; switchRow() adopts them.
InfoPopoverIcon* info(const QString& text, int width, QWidget* parent)
{
    return new InfoPopoverIcon(text, width, QStringLiteral("info.circle"), Theme::primaryLabel(), parent);
}

// Differs from info() only in symbol and colour. The callers keep the pointer in a member, since
// refresh() shows and hides the icon on its own while the row stays.
InfoPopoverIcon* warning(const QString& text, int width, QWidget* parent)
{
    return new InfoPopoverIcon(text, width, QStringLiteral("exclamationmark.triangle.fill"),
                               Theme::color(QString::fromLatin1(colors::fillGlobalWarning)), parent);
}

// The section header: an icon, then the title over its subtitle.
QWidget* sectionHeader(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* glyph = new QLabel(header);
    glyph->setObjectName(QStringLiteral("sectionSymbol"));
    // A pixmap does not tell which symbol it was drawn from, so the name is kept on the label as a
    // dynamic property.
    glyph->setProperty("symbol", symbol);
    glyph->setPixmap(symbolPixmap(symbol, 18, Theme::primaryLabel()));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new QLabel(title, header);
    settingHeaderStyle(t);
    auto* s = new QLabel(subtitle, header);
    s->setWordWrap(true);
    listSubHeaderStyling(s);
    texts->addWidget(t);
    texts->addWidget(s);
    // The stretch gives the texts all the width the icon leaves, which the word-wrapped subtitle
    // needs to break late.
    row->addLayout(texts, 1);
    return header;
}

// Dims the title by its palette alone. The label and its row stay enabled when the switch is
// disabled, so the info icon in the same row can still be used.
void setUsableLook(QLabel* title, bool usable)
{
    QColor c = Theme::primaryLabel();
    if (!usable)
        c.setAlphaF(0.35); // the tertiary shade
    // Starts from the title's own palette, so only the text colour changes and the other roles are
    // kept.
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, c);
    title->setPalette(p);
}

} // namespace

TalkbackSettings::TalkbackSettings(TalkbackControlsModel& model, StreamManagerModel& streams, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("TalkbackSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* banner = new ExperimentalWarning(
        true, true, defaultBoolProperty(QString::fromLatin1(keys::audioInputsAndTalkbackExperimentalWarning), true), this);
    // The banner goes into the outer layout and not into the scrolled content, so it stays in
    // place while the page scrolls.
    outer->addWidget(banner, 0, Qt::AlignHCenter);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the content follow the width of the view, so the subtitles wrap again when the window
    // is resized.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    // The returned widget holds the section's body; its layout takes the rows that the build
    // function returns.
    addSettingsSection(column,
               sectionHeader(QStringLiteral("microphone.fill"),
                             QStringLiteral("Audio Inputs"),
                             QStringLiteral("Select whether to have your microphone in Mivo managed by Mivo's audio device "
                                            "selectors or instead via MivoISO's audio input routing table."),
                             content),
               content)
        ->layout()
        ->addWidget(buildModeSection(content));
    addSettingsSection(column,
               sectionHeader(QStringLiteral("headset.fill"),
                             QStringLiteral("Talkback"),
                             QStringLiteral("Send unique one-way audio from MivoISO directly to individual participants "
                                            "who are assigned to outputs."),
                             content),
               content)
        ->layout()
        ->addWidget(buildTalkbackSection(content, streams));
    // Takes up the spare height, so the sections stay at the top of a tall window instead of
    // spreading out.
    column->addStretch(1);
    // The scroll area takes ownership of the content, which was made without a parent. Qt wants
    // the content's layout in place before this call.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The lambda takes any arguments and ignores them, so one callback fits the bool observables
    // and the mode alike.
    auto redraw = whileAlive(this, [this](const auto&...) { refresh(); });
    // Only observables that refresh() reads are watched here. The suppression, echo cancellation,
    // trigger and noise level values change no row's look, so their bindings are enough. An
    // observable newly read in refresh() needs a line here too, or the page would show its old
    // state.
    subscriptions_.push_back(TalkbackViewModel::shared().isTalkbackEnabled.observe(redraw));
    subscriptions_.push_back(model_.audioManagementMode().observe(redraw));
    subscriptions_.push_back(model_.isDuckingEnabled().observe(redraw));
    subscriptions_.push_back(model_.noiseSuppressionEnabled().observe(redraw));
    subscriptions_.push_back(model_.echoCancellationFailed().observe(redraw));
    subscriptions_.push_back(model_.isMeetingMicCleaned().observe(redraw));
    // Sets the first state directly, without relying on a callback at subscription.
    refresh();
}

QWidget* TalkbackSettings::buildModeSection(QWidget* parent)
{
    modePicker_ = new QComboBox;
    modePicker_->setObjectName(QStringLiteral("audioManagementMode"));
    modePicker_->addItem(QStringLiteral("Mivo Managed (default)"));
    modePicker_->addItem(QStringLiteral("MivoISO Managed"));
    // The two functions translate between item index and mode, so they must follow the order of
    // the addItem() calls above: index 1 gives mivoIsoManaged, which maps back to 1. Any other
    // index, also the -1 of a picker without a selection, gives mivoManaged.
    bindPicker<AudioManagementMode>(
        modePicker_, model_.audioManagementMode(), QStringLiteral("Audio Management Mode"),
        [](int i) { return i == 1 ? AudioManagementMode::mivoIsoManaged : AudioManagementMode::mivoManaged; },
        [](const AudioManagementMode& m) { return m == AudioManagementMode::mivoIsoManaged ? 1 : 0; });
    // The form row takes a single control, so the picker and its info icon are wrapped in one
    // widget.
    auto* control = new QWidget;
    auto* h = new QHBoxLayout(control);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(modePicker_);
    modeInfo_ = info(text::modeInfo, 360, control);
    h->addWidget(modeInfo_);
    return makeFormRow(QStringLiteral("Audio Management Mode"), control, parent);
}

// Lays out a row from left to right: title, icons, a gap, the optional widget "before", and the
// switch at the right edge. The row gets the object name "name" and its title "name" plus "Title",
// which is how rowTitle() finds it: "enableDucking" gives "enableDuckingTitle".
QWidget* TalkbackSettings::switchRow(const QString& name, const QString& title, std::vector<InfoPopoverIcon*> icons,
                                     ToggleSwitch* toggle, QWidget* parent, QWidget* before)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(kFormRowMargins);
    h->setSpacing(6);
    auto* label = new QLabel(title, row);
    label->setObjectName(name + QStringLiteral("Title"));
    h->addWidget(label);
    for (auto* icon : icons) {
        icon->setParent(row);
        h->addWidget(icon);
    }
    // The gap has stretch 1 and "before" has stretch 3, so of 400 pixels to share the gap gets
    // about 100 and the slider 300. Without "before" the gap takes it all and pushes the switch to
    // the right.
    h->addStretch(1);
    if (before)
        h->addWidget(before, 3);
    toggle->setParent(row);
    h->addWidget(toggle);
    return row;
}

// Stacks three parts: the talkback switch, which is always shown, the container of the four switch
// rows, and the ducking group. The group is a sibling of the container, not a child, so refresh()
// has to hide each of them.
QWidget* TalkbackSettings::buildTalkbackSection(QWidget* parent, StreamManagerModel& streams)
{
    auto* section = new QWidget(parent);
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    talkbackSwitch_ = new ToggleSwitch;
    talkbackSwitch_->setObjectName(QStringLiteral("enableTalkback"));
    bindToggle(talkbackSwitch_, TalkbackViewModel::shared().isTalkbackEnabled, QStringLiteral("Enable Talkback"));
    v->addWidget(makeFormRow(QStringLiteral("Enable Talkback"), talkbackSwitch_, section));

    // Hiding this container hides all four rows at once. The noise and echo rows have no
    // visibility of their own in refresh() and simply follow it.
    talkbackRows_ = new QWidget(section);
    auto* rows = new QVBoxLayout(talkbackRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    suppressSwitch_ = new ToggleSwitch;
    bindToggle(suppressSwitch_, model_.suppressMeetingMic(), QStringLiteral("Suppress meeting mic"));
    suppressWarning_ = warning(text::suppressWarning, 430, nullptr);
    suppressRow_ = switchRow(QStringLiteral("suppressMeetingMic"), QStringLiteral("Suppress meeting mic while Talkback is active"),
                             {info(text::suppressInfo, 430, nullptr), suppressWarning_}, suppressSwitch_, talkbackRows_);
    rows->addWidget(suppressRow_);

    noiseSwitch_ = new ToggleSwitch;
    bindToggle(noiseSwitch_, model_.noiseSuppressionEnabled(), QStringLiteral("Noise Suppression"));
    noiseLevel_ = new LevelSlider(kNoiseSuppressionScale, observableLevel(model_.noiseSuppressionLevel()),
                                  QStringLiteral("Reset noise suppression to default value."), 32);
    // Keeps at least 220 for the level, however much width the title and the icon ask for.
    noiseLevel_->setMinimumWidth(100 + 120);
    noiseRow_ = switchRow(QStringLiteral("noiseSuppression"), QStringLiteral("Noise Suppression"),
                          {info(text::noiseInfo, 290, nullptr)}, noiseSwitch_, talkbackRows_, noiseLevel_);
    rows->addWidget(noiseRow_);

    echoSwitch_ = new ToggleSwitch;
    bindToggle(echoSwitch_, model_.echoCancellationEnabled(), QStringLiteral("Echo Cancellation"));
    // Kept in a member because refresh() shows it only while the model reports a failed start of
    // echo cancellation.
    echoWarning_ = warning(text::echoWarning, 400, nullptr);
    echoRow_ = switchRow(QStringLiteral("echoCancellation"), QStringLiteral("Echo Cancellation"),
                         {info(text::echoInfo, 410, nullptr), echoWarning_}, echoSwitch_, talkbackRows_);
    rows->addWidget(echoRow_);

    duckingSwitch_ = new ToggleSwitch;
    bindToggle(duckingSwitch_, model_.isDuckingEnabled(), QStringLiteral("Enable Ducking"));
    duckingRow_ = switchRow(QStringLiteral("enableDucking"), QStringLiteral("Enable Ducking"),
                            {info(text::duckingInfo, 410, nullptr)}, duckingSwitch_, talkbackRows_);
    rows->addWidget(duckingRow_);
    v->addWidget(talkbackRows_);

    duckingGroup_ = new QWidget(section);
    auto* group = new QVBoxLayout(duckingGroup_);
    // Indented on the left to read as part of "Enable Ducking" above; the right margin is that of
    // the form rows, so the right edges line up.
    group->setContentsMargins(kDuckingIndent, 0, kFormRowMargins.right(), 8);
    triggerPicker_ = new QComboBox;
    triggerPicker_->setObjectName(QStringLiteral("duckingTrigger"));
    triggerPicker_->addItem(QStringLiteral("the channel is open"));
    triggerPicker_->addItem(QStringLiteral("there is audio on an open channel"));
    // As with the mode picker, the index follows the order of the items: 0 is channelOpen,
    // anything else audioDetected.
    bindPicker<DuckingTrigger>(
        triggerPicker_, model_.duckingTrigger(), QStringLiteral("Apply ducking when"),
        [](int i) { return i == 0 ? DuckingTrigger::channelOpen : DuckingTrigger::audioDetected; },
        [](const DuckingTrigger& t) { return t == DuckingTrigger::channelOpen ? 0 : 1; });
    auto* triggerRow = makeFormRow(QStringLiteral("Apply ducking when"), triggerPicker_, duckingGroup_);
    // The group's margins already indent the row, so its own side margins are dropped; otherwise
    // it would stand further in than the sliders below.
    triggerRow->layout()->setContentsMargins(0, 7, 0, 7);
    group->addWidget(triggerRow);
    duckingSliders_ = new TalkbackDuckingVolumeSliders(model_, streams, duckingGroup_);
    group->addWidget(duckingSliders_);
    v->addWidget(duckingGroup_);
    return section;
}

// Searches the whole page by object name and returns null if no row has that name. setUsableLook()
// uses the result unchecked, so the names in refresh() must match those passed to switchRow().
QLabel* TalkbackSettings::rowTitle(const QString& objectName) const
{
    return findChild<QLabel*>(objectName + QStringLiteral("Title"));
}

// Derives the look of all rows from the current state and keeps nothing between calls, so it may
// run at any time and any number of times once the page is built.
void TalkbackSettings::refresh()
{
    const bool talkback = TalkbackViewModel::shared().isTalkbackEnabled.get();
    const bool isoManaged = model_.audioManagementMode().get() == AudioManagementMode::mivoIsoManaged;
    modeInfo_->setVisible(isoManaged);
    // The cleaning also works on the meeting microphone's channels: while it
    // does, its two rows stay, so the operator sees it and can end it.
    const bool cleaning = talkback || (isoManaged && model_.isMeetingMicCleaned().get());
    // With talkback off, MivoISO managed audio and a cleaned meeting microphone, the container
    // shows while the two lines below hide suppression and ducking, which leaves just noise
    // suppression and echo cancellation.
    talkbackRows_->setVisible(cleaning);
    suppressRow_->setVisible(talkback);
    duckingRow_->setVisible(talkback);
    duckingGroup_->setVisible(talkback && model_.isDuckingEnabled().get());
    duckingGroup_->setEnabled(talkback);

    // Suppression needs both talkback and MivoISO managed audio. With talkback on but Mivo managed
    // audio the row stays visible, dimmed, with the warning that names the setting to change.
    const bool suppressUsable = talkback && isoManaged;
    setUsableLook(rowTitle(QStringLiteral("suppressMeetingMic")), suppressUsable);
    suppressSwitch_->setEnabled(suppressUsable);
    suppressWarning_->setVisible(!isoManaged);

    // The library is asked afresh at each redraw: the processing may come or go.
    const bool noiseUsable = cleaning && model_.isSoundIsolationAvailable();
    setUsableLook(rowTitle(QStringLiteral("noiseSuppression")), noiseUsable);
    noiseSwitch_->setEnabled(noiseUsable);
    // The slider moves only while noise suppression is switched on, but the reset next to it stays
    // usable when it is off, as long as the processing is available.
    noiseLevel_->setSliderUsable(noiseUsable && model_.noiseSuppressionEnabled().get());
    noiseLevel_->setResetUsable(noiseUsable);

    const bool echoUsable = cleaning && model_.isEchoCancellationAvailable();
    setUsableLook(rowTitle(QStringLiteral("echoCancellation")), echoUsable);
    echoSwitch_->setEnabled(echoUsable);
    // Depends on the failure alone, not on echoUsable, so the warning still explains itself beside
    // a disabled switch.
    echoWarning_->setVisible(model_.echoCancellationFailed().get());

    setUsableLook(rowTitle(QStringLiteral("enableDucking")), talkback);
    duckingSwitch_->setEnabled(talkback);
}

} // namespace mivo::ui
