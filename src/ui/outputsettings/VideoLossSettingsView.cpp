/*
 * Builds the settings page and its live preview. The upper controls are made once; the rows below
 * belong to one target and are rebuilt by rebuildTargetRows when the model reports another one.
 * Data runs in a circle: a control writes to the settings object, whose observers then redraw the
 * preview and run the local function show, which copies the values back into the controls. To keep
 * that circle from feeding itself, controls listen to signals that only the operator causes, or,
 * for the slider, compare with the stored value first. Handlers of the target's controls hold the
 * settings weakly and do nothing once they are gone.
 */
#include "ui/outputsettings/VideoLossSettingsView.h"

#include "ui/outputsettings/OutputSettingsRows.h"
#include "ui/outputsettings/RowWidgets.h"
#include "ui/outputsettings/VideoLossPreview.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/SharedViews.h"

#include "meeting/auth/UserInformationService.h"
#include "participants/ProfilePictureGenerator.h"
#include "participants/SdkAccess.h"
#include "streams/videoloss/StreamVideoLoss.h"

#include "streams/OutputEngine.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace mivo::ui {

namespace {

const QString kPlaceholder = QStringLiteral(":/mivo/outputsettings/profile.placeholder.png");

// Gives none alike for an absent path, an empty one, a missing file and a file that does not
// decode, so callers need just one fallback.
std::optional<QImage> readable(const std::optional<QString>& path)
{
    if (!path || path->isEmpty() || !QFile::exists(*path))
        return std::nullopt;
    return loadPreviewImage(*path);
}

// A colour well: a swatch that opens the colour panel.
QToolButton* colorWell(const QColor& color, QWidget* parent)
{
    auto* well = new QToolButton(parent);
    QPixmap pm(28, 18);
    pm.fill(color);
    well->setIcon(QIcon(pm));
    well->setIconSize(pm.size());
    return well;
}

} // namespace

// ---- preview ----

VideoLossPreviewView::VideoLossPreviewView(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("VideoLossPreviewView"));
    setFixedSize(kWidth, kHeight);
    auto& users = UserInformationService::shared().myUserInfo;
    // A changed account asks for its picture and redraws at once with whatever is available;
    // avatarSub_ redraws again when the download arrives. Until setTarget has been called,
    // recompute returns without drawing.
    userSub_ = users.observe([this](const auto& info, const auto&) {
        avatar_.downloadAvatarIfNeeded(info ? info->pic_url : std::nullopt);
        recompute();
    });
    avatarSub_ = avatar_.downloadedAvatar.observe([this](const auto&, const auto&) { recompute(); });
    // Requests the picture of the user already signed in. It comes after the subscription to
    // downloadedAvatar, so a result that arrives quickly is still noticed.
    avatar_.downloadAvatarIfNeeded(users.get() ? users.get()->pic_url : std::nullopt);
}

// The settings must not be null, as they are observed right away. The stream may be null, as there
// need be no output behind the settings; the participant subscription is then emptied, so the
// previous output's participant no longer counts.
void VideoLossPreviewView::setTarget(VideoLossSettingsPtr settings, MISOStreamPtr stream)
{
    settings_ = std::move(settings);
    stream_ = stream;
    settingsSub_ = settings_->observe([this](VideoLossSettings::Field) { recompute(); });
    participantSub_ = stream ? stream->participant.observe([this](const auto&, const auto&) { recompute(); })
                             : Subscription();
    recompute();
}

std::optional<QImage> VideoLossPreviewView::avatarImage(QString* name) const
{
    const auto stream = stream_.lock();
    const MOSCParticipantPtr who = stream ? stream->participant.get() : nullptr;
    const auto& info = UserInformationService::shared().myUserInfo.get();
    *name = previewParticipantName(who ? std::optional<qint64>(who->mivoID.get()) : std::nullopt,
                                   who ? who->userName.get() : std::nullopt,
                                   info ? std::optional<QString>(info->display_name) : std::nullopt);
    // The same test on the id as in previewParticipantName, so name and picture belong to the same
    // person. A participant without a readable avatar gets the placeholder and not the operator's
    // own picture.
    if (who && who->mivoID.get() > 0) {
        if (auto image = readable(VideoLossSources::shared().avatarPath(who->mivoID.get())))
            return image;
        return loadPreviewImage(kPlaceholder);
    }
    // Without a participant the order is the SDK's avatar file for the user, then the downloaded
    // account picture, then the placeholder.
    const auto me = participants::sdk::myself();
    if (auto image = readable(me ? me->avatarPath : std::nullopt))
        return image;
    if (const auto& downloaded = avatar_.downloadedAvatar.get())
        return downloaded;
    return loadPreviewImage(kPlaceholder);
}

QImage VideoLossPreviewView::content() const
{
    const double w = kWidth, h = kHeight;
    auto fittedFile = [&](const std::optional<QString>& path) -> std::optional<QImage> {
        if (auto image = readable(path))
            return fittedImagePreview(*image, w, h);
        return std::nullopt;
    };
    // The test card is a fallback as well as a mode, and is itself replaced by black when its file
    // cannot be read.
    auto testcard = [&] { return fittedFile(VideoLossSources::shared().testcardPath()).value_or(solidBlack(w, h)); };
    switch (settings_->videoLossMode()) {
    case MISOVideoLossMode::Black: return solidBlack(w, h);
    case MISOVideoLossMode::Transparent:
    case MISOVideoLossMode::Freeze: return noPreviewCard(w, h);
    case MISOVideoLossMode::Image: {
        const auto& url = settings_->videoOffImageURL();
        // A missing URL, a URL that is not a local file (toLocalFile gives an empty string) and an
        // unreadable picture end alike: the test card is shown, or black without one. Colour bars
        // below go straight to black.
        return fittedFile(url ? std::optional<QString>(url->toLocalFile()) : std::nullopt).value_or(testcard());
    }
    case MISOVideoLossMode::Testcard: return testcard();
    case MISOVideoLossMode::ColorBars: {
        const auto url = VideoLossSources::shared().colorBarsURL();
        return fittedFile(url ? std::optional<QString>(url->toLocalFile()) : std::nullopt).value_or(solidBlack(w, h));
    }
    case MISOVideoLossMode::ProfilePicture: {
        QString name;
        auto picture = avatarImage(&name);
        return drawProfilePicturePreview(profilePreviewInput(*settings_, name, std::move(picture)), w, h);
    }
    }
    // Reached only when the mode holds a value outside the cases above.
    return solidBlack(w, h);
}

void VideoLossPreviewView::recompute()
{
    if (!settings_)
        return;
    picture_ = content();
    QPixmap pm = QPixmap::fromImage(picture_);
    setPixmap(pm);
}

// ---- page ----

VideoLossSettingsView::VideoLossSettingsView(std::shared_ptr<StreamManagerModel> manager, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<VideoLossPageModel>(std::move(manager)))
{
    setObjectName(QStringLiteral("VideoLossSettingsView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    auto* header = new QLabel(QStringLiteral("Video loss settings"), this);
    settingHeaderStyle(header);
    v->addWidget(header);

    // 1. Preview, centred.
    preview_ = new VideoLossPreviewView(this);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(preview_);
    centred->addStretch(1);
    v->addLayout(centred);

    // 2. Delay: the library's one time, read when shown, never written by showing.
    auto* delay = new QWidget(this);
    auto* dl = new QHBoxLayout(delay);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(0);
    auto* delayGroup = new QButtonGroup(delay);
    for (auto mode : {VideoLossDelayMode::low, VideoLossDelayMode::medium, VideoLossDelayMode::high}) {
        auto* b = new QPushButton(videoLossDelayLabel(mode), delay);
        b->setObjectName(QStringLiteral("videoLossDelay_") + videoLossDelayLabel(mode));
        b->setCheckable(true);
        b->setStyleSheet(segmentStyleSheet(mode == VideoLossDelayMode::low, mode == VideoLossDelayMode::high));
        // The button's id is the enum value, which lets the click handler below cast the id back
        // to a mode.
        delayGroup->addButton(b, int(mode));
        dl->addWidget(b);
    }
    // A stored time need not be one of the three choices: 0.7 s checks Medium and stays 0.7 until
    // a button is clicked. Clicking Medium then writes 1.0. setChecked does not emit idClicked.
    delayGroup->button(int(videoLossDelayModeFor(outputengine::properties().videoLossTime.get())))
        ->setChecked(true);
    connect(delayGroup, &QButtonGroup::idClicked, this, [](int id) {
        outputengine::properties().videoLossTime.set(
            videoLossDelaySeconds(static_cast<VideoLossDelayMode>(id)));
    });
    v->addWidget(makeFormRow(QStringLiteral("Video loss delay time"), delay, this));

    // 3. Per-output switch.
    auto* perOutput = new ToggleSwitch;
    perOutput->setObjectName(QStringLiteral("perOutputVideoLoss"));
    // Set before the connection below, because setChecked emits toggled and would otherwise call
    // the manager's setter just by opening the page.
    perOutput->setChecked(model_->manager().perOutputVideoLossEnabled());
    connect(perOutput, &QAbstractButton::toggled, this,
            [this](bool on) { model_->manager().setPerOutputVideoLossEnabled(on); });
    v->addWidget(makeFormRow(QStringLiteral("Per-output video loss settings"), perOutput, this));

    // 4. Output menu.
    outputMenu_ = new QComboBox;
    outputMenu_->setObjectName(QStringLiteral("videoLossOutputMenu"));
    // The item's data is the output's id, stored by refreshOutputMenu, so the choice does not
    // depend on the position in the list.
    connect(outputMenu_, &QComboBox::activated, this, [this](int i) {
        model_->chooseOutput(outputMenu_->itemData(i).toUuid());
    });
    outputRow_ = makeFormRow(QStringLiteral("Output"), outputMenu_, this);
    v->addWidget(outputRow_);

    // 5–14, per target.
    targetRows_ = new QWidget(this);
    // This container and its layout stay for the life of the page; a change of target replaces
    // only what the layout holds.
    targetLayout_ = new QVBoxLayout(targetRows_);
    targetLayout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(targetRows_);
    v->addStretch(1);

    // Subscribed before shown(), which may select an output and so report a change. The two direct
    // calls after it fill the page when nothing was reported; if something was, the second rebuild
    // finds the same target and returns.
    targetSub_ = model_->targetChanges.observe([this](auto, auto) {
        refreshOutputMenu();
        rebuildTargetRows();
    });
    // A rename while the page is open shows in the menu at once.
    namesSub_ = model_->nameChanges.observe([this](auto, auto) { refreshOutputMenu(); });
    model_->shown();
    refreshOutputMenu();
    rebuildTargetRows();
}

// C++ destroys the members, model_ among them, before the QWidget base deletes its children.
// Deleting the direct children here reverses that order for the controls whose handlers use
// model_.
VideoLossSettingsView::~VideoLossSettingsView()
{
    // The cells call the model until they go: they go first.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// Finds the slider by the object name given in rebuildTargetRows. Each rebuild makes a new slider,
// so a caller should not keep the pointer across a change of target.
QSlider* VideoLossSettingsView::sizeSlider() const
{
    return targetRows_->findChild<QSlider*>(QStringLiteral("profilePictureSize"));
}

void VideoLossSettingsView::refreshOutputMenu()
{
    const bool perOutput = model_->manager().perOutputVideoLossEnabled();
    outputRow_->setVisible(perOutput);
    outputMenu_->clear(); // the menu takes the operator's choice from `activated` only
    for (const auto& s : model_->manager().streams.get())
        outputMenu_->addItem(s->name.get(), s->id);
    outputMenu_->setEnabled(outputMenu_->count() > 0);
    const auto id = model_->selectedStreamID.get();
    // Set after the loop, since adding to an empty combo box can select its first item by itself.
    // An id that is no longer listed makes findData return -1, as does having no selection, and
    // the placeholder text then shows.
    outputMenu_->setCurrentIndex(id ? outputMenu_->findData(*id) : -1);
    outputMenu_->setPlaceholderText(model_->outputMenuLabel());
}

void VideoLossSettingsView::rebuildTargetRows()
{
    const VideoLossSettingsPtr settings = model_->editingSettings();
    // The key joins the target's id with the address of its settings, so a rebuild also happens
    // when the same target gets another settings object. If both are unchanged the rows stay, and
    // a report of a change that leaves the target alone does not destroy a slider in the middle of
    // a drag.
    const QString target = model_->targetID() + QString::number(quintptr(settings.get()));
    if (target == builtFor_)
        return;
    builtFor_ = target;
    // takeAt hands over the layout item but leaves the row widget alive under its parent, so both
    // are deleted. The handlers connected with a control as their context end with it.
    while (QLayoutItem* item = targetLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    preview_->setTarget(settings, model_->editingStream());
    // The handlers below capture this weak pointer so that the rows do not keep the settings
    // alive.
    std::weak_ptr<VideoLossSettings> weak = settings;
    QWidget* box = targetRows_;

    // 5. Mode.
    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("videoLossMode"));
    // The position in this list is cast to MISOVideoLossMode, and show() casts back, so the
    // strings must keep the order of the enum's values.
    mode->addItems(videoLossModeStrings());
    connect(mode, &QComboBox::activated, mode, [weak](int i) {
        if (auto s = weak.lock())
            s->setVideoLossMode(static_cast<MISOVideoLossMode>(i));
    });
    targetLayout_->addWidget(makeFormRow(QStringLiteral("Video loss mode"), mode, box));

    // 6. Image chooser (Image mode only).
    auto* imageBox = new QWidget;
    auto* il = new QHBoxLayout(imageBox);
    il->setContentsMargins(0, 0, 0, 0);
    auto* path = new ElidedLabel(imageBox);
    path->setObjectName(QStringLiteral("videoLossImagePath"));
    auto* browse = new QPushButton(QStringLiteral("browse"), imageBox);
    il->addWidget(path, 1);
    il->addWidget(browse);
    QWidget* imageRow = makeFormRow(QStringLiteral("Video loss image"), imageBox, box);
    targetLayout_->addWidget(imageRow);
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled chooser gives no URL and leaves the image as it was; the warning appears
        // only for a picture that the model refused.
        const auto url = imageFileChooser()(window());
        if (!url)
            return;
        if (!model_->chooseImage(*url))
            QMessageBox::warning(window(), QString(), QString::fromLatin1(VideoLossController::kImageTooLargeAlert));
    });

    // 7. Size: 15 steps, assigned while dragging.
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("profilePictureSize"));
    slider->setRange(0, kProfilePictureSizeSteps - 1);
    slider->setTracking(true);
    // While a tick costs more than a frame (16 outputs drawing their
    // pictures), further ticks wait for the next event-loop turn and only
    // the latest position is assigned; every assignment still runs onChange.
    struct Ticks {
        // Holds the one size waiting to be assigned; having a value also means that a queued call
        // is under way. lastCost starts at zero, so the first tick is assigned directly.
        std::optional<double> pending;
        Duration lastCost{};
    };
    auto ticks = std::make_shared<Ticks>();
    // The measured time covers the observers that the setter runs, such as the preview's redraw,
    // and not just storing the number. Both the direct and the queued route go through here, so
    // lastCost follows the latest assignment and direct assignment resumes when it becomes cheap
    // again.
    auto assign = [weak, ticks](double size) {
        auto s = weak.lock();
        if (!s)
            return;
        const auto t0 = std::chrono::steady_clock::now();
        s->setProfilePictureSize(size);
        ticks->lastCost = std::chrono::steady_clock::now() - t0;
    };
    connect(slider, &QSlider::valueChanged, slider, [assign, ticks, slider, weak](int step) {
        // Showing the target's size moves the slider to it: nothing to assign.
        if (const auto s = weak.lock(); s && !ticks->pending && step == profilePictureSizeStep(s->profilePictureSize()))
            return;
        // The test above asks for no pending size for a reason: with step 4 stored and step 6
        // waiting, dragging back to 4 has to replace the waiting size, or 6 would be assigned
        // after the slider had returned.
        const double size = profilePictureSizeForStep(step);
        if (ticks->lastCost <= kTickBudget) {
            assign(size);
            return;
        }
        // Later ticks only overwrite the pending size. Moving through steps 5, 6 and 7 before the
        // event loop turns queues one call, which assigns step 7.
        const bool scheduled = ticks->pending.has_value();
        ticks->pending = size;
        if (!scheduled)
            QMetaObject::invokeMethod(slider, [assign, ticks] {
                // The pending size is taken out before it is assigned, so that show(), run by the
                // assignment, finds nothing waiting, and a new tick can queue a call of its own.
                if (const auto next = std::exchange(ticks->pending, std::nullopt))
                    assign(*next);
            }, Qt::QueuedConnection);
    });
    QWidget* sizeRow = makeFormRow(QStringLiteral("Profile picture size"), slider, box);
    targetLayout_->addWidget(sizeRow);

    // 8, 11, 13. Switches.
    auto addSwitch = [&](const QString& label, const QString& name, std::function<void(VideoLossSettings&, bool)> set) {
        // The row and the switch are returned separately because show() hides the one and checks
        // the other.
        auto* t = new ToggleSwitch;
        t->setObjectName(name);
        connect(t, &QAbstractButton::clicked, t, [weak, set](bool on) { // clicks only: showing sends nothing
            if (auto s = weak.lock())
                set(*s, on);
        });
        QWidget* row = makeFormRow(label, t, box);
        targetLayout_->addWidget(row);
        return std::pair{row, t};
    };
    // 9, 10, 12. Colour wells: they start from their defaults, show the
    // target's colour, and assign only what the operator picks (in sRGB).
    auto addWell = [&](const QString& label, const QString& name, QColor start, bool alpha,
                       std::function<void(VideoLossSettings&, const QColor&)> set) {
        auto* well = colorWell(start, nullptr);
        well->setObjectName(name);
        // The property is the well's memory of its colour: the dialog opens with it, and show()
        // renews it together with the icon.
        well->setProperty("selectedColor", start);
        connect(well, &QToolButton::clicked, well, [well, weak, set, alpha] {
            const QColor picked = QColorDialog::getColor(well->property("selectedColor").value<QColor>(), well->window(),
                                                         QString(), alpha ? QColorDialog::ShowAlphaChannel
                                                                          : QColorDialog::ColorDialogOptions());
            // A cancelled dialog returns an invalid colour. The settings are locked only after the
            // dialog has closed, as they may have gone while it was open. The swatch is not
            // repainted here; that follows from the change in the settings.
            if (!picked.isValid())
                return;
            if (auto s = weak.lock())
                set(*s, picked.toRgb());
        });
        QWidget* row = makeFormRow(label, well, box); // in line with the other rows
        targetLayout_->addWidget(row);
        return std::pair{row, well};
    };
    auto rgba = [](const QColor& c) { return VideoLossColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; };
    auto [forceRow, force] = addSwitch(QStringLiteral("Force initials for all participants"),
                                       QStringLiteral("profilePictureForceInitials"),
                                       [](VideoLossSettings& s, bool on) { s.setProfilePictureForceInitials(on); });
    auto [bgRow, bgWell] = addWell(QStringLiteral("Background color"), QStringLiteral("profilePictureBackgroundColor"),
                                   toQColor(defaultVideoLossBackgroundColor()), true,
                                   [rgba](VideoLossSettings& s, const QColor& c) { s.setProfilePictureBackgroundColor(rgba(c)); });
    auto [icRow, icWell] = addWell(QStringLiteral("Initials color"), QStringLiteral("profilePictureInitialsColor"),
                                   Qt::white, false,
                                   [rgba](VideoLossSettings& s, const QColor& c) { s.setProfilePictureInitialsColor(rgba(c)); });
    auto [overrideRow, overrideSwitch] =
        addSwitch(QStringLiteral("Override initials background color"),
                  QStringLiteral("profilePictureOverrideInitialsBgColor"),
                  [](VideoLossSettings& s, bool on) { s.setProfilePictureOverrideInitialsBgColor(on); });
    auto [ibgRow, ibgWell] =
        addWell(QStringLiteral("Initials background color"), QStringLiteral("profilePictureInitialsBgColor"),
                MOSCProfilePictureGenerator::defaultInitialsBgColor(), false,
                [rgba](VideoLossSettings& s, const QColor& c) { s.setProfilePictureInitialsBgColor(rgba(c)); });
    auto [nameRow, nameSwitch] = addSwitch(QStringLiteral("Show participant name"),
                                           QStringLiteral("profilePictureShowName"),
                                           [](VideoLossSettings& s, bool on) { s.setProfilePictureShowName(on); });
    // 14. Output name on the picture.
    targetLayout_->addWidget(makeOutputNameOnImageToggle(settings, box));

    // Shows the target's values; assigns nothing.
    auto show = [=] {
        auto s = weak.lock();
        if (!s)
            return;
        const bool pp = s->videoLossMode() == MISOVideoLossMode::ProfilePicture;
        // The picker and the switches take the operator's picks and clicks
        // only; the slider assigns no size the target already has.
        mode->setCurrentIndex(int(s->videoLossMode()));
        // A stored size between two steps survives being shown: 0.42 puts the slider on step 6,
        // which stands for 0.40, and the handler computes step 6 for 0.42 as well and returns
        // without assigning.
        slider->setValue(profilePictureSizeStep(s->profilePictureSize()));
        force->setChecked(s->profilePictureForceInitials());
        overrideSwitch->setChecked(s->profilePictureOverrideInitialsBgColor());
        nameSwitch->setChecked(s->profilePictureShowName());
        imageRow->setVisible(s->videoLossMode() == MISOVideoLossMode::Image);
        path->setFullText(s->videoOffImageURL() ? s->videoOffImageURL()->toLocalFile() : QStringLiteral("not set"));
        for (QWidget* row : {sizeRow, forceRow, bgRow, icRow, overrideRow, nameRow})
            row->setVisible(pp);
        // This row depends on two settings: it needs the profile picture mode and the override
        // switch, so it appears as soon as the switch is turned on.
        ibgRow->setVisible(pp && s->profilePictureOverrideInitialsBgColor());
        auto paint = [](QToolButton* well, const std::optional<VideoLossColor>& c) {
            if (!c)
                return; // the well keeps its starting colour
            // The property and the icon change together, or the dialog would open with a colour
            // other than the one on the swatch.
            const QColor color = toQColor(*c);
            well->setProperty("selectedColor", color);
            QPixmap pm(28, 18);
            pm.fill(color);
            well->setIcon(QIcon(pm));
        };
        paint(bgWell, s->profilePictureBackgroundColor());
        paint(icWell, s->profilePictureInitialsColor());
        paint(ibgWell, s->profilePictureInitialsBgColor());
    };
    show();
    // Observes every field, so a new mode shows or hides its rows at once, and changes made
    // elsewhere appear as well. The subscription is handed over with the mode menu, a widget that
    // is deleted along with the rows that show() points to.
    keepWhile(mode, settings->observe([show](VideoLossSettings::Field) { show(); }));
}

} // namespace mivo::ui
