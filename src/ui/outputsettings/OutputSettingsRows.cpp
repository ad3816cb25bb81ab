/*
 * Builds form rows that tie a control to a stored setting, and registers factories for the General
 * page's rows. Row makers create the control without a parent, bind it to the setting, then pass
 * it with a title to labelledRow or makeFormRow. Data runs in a loop: an operator's action writes
 * the setting, and the setting's change redraws the control. The auto-assign switches come from
 * one table shared by building, registering and unregistering, while the other registered names
 * are repeated by hand in kRowNames.
 */
#include "ui/outputsettings/OutputSettingsRows.h"

#include "ui/controls/InfoPopover.h"
#include "ui/outputsettings/RowLogic.h"
#include "ui/outputsettings/RowWidgets.h"
#include "ui/shell/ControlBindings.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/SettingsWindow.h"

#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/capture/StreamManager.h"

#include "streams/OutputEngine.h"
#include "streams/OutputFormatChoice.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

using outputengine::properties;

// A row whose label is a title with an info icon (the icon alone opens the help).
QWidget* labelledRow(const QString& rowName, const QString& title, InfoPopoverIcon* icon, QWidget* control,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(rowName);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(kFormRowMargins); // in line with the plain rows
    h->addWidget(titleWithInfo(title, icon, row));
    h->addStretch(1);
    // The callers build the control without a parent; from here on the row owns and deletes it.
    control->setParent(row);
    h->addWidget(control);
    return row;
}

// A switch bound both ways to `property`.
QWidget* toggleRow(const QString& rowName, const QString& title, Observable<bool>& property,
                   std::function<void(bool)> write, QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(rowName + QStringLiteral("Switch"));
    bindToggle(toggle, property, title, writeThrough<bool>([write](const bool& on) { write(on); }));
    QWidget* row = makeFormRow(title, toggle, parent);
    row->setObjectName(rowName);
    return row;
}

} // namespace

// Shows the stored renderer type as one of two radio buttons. Button ids are positions in the
// choice list, not renderer types, so both directions go through rowlogic: a stored 1 checks
// button 1, a stored 2 or 0 checks button 0, and clicking button 0 writes 2.
QWidget* makeRenderingEnginePicker(QWidget* parent)
{
    auto* group = new QWidget;
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QButtonGroup(group);
    const QStringList choices = rowlogic::rendererChoices();
    for (int i = 0; i < choices.size(); ++i) {
        auto* b = new QRadioButton(choices[i], group);
        // The object name follows from the position, so this relies on rendererChoices() listing
        // vImage first and Metal second.
        b->setObjectName(i == 0 ? QStringLiteral("vImageChoice") : QStringLiteral("metalChoice"));
        buttons->addButton(b, i);
        v->addWidget(b);
    }
    // A click is the operator's; checking a choice to show the value is not.
    auto* bound = new BoundControl<int>(group, properties().rendererType, rowlogic::rendererTitle, [buttons](const int& type) {
        buttons->button(rowlogic::rendererChoiceIndex(type))->setChecked(true);
    });
    QObject::connect(buttons, &QButtonGroup::idClicked, bound,
                     [bound](int id) { bound->operatorChanged(rowlogic::rendererTypeForChoice(id)); });
    auto* icon = new InfoPopoverIcon(rowlogic::rendererHelp, 0, 6);
    return labelledRow(QStringLiteral("RenderingEnginePicker"), rowlogic::rendererTitle, icon, group, parent);
}

QWidget* makeOutputColorSpacePicker(QWidget* parent)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("outputColorSpaceMenu"));
    // The order of these entries is part of the stored format: with outputColorSpace at 2 the menu
    // shows rec709, so moving an entry would change what saved values mean.
    combo->addItems(rowlogic::colorSpaceChoices());
    // The stored value is the menu's index; one out of range shows no choice.
    bindPicker(combo, properties().outputColorSpace, rowlogic::colorSpaceTitle);
    auto* icon = new InfoPopoverIcon(rowlogic::colorSpaceHelp, 280, 6);
    return labelledRow(QStringLiteral("OutputColorSpacePicker"), rowlogic::colorSpaceTitle, icon, combo, parent);
}

QWidget* makeDisplayShareCursorToggle(QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("DisplayShareCursorToggleSwitch"));
    bindToggle(toggle, properties().displayShareCursor, rowlogic::shareCursorTitle);
    QWidget* row = makeFormRow(rowlogic::shareCursorTitle, toggle, parent);
    row->setObjectName(QStringLiteral("DisplayShareCursorToggle"));
    return row;
}

// Offers the formats of menu and shows the current default. The menu is copied into both lambdas,
// as they run after this parameter is gone. Position i in names() has to stand for formatAt(i),
// because the combo reports a choice by its index alone.
QWidget* makeDefaultFormatPicker(DefaultFormatMenu menu, QWidget* parent)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("defaultFormatMenu"));
    for (const QString& name : menu.names())
        combo->addItem(name);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bindPicker(
        combo, menu.property(), QStringLiteral("Default format"), [menu](int i) { return menu.formatAt(i); },
        [combo, menu](const auto& current) {
            // A default outside the list marks no entry; the button names it.
            combo->setPlaceholderText(DefaultFormatMenu::nameOf(current));
            // QComboBox draws the placeholder just while no entry is current, so updating it on
            // each redraw does not disturb a default that is in the list.
            return menu.indexOf(current);
        });
    QWidget* row = makeFormRow(QStringLiteral("Default format"), combo, parent);
    row->setObjectName(QStringLiteral("DefaultFormatPicker"));
    return row;
}

// ---- auto-assign ----

namespace {

// Ties a row name to its label and to the AutoAssignSettings members that expose and change the
// setting. It stores member pointers, so the table needs no settings object when it is
// initialised.
struct AutoAssignToggle {
    const char* rowName;
    const char* label;
    Observable<bool>& (AutoAssignSettings::*property)();
    void (AutoAssignSettings::*set)(bool);
};

// Building, registering and unregistering walk this table, so an entry added here is covered by
// all three. Row names must be unique, as makeAutoAssignToggle stops at the first match, and names
// and labels are read as Latin-1.
const AutoAssignToggle kAutoAssignToggles[] = {
    {"AutoAssignIncludeHostsToggle", "Include hosts and co-hosts", &AutoAssignSettings::includeHostsAndCoHostsProperty,
     &AutoAssignSettings::setIncludeHostsAndCoHosts},
    {"AutoAssignIncludeNonVideoToggle", "Include non-video participants",
     &AutoAssignSettings::includeNonVideoParticipantsProperty, &AutoAssignSettings::setIncludeNonVideoParticipants},
    {"AutoAssignIncludeSelfCameraToggle", "Include self camera", &AutoAssignSettings::includeSelfCameraProperty,
     &AutoAssignSettings::setIncludeSelfCamera},
    {"AutoAssignContinuousEvaluationToggle", "Continuously evaluate eligibility",
     &AutoAssignSettings::continuouslyEvaluateEligibilityProperty,
     &AutoAssignSettings::setContinuouslyEvaluateEligibility},
};

// Help text shown under a mode's title by matchingModesList. Without a default case, compilers can
// warn about an enumerator that has no text; a value outside the enumeration gives an empty
// string.
QString matchingDescription(OfflineParticipantMatchingMode mode)
{
    switch (mode) {
    case OfflineParticipantMatchingMode::off: return QStringLiteral("Clear the output back to 'Select Participant'");
    case OfflineParticipantMatchingMode::matchByID:
        return QStringLiteral("Keep '(offline)' and auto-reassign using persistent ID only");
    case OfflineParticipantMatchingMode::matchByIDOrName:
        return QStringLiteral("Keep '(offline)' and auto-reassign by persistent ID, then name");
    }
    return {};
}

// Builds the popover body from the same mode list that fills the picker's menu, so both show the
// modes in the same order.
QWidget* matchingModesList(QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setMaximumWidth(280);
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (auto mode : offlineParticipantMatchingModes()) {
        auto* title = new QLabel(offlineParticipantMatchingTitle(mode), list);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        auto* text = new QLabel(matchingDescription(mode), list);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        auto* item = new QVBoxLayout;
        item->setSpacing(2);
        item->addWidget(title);
        item->addWidget(text);
        v->addLayout(item);
    }
    return list;
}

} // namespace

// Looks rowName up in the table and returns null for a name that is not there.
// AutoAssignIncludeSelfCameraToggle, for example, is bound to includeSelfCameraProperty and
// written through setIncludeSelfCamera.
QWidget* makeAutoAssignToggle(const QString& rowName, QWidget* parent)
{
    for (const auto& t : kAutoAssignToggles)
        if (rowName == QLatin1String(t.rowName)) {
            auto& settings = AutoAssignSettings::shared();
            // The lambda captures the setter pointer by value and fetches the shared settings
            // again at each write. The parentheses around settings.*t.property are required, since
            // a call binds tighter than the member-pointer operator.
            return toggleRow(rowName, QString::fromLatin1(t.label), (settings.*t.property)(),
                             [set = t.set](bool on) { (AutoAssignSettings::shared().*set)(on); }, parent);
        }
    return nullptr;
}

// Depends on each mode's numeric value being its position in offlineParticipantMatchingModes():
// the menu index picks modes[i] when writing, while int(m) gives the index when showing.
// Reordering one side alone would show one mode and store another.
QWidget* makeOfflineParticipantMatchingPicker(QWidget* parent)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("offlineMatchingMenu"));
    const auto& modes = offlineParticipantMatchingModes();
    for (auto mode : modes)
        combo->addItem(offlineParticipantMatchingTitle(mode));
    bindPicker<OfflineParticipantMatchingMode>(
        combo, AutoAssignSettings::shared().offlineParticipantMatchingProperty(),
        QStringLiteral("Offline participant auto-reassignment"), [modes](int i) { return modes[std::size_t(i)]; },
        [](const OfflineParticipantMatchingMode& m) { return int(m); },
        writeThrough<OfflineParticipantMatchingMode>(
            [](const OfflineParticipantMatchingMode& m) { AutoAssignSettings::shared().setOfflineParticipantMatching(m); }));
    auto* icon = new InfoPopoverIcon(matchingModesList, 8);
    return labelledRow(QStringLiteral("OfflineParticipantMatchingPicker"),
                       QStringLiteral("Offline participant auto-reassignment"), icon, combo, parent);
}

// ---- Output Effects page ----

QWidget* makeCustomFramingGuidePicker(QWidget* parent)
{
    auto* content = new QWidget;
    auto* h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    auto* name = new ElidedLabel(content);
    name->setObjectName(QStringLiteral("framingGuideName"));
    QFont small = name->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    name->setFont(small);
    auto* browse = new QPushButton(QStringLiteral("Browse"), content);
    browse->setObjectName(QStringLiteral("framingGuideBrowse"));
    auto* reset = new QPushButton(QStringLiteral("Reset"), content);
    reset->setObjectName(QStringLiteral("framingGuideReset"));
    h->addWidget(name, 1);
    h->addWidget(browse);
    h->addWidget(reset);
    // The buttons only write this setting; the name and the Reset button change when the observer
    // below calls show. A change made elsewhere therefore redraws the row in the same way.
    auto& url = InterfaceSettings::shared().customFramingGuideURL;
    auto show = [name, reset](const std::optional<QUrl>& u) {
        name->setFullText(rowlogic::framingGuideText(u));
        name->setForegroundRole(u ? QPalette::WindowText : QPalette::PlaceholderText);
        reset->setVisible(u.has_value());
    };
    show(url.get());
    keepWhile(content, url.observe([show](const std::optional<QUrl>& u, const auto&) { show(u); }));
    // The window is looked up at click time, because content gets its place in the settings window
    // after it has been built. A cancelled dialog returns no value and leaves the stored URL
    // untouched.
    QObject::connect(browse, &QPushButton::clicked, content, [content] {
        if (auto chosen = imageFileChooser()(content->window()))
            InterfaceSettings::shared().customFramingGuideURL.set(*chosen);
    });
    QObject::connect(reset, &QPushButton::clicked, content,
                     [] { InterfaceSettings::shared().customFramingGuideURL.set(std::nullopt); });
    QWidget* row = makeFormRow(QStringLiteral("Custom Framing Guide"), content, parent);
    row->setObjectName(QStringLiteral("CustomFramingGuidePicker"));
    return row;
}

QWidget* makeOutputEffectsSettings(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("OutputEffectsSettings"));
    auto* v = new QVBoxLayout(page);
    auto* header = new QLabel(QStringLiteral("Preview Overlays"), page);
    settingHeaderStyle(header);
    v->addWidget(header);
    v->addWidget(makeCustomFramingGuidePicker(page));
    const QString key = QStringLiteral("warnOnOverlayImageDeletion");
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("warnOnOverlayImageDeletion"));
    const QString title = QStringLiteral("Warn when deleting overlay images");
    bindToggle(toggle, defaultBoolProperty(key, true), title);
    v->addWidget(makeFormRow(title, toggle, page));
    v->addStretch(1);
    return page;
}

// ---- video loss ----

QWidget* makeOutputNameOnImageToggle(const VideoLossSettingsPtr& settings, QWidget* parent)
{
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("displayOutputNameOnImage"));
    QWidget* row = makeFormRow(QStringLiteral("Display output name on image"), toggle, parent);
    row->setObjectName(QStringLiteral("OutputNameOnImageToggle"));
    // Held weakly, so that the row does not keep the settings alive; once they are gone, redraws
    // and clicks do nothing. The pointer passed in must not be null, as observe is called on it
    // below.
    std::weak_ptr<VideoLossSettings> weak = settings;
    auto show = [row, toggle, weak] {
        auto s = weak.lock();
        if (!s)
            return;
        toggle->setChecked(s->displayOutputNameOnImage()); // the switch takes clicks only
        // Visibility is worked out again for whichever field is reported, so switching the mode to
        // or from Image, Testcard or ColorBars shows or hides the row.
        row->setVisible(rowlogic::outputNameToggleShown(s->videoLossMode()));
    };
    show();
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [weak](bool on) {
        if (auto s = weak.lock())
            s->setDisplayOutputNameOnImage(on);
    });
    keepWhile(row, settings->observe([show](VideoLossSettings::Field) { show(); }));
    return row;
}

// ---- registration ----

namespace {
// Rows that registerOutputSettingsRows adds by literal name. A row added there needs its name here
// too, or it stays registered after unregisterOutputSettingsRows; the auto-assign rows are covered
// by their table.
const char* const kRowNames[] = {"RenderingEnginePicker", "DefaultFormatPicker", "OutputColorSpacePicker",
                                 "DisplayShareCursorToggle", "OfflineParticipantMatchingPicker"};
}

void registerOutputSettingsRows()
{
    GeneralSettingsRows::registerRow(QStringLiteral("RenderingEnginePicker"), makeRenderingEnginePicker);
    // The wrapper supplies the format list, which is fetched each time the row is built, not once
    // at registration.
    GeneralSettingsRows::registerRow(QStringLiteral("DefaultFormatPicker"), [](QWidget* parent) {
        return makeDefaultFormatPicker(DefaultFormatMenu(MOSCStreamManager::defaultResolutionOptions()), parent);
    });
    GeneralSettingsRows::registerRow(QStringLiteral("OutputColorSpacePicker"), makeOutputColorSpacePicker);
    GeneralSettingsRows::registerRow(QStringLiteral("DisplayShareCursorToggle"), makeDisplayShareCursorToggle);
    // Each factory keeps its own copy of the row name for makeAutoAssignToggle, since it is called
    // with nothing but the parent.
    for (const auto& t : kAutoAssignToggles)
        GeneralSettingsRows::registerRow(QString::fromLatin1(t.rowName), [name = QString::fromLatin1(t.rowName)](
                                                                             QWidget* parent) {
            return makeAutoAssignToggle(name, parent);
        });
    GeneralSettingsRows::registerRow(QStringLiteral("OfflineParticipantMatchingPicker"),
                                     makeOfflineParticipantMatchingPicker);
}

void unregisterOutputSettingsRows()
{
    for (const char* name : kRowNames)
        GeneralSettingsRows::unregisterRow(QString::fromLatin1(name));
    for (const auto& t : kAutoAssignToggles)
        GeneralSettingsRows::unregisterRow(QString::fromLatin1(t.rowName));
}

} // namespace mivo::ui
