/*
 * Puts recording control in the toolbar: a capsule that opens a popover for choosing outputs and
 * starting, asks before stopping, and carries warnings for strain, failures and low disk space.
 * The state lives in the manager and the settings: clicks write there, the observables report
 * back, and a refresh in each widget derives its look from the current values. The popovers and
 * the stop dialog are made on demand, and the button deletes them itself. A small layout of its
 * own keeps the capsule and the strain sign side by side.
 */
#include "ui/recording/RecordingButton.h"

#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"
#include "ui/shell/FocusRing.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

// The text is escaped because the label reads it as HTML, so one such as A<b> shows as written.
// The plainText property keeps the words without the markup and the warning sign.
QLabel* warningLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setProperty("plainText", text);
    label->setText(QStringLiteral("<span style='color:%1'>\u26A0 %2</span>").arg(color.name(), text.toHtmlEscaped()));
    return label;
}

// The capsule's background: the error colour while recording, clear otherwise.
class Capsule : public QWidget {
public:
    using QWidget::QWidget;
    // Setting this does not repaint: RecordingButton::refresh calls update() after it.
    bool filled = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!filled)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, Theme::color(QLatin1String(colors::fillGlobalError)));
    }
};

} // namespace

// ---- layout ----

RecordingToolbarLayout::~RecordingToolbarLayout()
{
    // A layout owns its items but not their widgets, which belong to the parent widget: only the
    // items are deleted.
    for (QLayoutItem* item : items_)
        delete item;
}

QLayoutItem* RecordingToolbarLayout::itemAt(int index) const
{
    // Null past the end is how Qt code that walks a layout knows to stop.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

// Ownership passes to the caller, who must delete the item; later items move down by one.
QLayoutItem* RecordingToolbarLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// A hidden widget makes its item empty, so the strain sign takes no room until it shows. The
// layout works with the first two items returned here; further ones add nothing to the size and
// get no geometry.
std::vector<QLayoutItem*> RecordingToolbarLayout::visibleItems() const
{
    std::vector<QLayoutItem*> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            out.push_back(item);
    return out;
}

// A square as high as the first item is reserved for the second, whatever that one asks for: a
// first item of 150 by 26 gives 176 by 26.
QSize RecordingToolbarLayout::sizeHint() const
{
    const auto items = visibleItems();
    if (items.empty())
        return {0, 0};
    const QSize first = items[0]->sizeHint();
    return items.size() >= 2 ? QSize(first.width() + first.height(), first.height()) : first;
}

void RecordingToolbarLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const auto items = visibleItems();
    if (items.empty())
        return;
    const QSize first = items[0]->sizeHint();
    // QRect::center rounds down for even heights, which the + 1 makes up for: in a rect from 0
    // with height 40 the centre is 19, so an item 26 high starts at 19 + 1 - 13 = 7 and leaves 7
    // above and 7 below.
    const int top = rect.center().y() + 1 - first.height() / 2;
    items[0]->setGeometry(QRect(QPoint(rect.left(), top), first));
    if (items.size() >= 2)
        items[1]->setGeometry(QRect(QPoint(rect.left() + first.width(), top), QSize(first.height(), first.height())));
}

// ---- strain explanation ----

StrainPopoverContent::StrainPopoverContent(const QStringList& names, QWidget* parent) : QWidget(parent)
{
    // The names are copied into labels once and not followed afterwards, so the button builds new
    // content each time it opens this.
    auto* v = new QVBoxLayout(this);
    v->setSpacing(8);
    auto* title = warningLabel(QStringLiteral("Encoding Strain"), kOrange, this);
    QFont f = title->font();
    f.setWeight(QFont::Medium);
    title->setFont(f);
    title->setObjectName(QStringLiteral("strainTitle"));
    v->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Your processor reports it is struggling to keep up with the target frame rate "
                                           "across your outputs. Consider lowering resolution or reducing active "
                                           "recordings."),
                            this);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::secondaryLabel().name()));
    v->addWidget(text);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    v->addWidget(line);
    for (const QString& name : names) {
        auto* row = new QLabel(QStringLiteral("<span style='color:%1'>\u25CF</span> %2").arg(kOrange.name(), name.toHtmlEscaped()), this);
        row->setObjectName(QStringLiteral("strainedOutput"));
        // The label's text is markup with an escaped name; the property holds the name itself.
        row->setProperty("outputName", name);
        v->addWidget(row);
    }
    setMinimumWidth(240);
    setMaximumWidth(320);
}

// ---- output toggle ----

RecordingOutputToggle::RecordingOutputToggle(std::shared_ptr<MISOStream> stream, RecordingSettings& settings,
                                             QWidget* parent)
    : QCheckBox(parent), stream_(stream), settings_(settings)
{
    // One generic callback serves observables of different types, as it ignores their values and
    // reads the current ones in refresh.
    auto again = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(stream->name.observe(again));
    subscriptions_.push_back(settings.selectedStreamIDs.observe(again));
    connect(this, &QCheckBox::clicked, this, [this](bool on) { setSelected(on); });
    refresh();
}

// The settings decide, not the check mark, and a stream that is gone counts as not selected.
bool RecordingOutputToggle::isSelected() const
{
    const auto s = stream_.lock();
    return s && settings_.selectedStreamIDs.get().contains(s->id);
}

// The set is copied, changed and set as a whole, so the change goes through the observable and
// reaches those who watch it: this toggle, the popover and the toolbar button. With the stream
// gone nothing changes.
void RecordingOutputToggle::setSelected(bool selected)
{
    const auto s = stream_.lock();
    if (!s)
        return;
    auto ids = settings_.selectedStreamIDs.get();
    if (selected)
        ids.insert(s->id);
    else
        ids.remove(s->id);
    settings_.selectedStreamIDs.set(std::move(ids));
}

void RecordingOutputToggle::refresh()
{
    if (const auto s = stream_.lock())
        setText(s->name.get());
    setChecked(isSelected()); // the toggle takes clicks only: no echo
}

// ---- popover ----

RecordingPopoverContent::RecordingPopoverContent(RecordingSettings& settings, RecordingManager& manager,
                                                 std::shared_ptr<StreamManagerModel> streamLister,
                                                 std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), settings_(settings), manager_(manager), streamLister_(std::move(streamLister)),
      dismiss_(std::move(dismiss))
{
    setMinimumWidth(250);
    auto* v = new QVBoxLayout(this);
    v->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Select outputs for recording"), this);
    QFont tf = title->font();
    tf.setWeight(QFont::Medium);
    title->setFont(tf);
    v->addWidget(title);

    auto* selection = new QHBoxLayout;
    selectAll_ = new QPushButton(QStringLiteral("Select All"), this);
    deselectAll_ = new QPushButton(QStringLiteral("Deselect All"), this);
    for (QPushButton* b : {selectAll_, deselectAll_}) {
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        b->setFont(f);
        selection->addWidget(b);
    }
    selection->addStretch();
    v->addLayout(selection);
    // Neither button touches the toggles: each toggle watches the selection and corrects its own
    // check mark.
    connect(selectAll_, &QPushButton::clicked, this, [this] { manager_.selectAllStreams(); });
    connect(deselectAll_, &QPushButton::clicked, this, [this] { settings_.selectedStreamIDs.set({}); });

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(15);
    // Beyond this height the list scrolls, so many outputs do not push the Start button far down.
    scroll->setMaximumHeight(180);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    toggleList_ = new QVBoxLayout(list);
    toggleList_->setSpacing(4);
    toggleList_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(list);
    v->addWidget(scroll);

    silent_ = new QLabel(this);
    silent_->setObjectName(QStringLiteral("silentOutputs"));
    silent_->setWordWrap(true);
    silent_->setStyleSheet(QStringLiteral("color: orange; font-size: 11px;"));
    v->addWidget(silent_);

    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(kRed.name()));
    v->addWidget(error_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    v->addWidget(line);
    // Where the files go, before the first recording: the operator should
    // not need the settings page to find them.
    folder_ = new QLabel(this);
    folder_->setObjectName(QStringLiteral("recordingFolder"));
    QFont small = folder_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    folder_->setFont(small);
    v->addWidget(folder_);
    auto* places = new QHBoxLayout;
    openFolder_ = new QPushButton(QStringLiteral("Open Folder"), this);
    settingsPage_ = new QPushButton(QStringLiteral("Recording Settings"), this);
    places->addWidget(openFolder_);
    places->addWidget(settingsPage_);
    v->addLayout(places);
    connect(openFolder_, &QPushButton::clicked, this,
            [this] { settings_.revealOutputDirectory(); });
    connect(settingsPage_, &QPushButton::clicked, this,
            [] { SettingsViewController::showSharedWindow(ApplicationSettingsTab::recording); });

    auto* bannerRow = new QHBoxLayout;
    bannerRow->addStretch();
    bannerRow->addWidget(new ExperimentalWarning(false, false, alwaysPresented(), this));
    bannerRow->addStretch();
    v->addLayout(bannerRow);

    start_ = new QPushButton(QStringLiteral("Start Recording"), this);
    start_->setDefault(true);
    start_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px; }"
                                         "QPushButton:disabled { background: #5a2a2a; color: #aaaaaa; }")
                              .arg(kRed.name()));
    v->addWidget(start_);
    // startRecording runs first and the popover closes whatever came of it; an error left in
    // lastError then shows as the capsule's tooltip. dismiss_ may be empty, for content used
    // without a popover around it.
    connect(start_, &QPushButton::clicked, this, [this] {
        manager_.startRecording();
        if (dismiss_)
            dismiss_();
    });

    auto again = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(manager.state.observe(again));
    subscriptions_.push_back(manager.lastError.observe(again));
    subscriptions_.push_back(settings.selectedStreamIDs.observe(again));
    subscriptions_.push_back(settings.outputDirectory.observe(again));
    // A change in the list of streams needs new toggles, a change of the values above only new
    // states, hence two callbacks.
    if (streamLister_)
        subscriptions_.push_back(streamLister_->streams.observe(whileAlive(this, [this](const auto&...) { rebuildToggles(); })));
    // This also does the first refresh, at its end.
    rebuildToggles();
}

// True while stopping as well: the selection stays locked until the manager is idle again.
bool RecordingPopoverContent::isRecording() const { return manager_.state.get() != RecordingManagerState::idle; }

// Read back from the layout, so there is no second list that could hold deleted toggles.
std::vector<RecordingOutputToggle*> RecordingPopoverContent::toggles() const
{
    std::vector<RecordingOutputToggle*> out;
    for (int i = 0; i < toggleList_->count(); ++i)
        if (auto* t = qobject_cast<RecordingOutputToggle*>(toggleList_->itemAt(i)->widget()))
            out.push_back(t);
    return out;
}

// Starts from nothing instead of comparing lists: the selection lives in the settings, so nothing
// is lost with the old toggles. The closing refresh is needed because new check boxes start
// enabled, even during a recording.
void RecordingPopoverContent::rebuildToggles()
{
    while (QLayoutItem* item = toggleList_->takeAt(0)) {
        // Deleting a layout item leaves its widget alive, so both go, the widget first as it is
        // reached through the item.
        delete item->widget();
        delete item;
    }
    // Without this each rebuild would add its callbacks to those of the last one, and streams no
    // longer listed could go on calling refresh.
    streamSubscriptions_.clear();
    if (streamLister_) {
        auto again = whileAlive(this, [this](const auto&...) { refresh(); });
        for (const auto& stream : streamLister_->streams.get()) {
            auto* toggle = new RecordingOutputToggle(stream, settings_, toggleList_->parentWidget());
            toggleList_->addWidget(toggle);
            toggle->show();
            // Audio mode and name feed the silent-track line in refresh; the toggle follows the
            // name separately for its own text.
            streamSubscriptions_.push_back(stream->audioMode.observe(again));
            streamSubscriptions_.push_back(stream->name.observe(again));
        }
    }
    refresh();
}

// Derives the controls from the current values, so callers need not say what changed and a
// repeated call gives the same result.
void RecordingPopoverContent::refresh()
{
    const bool recording = isRecording();
    selectAll_->setEnabled(!recording);
    deselectAll_->setEnabled(!recording);
    for (auto* t : toggles())
        t->setEnabled(!recording);
    // An output without embedded audio records a silent track: say so before it starts.
    QStringList silent;
    // Walking the lister gives the names in its order and skips selected ids whose stream is no
    // longer listed.
    if (streamLister_)
        for (const auto& stream : streamLister_->streams.get())
            if (stream->audioMode.get() == MISOAudioMode::Off && settings_.selectedStreamIDs.get().contains(stream->id))
                silent << stream->name.get();
    silent_->setVisible(!silent.isEmpty());
    silent_->setText(silent.isEmpty() ? QString()
                                      : QStringLiteral("No audio (embedded audio Off): %1").arg(silent.join(QStringLiteral(", "))));
    const auto& error = manager_.lastError.get();
    error_->setVisible(error.has_value());
    error_->setText(error ? QStringLiteral("\u26A0 ") + *error : QString());
    // Start disappears outside idle, so a second recording cannot be started from here; with an
    // empty selection it shows but is disabled.
    start_->setVisible(manager_.state.get() == RecordingManagerState::idle);
    start_->setEnabled(!settings_.selectedStreamIDs.get().isEmpty());
    // The label asks for the width of its lines, so the popover grows to
    // show them; a very long path is shortened in its middle.
    const QString dir = QDir::toNativeSeparators(settings_.outputDirectory.get());
    folder_->setText(QStringLiteral("Recordings go to:\n%1").arg(folder_->fontMetrics().elidedText(dir, Qt::ElideMiddle, 320)));
    folder_->setToolTip(dir);
}

// ---- the toolbar control ----

RecordingButton::RecordingButton(std::shared_ptr<StreamManagerModel> streamLister, RecordingManager& manager,
                                 RecordingSettings& settings, bool useExpandedButtonStyle, QWidget* parent)
    : QWidget(parent), streamLister_(std::move(streamLister)), manager_(manager), settings_(settings),
      expanded_(useExpandedButtonStyle)
{
    auto* layout = new RecordingToolbarLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    capsule_ = new Capsule(this);
    capsule_->setObjectName(QStringLiteral("recordingCapsule"));
    auto* row = new QHBoxLayout(capsule_);
    // The main button's own padding (its focus ring's room) makes up the rest
    // of the capsule's 10 × 3 points around its content.
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(6);
    main_ = new QToolButton(capsule_);
    main_->setAutoRaise(true);
    main_->setToolButtonStyle(expanded_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // Flat on the capsule, with room inside its edge for the focus ring.
    main_->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; padding: 2px 4px; }"));
    showFocusRingOver(main_, 6);
    row->addWidget(main_);
    duration_ = new QLabel(capsule_);
    duration_->setObjectName(QStringLiteral("recordingDuration"));
    QFont df = duration_->font();
    df.setWeight(QFont::Light);
    df.setStyleHint(QFont::Monospace);
    df.setFamily(QStringLiteral("monospace"));
    duration_->setFont(df);
    duration_->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(duration_);
    ellipsis_ = new QToolButton(capsule_);
    ellipsis_->setAutoRaise(true);
    ellipsis_->setIcon(symbolIcon(QStringLiteral("ellipsis"), Qt::white, 18));
    // Icon 18 plus the style sheet's padding of 2 above and below: 22.
    ellipsis_->setFixedHeight(18 + 2 * 2);
    ellipsis_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    showFocusRingOver(ellipsis_, 4);
    row->addWidget(ellipsis_);
    layout->addWidget(capsule_);
    errorMark_ = new QLabel(QStringLiteral("\u26A0"), capsule_);
    errorMark_->setObjectName(QStringLiteral("recordingErrorMark"));
    errorMark_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    row->addWidget(errorMark_);
    strain_ = new QToolButton(this);
    strain_->setIconSize(QSize(12, 12));
    strain_->setAutoRaise(true);
    strain_->setIcon(symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), kOrange, 12));
    strain_->setToolTip(QStringLiteral("Encoding Strain"));
    layout->addWidget(strain_);

    connect(main_, &QToolButton::clicked, this, [this] { clickMain(); });
    connect(ellipsis_, &QToolButton::clicked, this, [this] { toggleMenu(); });
    connect(strain_, &QToolButton::clicked, this, [this] { toggleStrainPopover(); });

    auto again = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(manager.state.observe(again));
    subscriptions_.push_back(manager.recordedDuration.observe(again));
    subscriptions_.push_back(manager.lowDiskSpaceWarning.observe(again));
    subscriptions_.push_back(manager.strainedOutputNames.observe(again));
    subscriptions_.push_back(manager.lastError.observe(again));
    subscriptions_.push_back(manager.activeRecorderCount.observe(again));
    subscriptions_.push_back(manager.failedStreams.observe(again));
    subscriptions_.push_back(settings.selectedStreamIDs.observe(again));
    // refresh puts the real texts in the labels first; reserveWidestContent then swaps them for
    // the widest ones and restores what it found.
    refresh();
    reserveWidestContent();
    registerTourStop();
}

void RecordingButton::registerTourStop()
{
    // For the layout tour, first of all: the popover is reviewed, then its
    // Start runs the recording when outputs are chosen for it, so that every
    // later view shows a show that records.
    QPointer<RecordingButton> self(this);
    // The callbacks hold a QPointer instead of this, which reads null if the registered stop
    // outlives the button. The first one opens the popover only from a visible, idle button, since
    // in other states clickMain would ask to stop or do nothing.
    registerLayoutTourStop({QStringLiteral("recording-popover"),
                            [self](QWidget*) -> QWidget* {
                                if (!self || !self->isVisible() || self->manager_.state.get() != RecordingManagerState::idle)
                                    return nullptr;
                                self->clickMain();
                                return self->popover();
                            },
                            [self] {
                                // Start is pressed through its own click and only if enabled, so
                                // an empty selection starts nothing.
                                if (self && self->popover_ && self->popover_->isVisible() && self->content_
                                    && self->content_->startButton()->isEnabled())
                                    self->content_->startButton()->click();
                            },
                            true});
}

// Gives the capsule a minimum width so that it does not shrink and grow, and shift its neighbours,
// as state and time change. Each text is put in the real widgets to be measured with their fonts
// and styles, then the shown ones return. The compact style has no text and needs no reserve.
void RecordingButton::reserveWidestContent()
{
    if (!expanded_) {
        capsule_->setMinimumWidth(0);
        return;
    }
    const QString shownText = main_->text(), shownDuration = duration_->text();
    const auto widthOf = [](QWidget* w) { return w->sizeHint().width(); };
    const auto mainWidth = [&](const QString& text) {
        main_->setText(text);
        return widthOf(main_);
    };
    // 359999.99 seconds, just under 100 hours, stands in as a wide time to measure.
    duration_->setText(RecordingManager::formatDuration(99 * 3600 + 59 * 60 + 59.99));
    const int spacing = capsule_->layout()->spacing();
    const QMargins m = capsule_->layout()->contentsMargins();
    // A widget's own size hint does not depend on its being shown, so the tail can be measured in
    // idle, when time and ellipsis are hidden.
    const int tail = spacing + widthOf(duration_) + spacing + widthOf(ellipsis_) + spacing + widthOf(errorMark_);
    // Time and ellipsis show only outside idle, so the idle text is measured without the tail.
    // With a widest content of 200 the minimum becomes 6 + 200 + 6 = 212.
    const int widest = std::max({mainWidth(QStringLiteral("Configure Recording")),
                                 mainWidth(QStringLiteral("Stop Recording")) + tail,
                                 mainWidth(QStringLiteral("Stopping...")) + tail});
    main_->setText(shownText);
    duration_->setText(shownDuration);
    capsule_->setMinimumWidth(m.left() + widest + m.right());
    updateGeometry();
}

RecordingButton::~RecordingButton()
{
    // The pill is normally a child of the window, so it would outlive the button. The others are
    // children of the button, deleted here while it is still whole, as their signals and events
    // come back to it. A pointer reads null if Qt deleted its widget first, and deleting null does
    // nothing.
    delete pill_.data();
    delete popover_.data();
    delete strainPopover_.data();
    delete confirm_.data();
}

QString RecordingButton::stateText() const
{
    switch (manager_.state.get()) {
    case RecordingManagerState::idle:
        return QStringLiteral("Configure Recording");
    case RecordingManagerState::recording:
        return QStringLiteral("Stop Recording");
    case RecordingManagerState::stopping:
        return QStringLiteral("Stopping...");
    }
    return {};
}

// Turns manager and settings into looks after each observed change, recordedDuration included, so
// slow work added here would repeat as the time advances.
void RecordingButton::refresh()
{
    const auto state = manager_.state.get();
    icon_ = state == RecordingManagerState::recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle");
    main_->setIcon(symbolIcon(icon_, Qt::white, 16));
    main_->setText(expanded_ ? stateText() : QString());
    duration_->setVisible(expanded_ && state != RecordingManagerState::idle);
    // While stopping, the label stays visible but empty.
    duration_->setText(state == RecordingManagerState::recording ? manager_.formattedDuration() : QString());
    ellipsis_->setVisible(expanded_ && state != RecordingManagerState::idle);
    static_cast<Capsule*>(capsule_)->filled = state == RecordingManagerState::recording;
    // Disabling the capsule disables the buttons inside it, so neither another stop nor the
    // popover can be asked for with the mouse while stopping.
    capsule_->setEnabled(state != RecordingManagerState::stopping);
    capsule_->update();
    capsule_->setToolTip(manager_.lastError.get() ? *manager_.lastError.get() : QString());
    // A failed recorder stops the recording: the mark stays beside the idle
    // capsule until the next start.
    errorMark_->setVisible(!manager_.failedStreams.get().isEmpty());
    errorMark_->setToolTip(capsule_->toolTip());
    const bool strainShown = state == RecordingManagerState::recording && !manager_.strainedOutputNames.get().isEmpty();
    strain_->setVisible(strainShown);
    // The popover hangs from the sign, so it closes when the sign goes. Testing the flag keeps
    // this from running at each refresh without strain.
    if (!strainShown && showStrainPopover_)
        setShowStrainPopover(false);

    // The pill below the control: low disk space wins over an empty selection.
    QString pill;
    QString style;
    if (manager_.lowDiskSpaceWarning.get()) {
        pill = QStringLiteral("\u26A0 Low disk space");
        style = QStringLiteral("background: rgba(255,59,48,0.8); color: white; padding: 4px; border-radius: 9px; font-size: 10px;");
    } else if (state == RecordingManagerState::idle && settings_.selectedStreamIDs.get().isEmpty()) {
        pill = QStringLiteral("No outputs selected");
        style = QStringLiteral("background: rgba(255,149,0,0.15); color: #ff9500; padding: 2px 6px; border-radius: 8px; font-size: 10px;");
    }
    // Made a child of the window, not of the button, because it sits below the control and a child
    // is clipped to its parent's rectangle. It lets the mouse through, so it takes no clicks from
    // what lies beneath. The event filter lets it follow when the window is resized or laid out.
    if (!pill_) {
        pill_ = new QLabel(window() != this ? window() : this);
        pill_->setObjectName(QStringLiteral("recordingWarningPill"));
        pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
        window()->installEventFilter(this);
    }
    pill_->setText(pill);
    pill_->setStyleSheet(style);
    pill_->setVisible(!pill.isEmpty());
    // Size before place: placePill centres by the pill's width and height.
    pill_->adjustSize();
    placePill();
    updateGeometry();
}

void RecordingButton::placePill()
{
    if (!pill_)
        return;
    QWidget* host = pill_->parentWidget();
    // The pill's middle ends 24 below the button's: a button centre at (200, 20) and a pill of 100
    // by 22 give the corner (150, 33), so the middle is at 44.
    const QPoint centre = mapTo(host, QPoint(width() / 2, height() / 2));
    pill_->move(centre.x() - pill_->width() / 2, centre.y() - pill_->height() / 2 + 24);
    // Keeps sibling widgets added to the window later from covering it.
    pill_->raise();
}

// Receives the events of the window and both popovers and hands them on to the base class: it
// watches and consumes nothing itself.
bool RecordingButton::eventFilter(QObject* watched, QEvent* event)
{
    // A popover closed from outside (a click elsewhere): its flag follows.
    if (event->type() == QEvent::Hide) {
        if (watched == popover_.data())
            showMenu_ = false;
        else if (watched == strainPopover_.data())
            showStrainPopover_ = false;
    }
    // When a container around the button moves, the button gets no move event of its own, though
    // its place in the window changes; the window's events cover that case.
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placePill();
    return QWidget::eventFilter(watched, event);
}

void RecordingButton::moveEvent(QMoveEvent*) { placePill(); }
void RecordingButton::resizeEvent(QResizeEvent*) { placePill(); }

// The subscription is kept with the others, so it ends with the button.
void RecordingButton::followExpandedStyle(Observable<bool>& useExpanded)
{
    subscriptions_.push_back(
        useExpanded.observe(whileAlive(this, [this](bool on, bool) { setUseExpandedButtonStyle(on); })));
}

// refresh sets the texts and visible parts for the new style; the minimum width is then measured
// anew or, in the compact style, set to 0.
void RecordingButton::setUseExpandedButtonStyle(bool expanded)
{
    expanded_ = expanded;
    main_->setToolButtonStyle(expanded_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    refresh();
    reserveWidestContent();
}

// Idle opens the popover instead of recording at once, and recording asks before it stops.
// Stopping does nothing here too, although the capsule is disabled then, because code such as the
// tour stop calls this directly.
void RecordingButton::clickMain()
{
    switch (manager_.state.get()) {
    case RecordingManagerState::idle:
        setShowMenu(true);
        break;
    case RecordingManagerState::recording:
        setShowStopConfirmation(true);
        break;
    case RecordingManagerState::stopping:
        break;
    }
}

// The ellipsis reaches the popover during a recording, when the main button means stop; the
// selection is then locked there and Start hidden.
void RecordingButton::toggleMenu() { setShowMenu(!showMenu_); }

void RecordingButton::toggleStrainPopover() { setShowStrainPopover(!showStrainPopover_); }

// The popover is built on first use and afterwards only hidden and shown, since its content
// follows the manager and the settings by itself.
void RecordingButton::setShowMenu(bool show)
{
    showMenu_ = show;
    if (!show) {
        if (popover_)
            popover_->hide();
        return;
    }
    if (!popover_) {
        popover_ = new QFrame(this, Qt::Popup);
        popover_->setObjectName(QStringLiteral("recordingPopover"));
        popover_->setFrameShape(QFrame::StyledPanel);
        auto* v = new QVBoxLayout(popover_);
        v->setContentsMargins(0, 0, 0, 0);
        // The dismiss callback hides the popover and does not delete it, so the Start button's
        // click handler, which calls it, returns into a living widget.
        content_ = new RecordingPopoverContent(settings_, manager_, streamLister_, [this] { setShowMenu(false); }, popover_);
        v->addWidget(content_);
        popover_->installEventFilter(this);
        // content_ points into the popover, so it is cleared when that goes.
        connect(popover_, &QObject::destroyed, this, [this] { content_ = nullptr; });
    }
    popover_->adjustSize();
    // Centred below the capsule, in global coordinates because a popup is a window of its own: a
    // capsule 160 wide and a popover 260 wide give x = 80 - 130 = -50 from the capsule's left. The
    // width is right only after adjustSize.
    popover_->move(capsule_->mapToGlobal(QPoint(capsule_->width() / 2 - popover_->width() / 2, capsule_->height())));
    popover_->show();
}

// Unlike the recording popover this one is made anew at each opening, as its names are a snapshot.
// One closed by a click elsewhere stays hidden in strainPopover_ until the next call removes it
// here.
void RecordingButton::setShowStrainPopover(bool show)
{
    if (strainPopover_) {
        // The filter goes before hide, so the old frame's Hide event does not come back to change
        // the flag. deleteLater lets a handler of the frame that is still running finish first.
        strainPopover_->removeEventFilter(this);
        strainPopover_->hide();
        strainPopover_->deleteLater();
        strainPopover_ = nullptr;
    }
    showStrainPopover_ = show;
    if (!show)
        return;
    strainPopover_ = new QFrame(this, Qt::Popup);
    strainPopover_->setObjectName(QStringLiteral("strainPopover"));
    auto* v = new QVBoxLayout(strainPopover_);
    v->addWidget(new StrainPopoverContent(manager_.strainedOutputNames.get(), strainPopover_));
    strainPopover_->installEventFilter(this);
    strainPopover_->adjustSize();
    strainPopover_->move(strain_->mapToGlobal(QPoint(strain_->width() / 2 - strainPopover_->width() / 2, strain_->height())));
    strainPopover_->show();
}

// The box is made once and asks without blocking: open() returns at once and the answer arrives by
// signal, so the manager's updates keep coming in meanwhile.
void RecordingButton::setShowStopConfirmation(bool show)
{
    showStopConfirmation_ = show;
    if (!show) {
        if (confirm_)
            confirm_->hide();
        return;
    }
    if (!confirm_) {
        confirm_ = new QMessageBox(this);
        confirm_->setObjectName(QStringLiteral("stopRecordingConfirmation"));
        confirm_->setWindowTitle(QStringLiteral("Stop Recording?"));
        confirm_->setText(QStringLiteral("Stop Recording?"));
        QPushButton* stop = confirm_->addButton(QStringLiteral("Stop"), QMessageBox::DestructiveRole);
        confirm_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Only the Stop button ends the recording; other answers just clear the flag. The finished
        // signal below also covers a box that closes without a button.
        connect(confirm_, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* b) {
            showStopConfirmation_ = false;
            if (b == stop)
                manager_.stopRecording();
        });
        connect(confirm_, &QDialog::finished, this, [this] { showStopConfirmation_ = false; });
    }
    // Set at each opening, as the box is reused and the number of recorders may differ.
    confirm_->setInformativeText(QStringLiteral("Are you sure you want to stop recording all %1 output(s)?")
                                     .arg(manager_.activeRecorderCount.get()));
    confirm_->open();
}

} // namespace mivo::ui
