/*
 * Builds the OSC settings page: a tab picker over a stack that holds the scrollable form and the
 * commands page. The form writes edits straight to the engine's settings, and a change reported by
 * the engine comes back through follow(), which updates the control concerned. The two directions
 * don't chase each other: the form's switches and pickers listen to user signals only, and
 * follow() rewrites a text field only when it stands for another value. While OSC is off the form
 * holds just its switch; rebuild() deletes or creates the rest, and builtEnabled_ records which
 * state is on screen.
 */
#include "OscSettings.h"

#include "OscAllowListEditor.h"
#include "OscPortField.h"

#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"
#include "ui/shell/SettingsModel.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mivo {

namespace {
constexpr MOSCBaudRate kBaudRates[] = {MOSCBaudRate::fastest, MOSCBaudRate::ms500,   MOSCBaudRate::ms1000,
                                       MOSCBaudRate::ms2000,  MOSCBaudRate::ms5000,  MOSCBaudRate::ms10000,
                                       MOSCBaudRate::ms25000};
// The numbers skip 1, so a row's index is not its mode: row 1 is mode 2. The picker therefore
// keeps the mode as item data.
constexpr int kSubscribeModes[] = {0, 2, 3, 4};
const QString kHostInfo = QStringLiteral("The address of the machine that is listening");

QString baudRateLabel(MOSCBaudRate rate)
{
    return rate == MOSCBaudRate::fastest ? QStringLiteral("Fastest possible")
                                         : QString::number(int(rate)) + QStringLiteral("ms");
}

// Created on first use, so a factory can be set at any point of start-up. A page reads it once, in
// its constructor, and a factory set later has no effect on pages already made.
OscSettingsPage::CommandsPageFactory& commandsFactory()
{
    static OscSettingsPage::CommandsPageFactory f;
    return f;
}
} // namespace

QStringList baudRateLabels()
{
    QStringList out;
    for (MOSCBaudRate r : kBaudRates)
        out << baudRateLabel(r);
    return out;
}

QStringList subscribeModeLabels()
{
    QStringList out;
    for (int m : kSubscribeModes)
        out << subscribeModeLabel(m);
    return out;
}

// ---------------------------------------------------------------- interface picker

OscInterfacePicker::OscInterfacePicker(QWidget* parent) : QComboBox(parent)
{
    setAccessibleName(QStringLiteral("Listen to interface"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    reloadRows();
    selectEngineInterface();
    connect(this, &QComboBox::activated, this, &OscInterfacePicker::choose);
}

void OscInterfacePicker::reloadRows()
{
    const int current = currentIndex();
    // Copied out, because rows_ is replaced below and an index would mean nothing in the new list.
    // Nothing is selected on the first call, when the picker is still empty.
    const std::optional<NetworkInterfaceData> selected =
        current >= 0 && std::size_t(current) < rows_.size() ? std::optional(rows_[std::size_t(current)]) : std::nullopt;
    // The picker takes the operator's choice from `activated` only, so
    // refilling and selecting here send nothing to the engine.
    rows_ = getAllNetworkInterfaces();
    clear();
    for (const auto& r : rows_)
        addItem(r.description);
    // A failed listing has no rows and leaves nothing selected (-1); otherwise row 0, "All", is
    // the fallback.
    int keep = rows_.empty() ? -1 : 0;
    // Name and description both have to match, so of an interface with two addresses the row of
    // the chosen address is kept, not merely the first of that name.
    if (selected)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i] == *selected) {
                keep = int(i);
                break;
            }
    setCurrentIndex(keep);
}

void OscInterfacePicker::selectEngineInterface()
{
    const auto& engineInterface = MOSCManager::shared().settings().interfaceName();
    // The engine knows a name, not an address, so the first row of that interface is taken. "All"
    // has no name and matches an engine without one.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].name == engineInterface) {
            setCurrentIndex(int(i));
            return;
        }
    // An interface that is not listed (gone since it was chosen): the first row, "All".
    setCurrentIndex(rows_.empty() ? -1 : 0);
}

void OscInterfacePicker::choose(int index)
{
    if (index < 0 || std::size_t(index) >= rows_.size())
        return;
    MOSCManager& engine = MOSCManager::shared();
    // A reference into rows_, which must not be refilled before setInterfaceName() is done with
    // it. follow() keeps to that, as it only changes the selection.
    const std::optional<QString>& name = rows_[std::size_t(index)].name;
    // Two rows for two addresses of eth0 carry the same name; going from one to the other causes
    // no restart.
    if (name == engine.settings().interfaceName())
        return;
    engine.settings().setInterfaceName(name);
    engine.restart();
}

void OscInterfacePicker::showPopup()
{
    // Done before the base class opens the list, so that it shows interfaces that came or went
    // since the last time.
    reloadRows();
    QComboBox::showPopup();
}

// ---------------------------------------------------------------- form

OscSettingsForm::OscSettingsForm(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("OSC settings"), this);
    header->setObjectName(QStringLiteral("oscSettingsHeader"));
    ui::settingHeaderStyle(header);
    column->addWidget(header);

    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("oscSettingsSection"));
    form_ = new QFormLayout(section);
    form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(section);
    column->addStretch(1);

    enable_ = new QCheckBox(QStringLiteral("Enable OSC"), section);
    enable_->setObjectName(QStringLiteral("enableOSC"));
    // setEnabled() can already have led to follow() and a rebuild. Comparing the engine with
    // builtEnabled_ afterwards avoids doing it twice, and also covers a call that changed nothing.
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
        MOSCManager::shared().settings().setEnabled(on);
        if (MOSCManager::shared().settings().enabled() != builtEnabled_)
            rebuild();
    });
    // Stays row 0 for good: rebuild() removes everything from row 1 on.
    form_->addRow(enable_);
    rebuild();
    // Settings also change elsewhere (an imported or cleared document, the
    // allow-list file, OSC commands): the form shows what the engine uses.
    engineWatch_ = MOSCManager::shared().settings().observeSettings([this](MOSCSetting setting) { follow(setting); });
}

OscSettingsForm::~OscSettingsForm() = default;

void OscSettingsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // OSC may have been switched elsewhere (an OSC command, an imported settings document).
    if (MOSCManager::shared().settings().enabled() != builtEnabled_)
        rebuild();
}

void OscSettingsForm::follow(MOSCSetting setting)
{
    const MOSCSettings& engine = MOSCManager::shared().settings();
    if (setting == MOSCSetting::enabled) {
        if (engine.enabled() != builtEnabled_)
            rebuild();
        return;
    }
    if (!builtEnabled_)
        return; // only the switch is shown
    switch (setting) {
    case MOSCSetting::host:
        // Typing in this field can also end up here, with equal texts. Setting the text again
        // would throw the cursor to the end in the middle of typing.
        if (host_->text() != engine.host())
            host_->setText(engine.host()); // its echo is the engine's own value: no change
        break;
    case MOSCSetting::txPort:
        txPort_->showPort(engine.txPort());
        break;
    case MOSCSetting::rxPort:
        rxPort_->showPort(engine.rxPort());
        break;
    case MOSCSetting::interfaceName:
        interface_->selectEngineInterface();
        break;
    case MOSCSetting::oscBaudRate:
        baudRate_->setCurrentIndex(baudRate_->findData(int(engine.oscBaudRate()))); // the operator's pick comes by `activated`
        break;
    case MOSCSetting::oscPrepend:
        // The engine keeps the header without its slashes: a text typed with
        // them already stands for it and stays as typed.
        if (MOSCSettings::normalizedPrepend(prepend_->text()) != engine.oscPrepend())
            prepend_->setText(engine.oscPrepend()); // its echo is the engine's own value: no change
        break;
    case MOSCSetting::enableAllowList:
    case MOSCSetting::allowListURL:
        allowList_->refresh();
        break;
    // The first was dealt with above, and the entries of the list have no control here. Without a
    // default label, a compiler that checks enum switches can point out a setting added later.
    case MOSCSetting::enabled:
    case MOSCSetting::allowList:
        break;
    }
}

void OscSettingsForm::rebuild()
{
    const bool on = MOSCManager::shared().settings().enabled();
    enable_->setChecked(on); // the switch takes clicks only
    // removeRow() deletes the row's widgets too. The switch in row 0 has to survive, as this can
    // run from within its clicked signal.
    while (form_->rowCount() > 1)
        form_->removeRow(1);
    host_ = nullptr;
    txPort_ = rxPort_ = nullptr;
    interface_ = nullptr;
    allowList_ = nullptr;
    baudRate_ = subscribe_ = nullptr;
    prepend_ = nullptr;
    subscribeWatch_.reset();
    builtEnabled_ = on;
    if (on)
        addControls();
}

void OscSettingsForm::addControls()
{
    QWidget* section = enable_->parentWidget();
    const MOSCSettings& engine = MOSCManager::shared().settings();

    // Transmission IP, with the info icon that explains it on hover.
    auto* hostLabel = new QWidget(section);
    auto* hostLabelRow = new QHBoxLayout(hostLabel);
    hostLabelRow->setContentsMargins(0, 0, 0, 0);
    hostLabelRow->setSpacing(4);
    // This label must be created before the icon's: rowTitles() takes the first QLabel it finds in
    // here as the title.
    hostLabelRow->addWidget(new QLabel(QStringLiteral("Transmission IP"), hostLabel));
    auto* info = new QLabel(hostLabel);
    info->setObjectName(QStringLiteral("hostInfo"));
    info->setPixmap(ui::symbolPixmap(QStringLiteral("info.circle"), 14, ui::Theme::secondaryLabel()));
    info->setToolTip(kHostInfo);
    hostLabelRow->addWidget(info);
    // The text is passed in before the signal is connected, so filling the field writes nothing
    // back.
    host_ = new QLineEdit(engine.host(), section);
    host_->setObjectName(QStringLiteral("transmissionIP"));
    host_->setAccessibleName(QStringLiteral("Transmission IP"));
    connect(host_, &QLineEdit::textChanged, this, [](const QString& t) { MOSCManager::shared().settings().setHost(t); });
    form_->addRow(hostLabel, host_);

    txPort_ = new OscPortField(QStringLiteral("Transmission port"), engine.txPort(),
                               [](std::uint16_t p) { MOSCManager::shared().settings().setTxPort(p); }, section);
    txPort_->setObjectName(QStringLiteral("transmissionPort"));
    form_->addRow(QStringLiteral("Transmission port"), txPort_);
    rxPort_ = new OscPortField(QStringLiteral("Receiving port"), engine.rxPort(),
                               [](std::uint16_t p) { MOSCManager::shared().settings().setRxPort(p); }, section);
    rxPort_->setObjectName(QStringLiteral("receivingPort"));
    form_->addRow(QStringLiteral("Receiving port"), rxPort_);

    interface_ = new OscInterfacePicker(section);
    interface_->setObjectName(QStringLiteral("listenInterface"));
    form_->addRow(QStringLiteral("Listen to interface"), interface_);

    allowList_ = new OscAllowListEditor(section);
    allowList_->setObjectName(QStringLiteral("allowList"));
    form_->addRow(allowList_);

    baudRate_ = new QComboBox(section);
    baudRate_->setObjectName(QStringLiteral("baudRate"));
    // The raw value travels as item data and is turned back by baudRateFromRaw(), which can refuse
    // it; the row's index is never sent to the engine.
    for (MOSCBaudRate r : kBaudRates)
        baudRate_->addItem(baudRateLabel(r), int(r));
    baudRate_->setCurrentIndex(baudRate_->findData(int(engine.oscBaudRate())));
    connect(baudRate_, &QComboBox::activated, this, [this](int index) {
        if (const auto rate = baudRateFromRaw(baudRate_->itemData(index).toInt()))
            MOSCManager::shared().settings().setOscBaudRate(*rate);
    });
    form_->addRow(QStringLiteral("OSC baud rate"), baudRate_);

    prepend_ = new QLineEdit(engine.oscPrepend(), section);
    prepend_->setObjectName(QStringLiteral("addressHeader"));
    prepend_->setPlaceholderText(QStringLiteral("/mivoosc"));
    connect(prepend_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.contains(QLatin1Char(' '))) {
            // Spaces have no place in an OSC address: they go as they are typed.
            const int cursor = prepend_->cursorPosition();
            // A space typed after "/mi" in "/mivo" gives "/mi vo" with the cursor at 4. One space
            // stands before it, so the cursor goes back to 3 in "/mivo".
            const int before = int(t.left(cursor).count(QLatin1Char(' ')));
            QString cleaned = t;
            cleaned.remove(QLatin1Char(' '));
            // This nested change publishes the cleaned text, and the return below keeps the spaced
            // one from the engine. setText() moves the cursor to the end, so the position is set
            // afterwards.
            prepend_->setText(cleaned); // comes back here without spaces
            prepend_->setCursorPosition(cursor - before);
            return;
        }
        MOSCManager::shared().settings().setOscPrepend(t);
    });
    form_->addRow(QStringLiteral("OSC address header"), prepend_);

    subscribe_ = new QComboBox(section);
    subscribe_->setObjectName(QStringLiteral("subscribeTo"));
    for (int m : kSubscribeModes)
        subscribe_->addItem(subscribeModeLabel(m), m);
    connect(subscribe_, &QComboBox::activated, this, [this](int index) {
        const int mode = subscribe_->itemData(index).toInt();
        if (const auto m = subscribeModeFromRaw(mode))
            MOSCParticipantManager::sharedManager().model().setSubscribeMode(*m);
    });
    // The participant model is not covered by engineWatch_, so the mode has its own subscription.
    // rebuild() resets it along with the picker it serves.
    subscribeWatch_ = MOSCParticipantManager::sharedManager().model().subscribeMode.observe(
        [this](const int&, const int&) { syncSubscribePicker(); });
    syncSubscribePicker();
    form_->addRow(QStringLiteral("Subscribe to"), subscribe_);
}

void OscSettingsForm::syncSubscribePicker()
{
    if (!subscribe_)
        return;
    subscribe_->setCurrentIndex(subscribe_->findData(MOSCParticipantManager::sharedManager().model().subscribeMode.get()));
}

// Gives one title per row: nine with OSC on, just "Enable OSC" with it off.
QStringList OscSettingsForm::rowTitles() const
{
    QStringList out;
    for (int row = 0; row < form_->rowCount(); ++row) {
        QLayoutItem* label = form_->itemAt(row, QFormLayout::LabelRole);
        // Rows added as a single widget (the switch and the allow-list editor) have no label item;
        // their widget spans both columns and the title comes from its check box.
        QLayoutItem* field = form_->itemAt(row, label ? QFormLayout::FieldRole : QFormLayout::SpanningRole);
        if (label && label->widget()) {
            if (auto* l = qobject_cast<QLabel*>(label->widget()))
                out << l->text();
            else if (auto* l2 = label->widget()->findChild<QLabel*>())
                out << l2->text();
        } else if (field && field->widget()) {
            if (auto* c = qobject_cast<QCheckBox*>(field->widget()))
                out << c->text();
            else if (auto* a = qobject_cast<OscAllowListEditor*>(field->widget()))
                out << a->toggle()->text();
        }
    }
    return out;
}

// ---------------------------------------------------------------- page

void OscSettingsPage::setCommandsPageFactory(CommandsPageFactory factory) { commandsFactory() = std::move(factory); }

OscSettingsPage::OscSettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* picker = new ui::CustomSegmentedTabPicker(
        QStringLiteral("OSC"), ui::ApplicationSettingsViewModel::shared().selectedOSCSettingsTab,
        {{int(ui::OSCSettingsTabs::settings), QStringLiteral("Settings")},
         {int(ui::OSCSettingsTabs::commands), QStringLiteral("Commands")}},
        this);
    picker->setObjectName(QStringLiteral("oscTabs"));
    if (auto* b = picker->segment(0))
        b->setIcon(ui::symbolIcon(QStringLiteral("square.grid.3x3.fill"), ui::Theme::primaryLabel(), 14));
    if (auto* b = picker->segment(1))
        b->setIcon(ui::symbolIcon(QStringLiteral("slash.commands"), ui::Theme::primaryLabel(), 14));
    auto* pickerRow = new QHBoxLayout();
    pickerRow->setContentsMargins(8, 8, 8, 4);
    pickerRow->addWidget(picker, 0, Qt::AlignHCenter);
    column->addLayout(pickerRow);

    stack_ = new QStackedWidget(this);
    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    form_ = new OscSettingsForm(scroll);
    scroll->setWidget(form_);
    // The order of the two pages matters: showSelectedTab() uses index 0 for the form and 1 for
    // the commands.
    stack_->addWidget(scroll);
    if (const auto& make = commandsFactory())
        commands_ = make(stack_);
    // Reached with no factory set and with one that returned null; either way the stack gets its
    // second page.
    if (!commands_) {
        auto* placeholder = new QLabel(QStringLiteral("Commands"), stack_);
        placeholder->setAlignment(Qt::AlignCenter);
        commands_ = placeholder;
    }
    stack_->addWidget(commands_);
    column->addWidget(stack_, 1);

    // The captured picker is a child of the page. tabWatch_ is a member and so is destroyed before
    // QWidget deletes the children.
    tabWatch_ = ui::ApplicationSettingsViewModel::shared().selectedOSCSettingsTab.observe(
        [this, picker](const ui::OSCSettingsTabs&, const ui::OSCSettingsTabs&) {
            picker->refresh();
            showSelectedTab();
        });
    showSelectedTab();
}

QWidget* OscSettingsPage::currentTab() const { return stack_->currentWidget(); }

void OscSettingsPage::showSelectedTab()
{
    const bool commands =
        ui::ApplicationSettingsViewModel::shared().selectedOSCSettingsTab.get() == ui::OSCSettingsTabs::commands;
    stack_->setCurrentIndex(commands ? 1 : 0);
}

QWidget* makeOscSettingsPage(QWidget* parent) { return new OscSettingsPage(parent); }

} // namespace mivo
