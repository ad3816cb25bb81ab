/*
 * Builds a scrolling settings form from rows made here and rows that other subsystems hand in by
 * name. A process-wide table maps row names to factories, and a change signal carries the name of
 * a row that was registered or removed. The form puts a RowPlace where a foreign row belongs; the
 * place fetches its row from the table, rebuilds when its name is signalled and then has the form
 * show or hide its section boxes. A subsystem may therefore register before or after the page is
 * built. Switches store their state through bindings, except the update notice, which writes its
 * default itself.
 */
#include "GeneralSettings.h"

#include "AppUpdate.h"
#include "ControlBindings.h"
#include "DefaultsBinding.h"
#include "FocusRing.h"
#include "InterfaceSettings.h"
#include "SettingsWindow.h"
#include "Theme.h"
#include "ViewGuard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

// --- ToggleSwitch ---------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // QAbstractButton keeps the on/off state; without this a click would leave isChecked() false.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, not taken by a click: its focus mark shows for the keyboard only.
    setFocusPolicy(Qt::TabFocus);
    // Keeps layouts from stretching the switch past its size hint of 44 × 28.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Draws track and knob from the current state alone. At 44 × 28 the inset is min(4, max(1, 8 / 2))
// = 4 and the track 36 × 20; at a height of 20 the inset is 1, which leaves a track 18 high.
void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A smaller fixed size keeps a point around the track (no room for the ring's gap).
    const qreal inset = std::min<qreal>(kTrackInset, std::max(1, (height() - 20) / 2));
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor on = isEnabled() ? tint_.value_or(Theme::accent()) : QColor(70, 70, 74);
    QColor off = QColor(72, 72, 76);
    // Off, the track keeps a frame that shows on every dark surface.
    QColor frame(152, 152, 158);
    if (!isEnabled())
        frame.setAlphaF(0.6f);
    p.setPen(isChecked() ? QPen(Qt::NoPen) : QPen(frame, 1.5));
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    p.setPen(Qt::NoPen);
    // The knob keeps 2 px inside the track. In a track from x = 4 to 40 and 20 high it is 16 wide
    // and starts at 22 when on, at 6 when off.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(isEnabled() ? QColor(245, 245, 245) : QColor(150, 150, 150));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    // The style draws no focus frame on a painted control: the ring goes
    // around the track, clear of it whatever its colour.
    paintFocusMark(p, *this, rect(), rect().height() / 2.0);
}

// The row belongs to `parent` and takes over `control`, so callers may pass a control created
// without a parent. A null control gives a row with the label alone.
QWidget* makeFormRow(const QString& label, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("formRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(kFormRowMargins);
    auto* text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("rowLabel"));
    // The stretch hands the spare width to the label, which pushes the control to the right edge.
    h->addWidget(text, 1);
    if (control) {
        control->setParent(row);
        h->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        text->setBuddy(control);
    }
    return row;
}

// --- Rows of other subsystems ---------------------------------------------

std::map<QString, GeneralSettingsRows::Factory>& GeneralSettingsRows::factories()
{
    // Created on first use, so a registration from a static initialiser does not depend on the
    // order in which translation units start.
    static std::map<QString, Factory> f;
    return f;
}

// Used as a signal, not as state. Registering one name twice in a row assigns an equal string, and
// only a notice on every assignment lets observers hear of the second one.
Observable<QString>& GeneralSettingsRows::changes()
{
    static Observable<QString> c{QString(), NotifyPolicy::OnEveryAssignment};
    return c;
}

// Adds a factory or replaces the one held under this name. An empty factory is stored too, but
// hasRow() and makeRow() treat it as a missing row.
void GeneralSettingsRows::registerRow(const QString& rowName, Factory factory)
{
    // The table has to change before the signal: a RowPlace calls makeRow() from its observer and
    // would otherwise rebuild the old row.
    factories()[rowName] = std::move(factory);
    changes() = rowName;
}

// An unknown name signals nothing. For a known one, open places drop the row they show and turn to
// their fallback, or hide.
void GeneralSettingsRows::unregisterRow(const QString& rowName)
{
    if (factories().erase(rowName))
        changes() = rowName;
}

bool GeneralSettingsRows::hasRow(const QString& rowName)
{
    const auto it = factories().find(rowName);
    return it != factories().end() && bool(it->second);
}

// Null can come from a missing name, an empty factory or a factory that returns null itself;
// RowPlace treats the three alike.
QWidget* GeneralSettingsRows::makeRow(const QString& rowName, QWidget* parent)
{
    const auto it = factories().find(rowName);
    return it != factories().end() && it->second ? it->second(parent) : nullptr;
}

Subscription GeneralSettingsRows::observe(std::function<void(const QString&)> fn)
{
    return changes().observe([fn = std::move(fn)](const QString& rowName, const QString&) { fn(rowName); });
}

// --- ShowUpdateAvailableNoticeToggle ----------------------------------------

ShowUpdateAvailableNoticeToggle::ShowUpdateAvailableNoticeToggle(QWidget* parent) : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    switch_ = new ToggleSwitch(this);
    // Named after the key so that GeneralSettings::switchFor() finds it, although it sits one
    // widget deeper than the plain switches.
    switch_->setObjectName(QString::fromLatin1(keys::skipUpdateReminderForVersion));
    h->addWidget(switch_);
    refresh();
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { onToggled(on); });
    onDefaultChanged(this, QString::fromLatin1(keys::skipUpdateReminderForVersion), [this]() { refresh(); });

    // The latest version is what turning the notice off skips.
    QPointer<ShowUpdateAvailableNoticeToggle> self(this);
    // The answer may come after the widget is gone, hence the QPointer. It is kept for a later
    // click; the switch position depends on the stored string, so nothing is refreshed here.
    AppVersionService::fetchAppVersion([self](const AppVersionResult& r) {
        if (!self)
            return;
        self->latestVersion_ = r.version;
        self->fetchDone_ = true;
    });
}

void ShowUpdateAvailableNoticeToggle::refresh()
{
    // The switch takes clicks only: showing the stored choice writes nothing.
    switch_->setChecked(defaultString(QString::fromLatin1(keys::skipUpdateReminderForVersion)).isEmpty());
}

// With "2.4.0" as the latest version, switching off stores "2.4.0", and refresh() then finds a
// non-empty string and shows the switch off. Switching on stores an empty string.
void ShowUpdateAvailableNoticeToggle::onToggled(bool on)
{
    const QString key = QString::fromLatin1(keys::skipUpdateReminderForVersion);
    if (on)
        setDefaultString(key, QString());
    else if (latestVersion_)
        setDefaultString(key, *latestVersion_);
    // Without a known latest version nothing is stored and the switch stays on.
    refresh();
}

// --- GeneralSettings ------------------------------------------------------

namespace {

// The key does double duty: it selects the user default and becomes the switch's object name.
struct BoolRow {
    const char* key;
    const char* label;
};

// Shown in this order below the performance summary. A new entry needs no other change on the
// page, as the constructor builds, names and binds a switch for each one.
const BoolRow kInterfaceSwitches[] = {
    {keys::warnOnOutputDeletion, "Warn when reducing output count"},
    {keys::talkbackWarnHostRole, "Warn when Talkback requires Host/Co-host role"},
    {keys::talkbackWarnMicMuted, "Warn when mic is muted during Talkback"},
    {keys::talkbackWarnNoRouting, "Warn when no audio input is routed to Talkback output"},
    {keys::outputEffectsExperimentalWarning, "Show experimental warning for Output Effects"},
    {keys::audioInputsAndTalkbackExperimentalWarning, "Show experimental warning for Audio Inputs and Talkback"},
    {keys::performanceDetailsExperimentalWarning, "Show experimental warning for Performance Details"},
};

// The name must equal the string the owner passes to registerRow(); a mismatch leaves the place
// hidden without an error.
struct ForeignRow {
    const char* name;
    const char* label;
};

const ForeignRow kCaptureRows[] = {
    {"CaptureOutput_CapturePermissions", "Capture permissions mode"},
    {"CaptureOutput_AutostartOnJoin", "Auto-start capture engine on meeting join"},
    {"CaptureOutput_AlwaysRequestPermission", "Always request capture permission from the host"},
};
const ForeignRow kRenderRows[] = {
    {"RenderingEnginePicker", "Rendering engine"},
    {"DefaultFormatPicker", "Default format"},
    {"OutputColorSpacePicker", "Colorspace"},
    {"DisplayShareCursorToggle", "Display mouse cursor on content share outputs"},
};
const ForeignRow kAudioRows[] = {
    {"AdvancedAudio_DefaultChannelMode", "Default channel mode"},
    {"AdvancedAudio_PanPattern", "Default pan pattern"},
    {"AdvancedAudio_DefaultGainReduction", "Default gain reduction"},
    {"AdvancedAudio_DefaultDelay", "Default delay"},
    {"EmbeddedAudio_DefaultMode", "Default embedded audio mode"},
};
const ForeignRow kAutoAssignRows[] = {
    {"AutoAssignIncludeHostsToggle", "Include hosts and co-hosts"},
    {"AutoAssignIncludeNonVideoToggle", "Include non-video participants"},
    {"AutoAssignIncludeSelfCameraToggle", "Include self camera"},
    {"AutoAssignContinuousEvaluationToggle", "Continuously evaluate eligibility"},
    {"OfflineParticipantMatchingPicker", "Offline participant auto-reassignment"},
};

// The performance summary switch until the performance subsystem supplies
// its own (which also asks before it stops a running capture).
QWidget* defaultPerformanceSummaryRow(QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("showSystemPerformanceSummary"));
    const QString title = QStringLiteral("Show system performance summary");
    // Bound to the shared InterfaceSettings, not to a user default like the switches in
    // kInterfaceSwitches.
    bindToggle(toggle, InterfaceSettings::shared().showSystemPerformanceSummary, title);
    QWidget* row = makeFormRow(title, toggle, parent);
    // Replaces the "formRow" name given by makeFormRow(). The switch inside differs by its
    // lower-case first letter, and switchFor() needs that spelling.
    row->setObjectName(QStringLiteral("ShowSystemPerformanceSummary"));
    return row;
}

// Where one row of another subsystem goes: its registered row, else the
// fallback (if any); hidden while it holds nothing. It follows the row's
// registration and tells `changed` after each rebuild.
class RowPlace : public QWidget {
public:
    RowPlace(const QString& rowName, GeneralSettingsRows::Factory fallback, std::function<void()> changed,
             QWidget* parent)
        : QWidget(parent), fallback_(std::move(fallback))
    {
        // The object name is also the lookup key for rebuild() and the observer, so it is set
        // before the first build and must not change later.
        setObjectName(rowName);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        // This first build does not call `changed`; the page refreshes its sections once its rows
        // are in place.
        rebuild();
        registration_ = GeneralSettingsRows::observe(whileAlive(this, [this, changed](const QString& name) {
            if (name != objectName())
                return;
            rebuild();
            if (changed)
                changed();
        }));
    }

private:
    void rebuild()
    {
        // Deleting the old row also takes it out of the layout. If it was destroyed elsewhere, the
        // QPointer gives null and the delete does nothing.
        delete row_.data();
        QWidget* row = GeneralSettingsRows::makeRow(objectName(), this);
        if (!row && fallback_)
            row = fallback_(this);
        row_ = row;
        if (row) {
            layout()->addWidget(row);
            // A child added to a parent already on screen stays hidden until shown, as happens
            // when a row is registered while the page is open.
            row->show();
        }
        setVisible(row != nullptr);
    }

    GeneralSettingsRows::Factory fallback_;
    QPointer<QWidget> row_;
    Subscription registration_;
};

} // namespace

// Null means the page has no such place; a place without a row is returned, though hidden.
QWidget* GeneralSettings::rowPlace(const QString& rowName) const
{
    const auto it = rowPlaces_.find(rowName);
    return it != rowPlaces_.end() ? it->second : nullptr;
}

// `box` needs a layout already and owns the place, while rowPlaces_ merely points to it. Names
// must be unique, as a second place would take over the map entry of the first.
void GeneralSettings::addRowPlace(QWidget* box, const QString& rowName, std::function<QWidget*(QWidget*)> fallback)
{
    auto* place = new RowPlace(rowName, std::move(fallback), [this]() { refreshSections(); }, box);
    rowPlaces_[rowName] = place;
    box->layout()->addWidget(place);
}

void GeneralSettings::refreshSections()
{
    // A section header stays; its box shows once it holds a row.
    for (QWidget* box : sections_) {
        bool any = false;
        // isVisibleTo(box) asks whether the child would show if the box did. isVisible() is false
        // while the box is hidden, so a hidden box could not come back.
        for (QObject* child : box->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisibleTo(box))
                any = true;
        box->setVisible(any);
    }
}

QWidget* GeneralSettings::addSection(QVBoxLayout* column, const QString& title)
{
    QWidget* box = addSettingsSection(column, title, this);
    sections_.push_back(box);
    return box;
}

GeneralSettings::GeneralSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GeneralSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); // no bar where nothing scrolls
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(0);

    // Generic because the row tables differ in length. The empty fallback keeps these places
    // hidden until their owners register.
    auto addForeign = [this](QWidget* box, const auto& rows) {
        for (const auto& r : rows)
            addRowPlace(box, QString::fromLatin1(r.name), {});
    };
    addForeign(addSection(column, QStringLiteral("Capture settings")), kCaptureRows);
    addForeign(addSection(column, QStringLiteral("Render settings")), kRenderRows);
    addForeign(addSection(column, QStringLiteral("Audio settings")), kAudioRows);
    addForeign(addSection(column, QStringLiteral("Auto assign settings")), kAutoAssignRows);

    QWidget* ui = addSection(column, QStringLiteral("Interface settings"));
    addRowPlace(ui, QStringLiteral("ShowSystemPerformanceSummary"), defaultPerformanceSummaryRow);
    for (const BoolRow& r : kInterfaceSwitches) {
        const QString key = QString::fromLatin1(r.key);
        auto* toggle = new ToggleSwitch;
        toggle->setObjectName(key);
        bindToggle(toggle, defaultBoolProperty(key, true), QString::fromUtf8(r.label));
        ui->layout()->addWidget(makeFormRow(QString::fromUtf8(r.label), toggle, ui));
    }
    ui->layout()->addWidget(
        makeFormRow(QStringLiteral("Show new update available notice"), new ShowUpdateAvailableNoticeToggle, ui));
    // Takes the leftover height, so a short form stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    refreshSections();
}

// Searches the whole tree below the page by object name and gives null when no switch matches.
ToggleSwitch* GeneralSettings::switchFor(const QString& key) const
{
    return findChild<ToggleSwitch*>(key);
}

} // namespace mivo::ui
