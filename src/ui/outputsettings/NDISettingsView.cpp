/*
 * Builds the NDI settings page in its constructor and ties each control to an NDISettingsModel. An
 * operator's change goes to the model, and where other controls depend on it refresh() then shows
 * the model's state again. The controls are mostly wired to signals that only user action sends,
 * so that refresh() can set them without triggering the change handlers. The interface check boxes
 * are built separately by rebuildAdapters(), whenever the model's list of detected interfaces
 * reports a change.
 */
#include "ui/outputsettings/NDISettingsView.h"

#include "ui/controls/InfoPopover.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include "streams/OutputEngine.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// Each button's id is its position in `labels`, and for codec, profile and bandwidth that id is
// the number the model stores. Reordering the labels would change the meaning of saved settings.
QButtonGroup* radioGroup(const QStringList& labels, QWidget* owner, QLayout* into)
{
    // Radio buttons under one parent normally exclude each other. The group limits this to its own
    // buttons, which the codec and bandwidth rows need because both live in hx3_.
    auto* group = new QButtonGroup(owner);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QRadioButton(labels[i], owner);
        group->addButton(b, i);
        row->addWidget(b);
    }
    row->addStretch(1);
    into->addItem(row);
    return group;
}

// The groups take the operator's choice from `idClicked` only, so checking
// a button to show the model's value sends nothing back.
void check(QButtonGroup* group, int id)
{
    // An id without a button, such as an unexpected stored number, leaves the present choice as it
    // is.
    if (QAbstractButton* button = group->button(id))
        button->setChecked(true);
}

QLabel* header(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    settingHeaderStyle(l);
    return l;
}

void paintWell(QToolButton* well, const QColor& color)
{
    QPixmap pm(28, 18);
    pm.fill(color);
    well->setIcon(QIcon(pm));
    well->setIconSize(pm.size());
}

} // namespace

// Creates the widgets from top to bottom, then makes the connections, and only at the end loads
// the model's values. Without a library from the caller the page makes its own.
NDISettingsView::NDISettingsView(QWidget* parent, std::shared_ptr<NDILibrary> library)
    : QWidget(parent),
      model_(std::make_unique<NDISettingsModel>(library ? std::move(library) : std::make_shared<NDILibrary>()))
{
    setObjectName(QStringLiteral("NDISettingsView"));
    setMaximumWidth(680);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 8);

    // 1. NDI output mode.
    v->addWidget(header(QStringLiteral("NDI output mode"), this));
    v->addWidget(new QLabel(QStringLiteral("NDI mode"), this));
    mode_ = radioGroup({QStringLiteral("NDI Full Bandwidth"), QStringLiteral("NDI HX3")}, this, v->layout());
    // The HX3 controls share one container so that refresh() can hide or show them together with
    // the mode.
    hx3_ = new QWidget(this);
    hx3_->setObjectName(QStringLiteral("hx3Controls"));
    auto* hx = new QVBoxLayout(hx3_);
    hx->setContentsMargins(16, 0, 0, 0);
    proxy_ = new ToggleSwitch;
    hx->addWidget(makeFormRow(QStringLiteral("Enable proxy stream"), proxy_, hx3_));
    hx->addWidget(new QLabel(QStringLiteral("Video codec"), hx3_));
    codec_ = radioGroup({QStringLiteral("H.264"), QStringLiteral("H.265 (HEVC)")}, hx3_, hx);
    hevcWarning_ = new QLabel(nditext::hevcWarning, hx3_);
    hevcWarning_->setObjectName(QStringLiteral("ndiHevcWarning"));
    hevcWarning_->setStyleSheet(QStringLiteral("color: orange;"));
    hx->addWidget(hevcWarning_);
    hx->addWidget(new QLabel(QStringLiteral("Encoding profile"), hx3_));
    profileBox_ = new QWidget(hx3_);
    auto* pl = new QVBoxLayout(profileBox_);
    pl->setContentsMargins(0, 0, 0, 0);
    // These are the H.264 names. For HEVC, refresh() renames the first two buttons and hides the
    // third, so the ids 0 and 1 serve both codecs.
    profile_ = radioGroup({QStringLiteral("Baseline"), QStringLiteral("Main"), QStringLiteral("High")}, profileBox_, pl);
    hx->addWidget(profileBox_);
    hx->addWidget(new QLabel(QStringLiteral("Bandwidth control"), hx3_));
    bandwidth_ = radioGroup({QStringLiteral("Automatic"), QStringLiteral("Manual")}, hx3_, hx);
    bitrateRow_ = new QWidget(hx3_);
    auto* br = new QHBoxLayout(bitrateRow_);
    br->setContentsMargins(0, 0, 0, 0);
    br->addWidget(new QLabel(QStringLiteral("Target bitrate"), bitrateRow_));
    bitrate_ = new QSpinBox(bitrateRow_);
    bitrate_->setObjectName(QStringLiteral("targetBitrate"));
    bitrate_->setRange(-999, 9999); // what was typed is stored; the commit corrects it
    bitrate_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    bitrate_->setFixedWidth(80);
    // The filter reports focus to eventFilter(), which needs it to remember the value before
    // typing begins. The groups and discovery fields do the same.
    bitrate_->installEventFilter(this);
    br->addWidget(bitrate_);
    auto* unit = new QLabel(QStringLiteral("Mbps (1\u2013100)"), bitrateRow_);
    unit->setForegroundRole(QPalette::PlaceholderText);
    br->addWidget(unit);
    br->addStretch(1);
    hx->addWidget(bitrateRow_);
    v->addWidget(hx3_);

    // 2. NDI discovery.
    v->addWidget(header(QStringLiteral("NDI discovery"), this));
    v->addWidget(titleWithInfo(QStringLiteral("Groups"), new InfoPopoverIcon(nditext::groupsInfo, 0, 8), this));
    groups_ = new QLineEdit(this);
    groups_->setObjectName(QStringLiteral("ndiGroupsField"));
    groups_->setPlaceholderText(QStringLiteral("Public (default)"));
    groups_->setFixedWidth(300);
    groups_->installEventFilter(this);
    v->addWidget(groups_);
    groupsWarning_ = new QLabel(this);
    groupsWarning_->setObjectName(QStringLiteral("ndiGroupsWarning"));
    groupsWarning_->setStyleSheet(QStringLiteral("color: #FF453A;"));
    v->addWidget(groupsWarning_);
    // 3. Discovery server.
    v->addWidget(titleWithInfo(QStringLiteral("Discovery server"), new InfoPopoverIcon(nditext::discoveryInfo, 0, 8), this));
    discovery_ = new QLineEdit(this);
    discovery_->setObjectName(QStringLiteral("ndiDiscoveryField"));
    discovery_->setPlaceholderText(QStringLiteral("None \u2014 use mDNS (default)"));
    discovery_->setFixedWidth(300);
    discovery_->installEventFilter(this);
    v->addWidget(discovery_);

    // 4. Network adapters.
    v->addWidget(header(QStringLiteral("Network adapters"), this));
    auto* adaptersHeader = new QHBoxLayout;
    adaptersHeader->addWidget(
        titleWithInfo(QStringLiteral("Allowed interfaces"), new InfoPopoverIcon(nditext::adaptersInfo, 0, 8), this));
    adaptersHeader->addStretch(1);
    auto* refreshButton = new QToolButton(this);
    refreshButton->setObjectName(QStringLiteral("refreshInterfaces"));
    refreshButton->setAutoRaise(true);
    refreshButton->setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), Theme::secondaryLabel(), 14));
    refreshButton->setToolTip(QStringLiteral("Refresh network interfaces"));
    adaptersHeader->addWidget(refreshButton);
    v->addLayout(adaptersHeader);
    // The check boxes get a container and layout of their own, so rebuildAdapters() can empty it
    // without touching the rest of the page.
    adapters_ = new QWidget(this);
    adapters_->setObjectName(QStringLiteral("ndiAdapters"));
    adaptersLayout_ = new QVBoxLayout(adapters_);
    adaptersLayout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(adapters_);

    // 5. Multicast.
    v->addWidget(header(QStringLiteral("Multicast"), this));
    multicast_ = new QCheckBox(QStringLiteral("Enable multicast sending"), this);
    auto* mc = new QHBoxLayout;
    mc->addWidget(multicast_);
    mc->addWidget(new InfoPopoverIcon(nditext::multicastInfo, 0, 8, this));
    mc->addStretch(1);
    v->addLayout(mc);

    // 6. Tally.
    v->addWidget(header(QStringLiteral("Tally"), this));
    tallyBorder_ = new QCheckBox(QStringLiteral("Show tally border"), this);
    auto* tb = new QHBoxLayout;
    tb->addWidget(tallyBorder_);
    tb->addWidget(new InfoPopoverIcon(nditext::tallyInfo, 0, 8, this));
    tb->addStretch(1);
    v->addLayout(tb);
    // Builds one colour row and hands the two buttons back through the pointer references, which
    // refresh() later uses. `program` is captured by value and decides on each click which of the
    // two colours is read and written.
    auto colorRow = [this, v](const QString& label, QToolButton*& well, QToolButton*& reset, bool program) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, this));
        row->addStretch(1);
        well = new QToolButton(this);
        well->setObjectName(program ? QStringLiteral("programColorWell") : QStringLiteral("previewColorWell"));
        reset = new QToolButton(this);
        reset->setAutoRaise(true);
        reset->setIcon(symbolIcon(QStringLiteral("arrow.uturn.backward"), Theme::secondaryLabel(), 14));
        reset->setToolTip(QStringLiteral("Reset to default"));
        row->addWidget(well);
        row->addWidget(reset);
        v->addLayout(row);
        connect(well, &QToolButton::clicked, this, [this, program] {
            const QColor start = program ? model_->programColor() : model_->previewColor();
            const QColor picked = QColorDialog::getColor(start, this);
            // Cancelling the dialog returns an invalid colour, and the stored one then stays.
            if (!picked.isValid())
                return;
            program ? model_->setProgramColor(picked) : model_->setPreviewColor(picked);
            refresh();
        });
        connect(reset, &QToolButton::clicked, this, [this, program] {
            program ? model_->resetProgramColor() : model_->resetPreviewColor();
            refresh();
        });
    };
    // Both rows must exist before the first refresh(), which paints the wells and enables the
    // reset buttons through these members.
    colorRow(QStringLiteral("Program border color"), programWell_, programReset_, true);
    colorRow(QStringLiteral("Preview border color"), previewWell_, previewReset_, false);

    // Changes.
    connect(mode_, &QButtonGroup::idClicked, this, [this](int id) {
        model_->setNdiMode(id == 1 ? QStringLiteral("hx3") : QStringLiteral("fullBandwidth"));
        refresh();
    });
    // No refresh here: no other control on the page depends on the proxy switch. The codec, by
    // contrast, affects the warning and the profile buttons.
    connect(proxy_, &QAbstractButton::clicked, this, [this](bool on) { model_->setProxyStreamEnabled(on); });
    connect(codec_, &QButtonGroup::idClicked, this, [this](int id) {
        model_->setCodec(id);
        refresh();
    });
    connect(profile_, &QButtonGroup::idClicked, this, [this](int id) { model_->setEncodingProfile(id); });
    connect(bandwidth_, &QButtonGroup::idClicked, this, [this](int id) {
        model_->setBitrateMode(id);
        refresh();
    });
    // Typing stores each valid number at once, without sending it to the outputs. Sending waits
    // for editingFinished, which comes with Return or when the field loses focus.
    connect(bitrate_, &QSpinBox::valueChanged, this, [this](int v) { model_->setManualBitrateField(v); });
    connect(bitrate_, &QSpinBox::editingFinished, this, [this] {
        model_->commitManualBitrate();
        refresh();
    });
    // Refreshing on each keystroke keeps the byte-limit warning up to date while the operator
    // types. The discovery field has no such warning and only stores its text.
    connect(groups_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_->editGroups(t);
        refresh();
    });
    connect(groups_, &QLineEdit::editingFinished, this, [this] {
        model_->commitGroups();
        refresh();
    });
    connect(discovery_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->editDiscovery(t); });
    connect(discovery_, &QLineEdit::editingFinished, this, [this] {
        model_->commitDiscovery();
        refresh();
    });
    connect(refreshButton, &QToolButton::clicked, this, [this] { model_->refreshInterfaces(); });
    // Takes effect on the click: the model rebuilds the configuration and makes the NDI outputs
    // anew.
    connect(multicast_, &QCheckBox::clicked, this, [this](bool on) { model_->setMulticastEnabled(on); });
    connect(tallyBorder_, &QCheckBox::clicked, this, [this](bool on) { model_->setShowTallyBorder(on); });
    // A refresh, whether from the button or from a network change reported by the engine, only
    // sets the model's list. This observer turns the new list into check boxes.
    interfacesSub_ = model_->detectedInterfaces.observe([this](const auto&, const auto&) { rebuildAdapters(); });
    interfaceNotification_ = outputengine::observeNetworkInterfaces([this] { model_->refreshInterfaces(); });

    model_->refreshInterfaces();
    // Called directly as well, so that the section is filled even if the refresh above notified
    // nobody, for example because the list was empty and stayed empty.
    rebuildAdapters();
    refresh();
}

// Left to itself, QWidget's destructor would delete the child widgets after model_ is already
// gone, and a signal sent by a dying field would then reach a destroyed model. Deleting the direct
// children here takes their own children along while the model still exists.
NDISettingsView::~NDISettingsView()
{
    // The cells call the model until they go: they go first.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// Typing overwrites the stored value, so the value at focus is the only thing a later commit can
// compare with. Without it, leaving an unchanged field could restart the outputs.
bool NDISettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // The before-edit values are taken when a field gains focus.
    if (event->type() == QEvent::FocusIn) {
        if (watched == groups_)
            model_->groupsFieldFocused();
        else if (watched == discovery_)
            model_->discoveryFieldFocused();
        else if (watched == bitrate_)
            model_->bitrateFieldFocused();
    }
    // The event is passed on, so the field still handles its focus as usual.
    return QWidget::eventFilter(watched, event);
}

// Copies the model's whole state into the controls and can follow any change. It leaves out the
// interface check boxes, which rebuildAdapters() keeps.
void NDISettingsView::refresh()
{
    check(mode_, model_->isHX3() ? 1 : 0);
    hx3_->setVisible(model_->isHX3());
    proxy_->setChecked(model_->proxyStreamEnabled()); // the switches take clicks only
    check(codec_, model_->codec());
    hevcWarning_->setVisible(model_->showsHEVCWarning());
    // The same buttons serve both codecs: ids 0, 1 and 2 read Baseline, Main and High for H.264,
    // while 0 and 1 read Main and Main 10 for HEVC. The labels are set before the codec's own
    // stored profile is checked.
    const bool hevc = model_->codec() == 1;
    profile_->button(0)->setText(hevc ? QStringLiteral("Main") : QStringLiteral("Baseline"));
    profile_->button(1)->setText(hevc ? QStringLiteral("Main 10") : QStringLiteral("Main"));
    profile_->button(2)->setVisible(!hevc);
    check(profile_, model_->encodingProfile());
    check(bandwidth_, model_->bitrateMode());
    // In automatic mode the row stays visible but disabled, so the stored bitrate can still be
    // seen.
    bitrateRow_->setEnabled(model_->bitrateMode() == 1);
    // A field with focus keeps its text, so that a refresh during typing does not replace it or
    // move the cursor. The corrected value appears with a refresh after the focus has left: 250
    // then shows as 100. The two text fields below follow the same rule.
    if (!bitrate_->hasFocus())
        bitrate_->setValue(model_->manualBitrateMbps()); // its echo stores the same number again
    if (!groups_->hasFocus())
        groups_->setText(model_->groups());
    const auto warning = model_->groupsWarning();
    groupsWarning_->setText(warning.value_or(QString()));
    groupsWarning_->setVisible(warning.has_value());
    if (!discovery_->hasFocus())
        discovery_->setText(model_->discoveryServer());
    multicast_->setChecked(model_->multicastEnabled());
    tallyBorder_->setChecked(model_->showTallyBorder());
    paintWell(programWell_, model_->programColor());
    paintWell(previewWell_, model_->previewColor());
    programReset_->setEnabled(model_->canResetProgramColor());
    previewReset_->setEnabled(model_->canResetPreviewColor());
}

// Throws away the old rows and makes one check box for each detected interface, or a single grey
// line when there is none. The old boxes are deleted at once, so this must not run from a signal
// of one of them.
void NDISettingsView::rebuildAdapters()
{
    while (QLayoutItem* item = adaptersLayout_->takeAt(0)) {
        // A layout item does not own its widget, so the two are deleted separately.
        delete item->widget();
        delete item;
    }
    const auto& list = model_->detectedInterfaces.get();
    if (list.empty()) {
        auto* none = new QLabel(nditext::noInterfaces, adapters_);
        none->setForegroundRole(QPalette::PlaceholderText);
        adaptersLayout_->addWidget(none);
        return;
    }
    // Taken from the stored names, not from the old boxes. A selected interface that is not
    // detected has no box but stays selected in the defaults.
    const QSet<QString> selected = model_->selectedAdapterNames();
    for (const auto& i : list) {
        auto* box = new QCheckBox(i.label(), adapters_);
        // Set before the connection is made, because toggled also fires for changes made by code.
        // The other way round, showing each selected interface would store the list again and
        // restart the NDI outputs.
        box->setChecked(selected.contains(i.name));
        // The name is copied into the handler, since the list it comes from is replaced by the
        // next refresh.
        connect(box, &QCheckBox::toggled, this, [this, name = i.name](bool on) { model_->toggleAdapter(name, on); });
        adaptersLayout_->addWidget(box);
    }
}

} // namespace mivo::ui
