/*
 * Carries each stream's video loss settings over to its library output as a mode plus either a
 * picture URL or a drawn image. The free functions pick the settings in force (the stream's own or
 * the global ones) and write them to the output's model. The controller installs itself on the
 * stream manager model and calls those functions again when the global settings, the per-output
 * switch, a stream's own settings or the stream list change. It also logs reported losses and
 * checks a new loss image before the global settings take it. Callbacks hold weak pointers, so
 * none of them keeps the controller, the model or a stream alive.
 */
#include "streams/videoloss/StreamVideoLoss.h"

#include "streams/colorbars/MOSCColorBarsGenerator.h"

#include "participants/ProfilePictureGenerator.h"
#include "participants/SdkAccess.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/StreamModel.h"

#include "core/Logging.h"
#include "core/Notifications.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace mivo {

// Four app modes collapse into the library's Image mode; what tells them apart is the URL or image
// that applyVideoLoss sets. The switch has no default, so a compiler can warn about a new mode
// without a case, and the last return covers values outside the enum.
int libraryVideoLossMode(MISOVideoLossMode mode)
{
    switch (mode) {
    case MISOVideoLossMode::Black: return MISOLibVideoLossModeBlack;
    case MISOVideoLossMode::Transparent: return MISOLibVideoLossModeTransparent;
    case MISOVideoLossMode::Freeze: return MISOLibVideoLossModeFreeze;
    case MISOVideoLossMode::Image:
    case MISOVideoLossMode::Testcard:
    case MISOVideoLossMode::ColorBars:
    case MISOVideoLossMode::ProfilePicture: return MISOLibVideoLossModeImage;
    }
    return MISOLibVideoLossModeImage;
}

VideoLossSources VideoLossSources::defaults()
{
    VideoLossSources s;
    s.avatarPath = [](std::int64_t id) -> std::optional<QString> {
        // The id is narrowed to 32 bits below, so larger ones are refused first: 0x100000001 would
        // otherwise become 1 and fetch another user's avatar.
        if (id <= 0 || id > 0xFFFFFFFFLL)
            return std::nullopt;
        const auto user = participants::sdk::userByID(std::uint32_t(id));
        return user ? user->avatarPath : std::nullopt;
    };
    s.colorBarsURL = [] { return MOSCColorBarsGenerator::cachedColorBarsImageURL(); };
    s.testcardPath = []() -> std::optional<QString> {
        const QString path = QStringLiteral(":/mivo/videoloss/testcard.png");
        return QFile::exists(path) ? std::optional<QString>(path) : std::nullopt;
    };
    return s;
}

VideoLossSources& VideoLossSources::shared()
{
    static VideoLossSources s = defaults();
    return s;
}

// ---- one stream ----

const VideoLossSettingsPtr& effectiveVideoLoss(const MISOStream& stream, const StreamManagerModel& model)
{
    // Own settings count only while the per-output switch is on; with it off they stay stored but
    // unused. The result refers to the pointer held by the stream or the model, so it must not
    // outlive that holder.
    if (model.perOutputVideoLossEnabled() && stream.videoLoss)
        return stream.videoLoss;
    return model.globalVideoLoss;
}

void materializeVideoLossIfNeeded(MISOStream& stream, const StreamManagerModel& model)
{
    // Existing own settings are never overwritten, so repeated calls are harmless. The copy
    // separates the stream from the global object: later edits to one do not reach the other.
    if (stream.videoLoss)
        return;
    stream.videoLoss = model.globalVideoLoss->copy();
    stream.rewireVideoLossOnChange();
}

namespace {

std::optional<QColor> qcolor(const std::optional<VideoLossColor>& c)
{
    // An absent colour stays absent, so the generator can tell "not set" from a real colour such
    // as black.
    if (!c)
        return std::nullopt;
    return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue), float(c->alpha));
}

constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 1080;

} // namespace

// The URL and the drawn image exclude each other: each branch clears the one it does not use, so
// no picture from the previous mode is left behind. Outside profile picture mode the picture is
// set before the mode, so the output does not switch to Image with the old picture still in place.
// Without an output nothing happens.
void applyVideoLoss(MISOStream& stream, const StreamManagerModel& model, bool restart)
{
    const auto& out = stream.outputStream();
    if (!out)
        return;
    const VideoLossSettings& vl = *effectiveVideoLoss(stream, model);
    auto& lib = out->model();
    if (vl.videoLossMode() == MISOVideoLossMode::ProfilePicture) {
        lib.videoLossUrl.set(std::nullopt);
        updateProfilePictureVideoLossURL(stream, model);
    } else {
        lib.videoLossCGImage.set(nullptr);
        std::optional<QString> file;
        switch (vl.videoLossMode()) {
        case MISOVideoLossMode::Image:
            if (const auto& url = vl.videoOffImageURL()) {
                const QString path = url->isLocalFile() ? url->toLocalFile() : url->toString();
                if (QFileInfo(path).isReadable())
                    file = url->toString();
            }
            break;
        case MISOVideoLossMode::ColorBars:
            if (const auto url = VideoLossSources::shared().colorBarsURL())
                file = url->toString();
            break;
        default:
            // Black, Transparent and Freeze end up here along with Testcard, so they carry the
            // test card's path too, though their library mode is not Image.
            file = VideoLossSources::shared().testcardPath();
            break;
        }
        lib.videoLossUrl.set(file);
        lib.displayNameOnOutput.set(vl.displayOutputNameOnImage());
    }
    lib.videoLossMode.set(libraryVideoLossMode(vl.videoLossMode()));
    if (restart)
        out->restartStream();
}

void updateProfilePictureVideoLossURL(MISOStream& stream, const StreamManagerModel& model)
{
    const VideoLossSettings& vl = *effectiveVideoLoss(stream, model);
    const auto& out = stream.outputStream();
    // This can be called on its own, so it checks the mode itself and leaves outputs in other
    // modes untouched.
    if (vl.videoLossMode() != MISOVideoLossMode::ProfilePicture || !out)
        return;
    auto& lib = out->model();
    lib.videoLossMode.set(MISOLibVideoLossModeImage);
    // The output name setting is not consulted in this mode; whether a name shows is passed to the
    // generator instead.
    lib.displayNameOnOutput.set(false);
    const auto bg = qcolor(vl.profilePictureBackgroundColor());
    std::optional<QImage> image;
    const auto& p = stream.participant.get();
    // Only a participant with a positive id gets a portrait; an empty slot or an id of 0 gets the
    // plain background.
    if (p && p->mivoID.get() > 0) {
        const std::int64_t id = p->mivoID.get();
        image = MOSCProfilePictureGenerator::profilePictureCGImage(
            p->userName.get(), id, VideoLossSources::shared().avatarPath(id), kPictureWidth, kPictureHeight,
            vl.profilePictureSize(), vl.profilePictureForceInitials(), bg,
            vl.profilePictureOverrideInitialsBgColor() ? qcolor(vl.profilePictureInitialsBgColor()) : std::nullopt,
            qcolor(vl.profilePictureInitialsColor()), vl.profilePictureShowName());
    } else {
        image = MOSCProfilePictureGenerator::backgroundOnlyCGImage(kPictureWidth, kPictureHeight, bg);
    }
    // When the generator returns no image, the previous picture is cleared rather than kept.
    lib.videoLossCGImage.set(image ? std::make_shared<const QImage>(std::move(*image)) : nullptr);
}

// The stream keeps the episode beside its frame receiver, which ends it
// when pictures come back.
void enterExpectedVideoLoss(MISOStream& stream, const QString& reason) { stream.enterExpectedVideoLoss(reason); }

void exitExpectedVideoLoss(MISOStream& stream, const QString& reason) { stream.exitExpectedVideoLoss(reason); }

// ---- the model's side ----

std::shared_ptr<VideoLossController> VideoLossController::install(const std::shared_ptr<StreamManagerModel>& model)
{
    // Attaching is a separate step because weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object, which is not yet so inside the constructor.
    std::shared_ptr<VideoLossController> c(new VideoLossController(model));
    c->attach();
    return c;
}

VideoLossController::~VideoLossController()
{
    // Left in place, the validation hook would answer false for every URL once the controller is
    // gone.
    if (auto model = model_.lock()) {
        model->onGlobalVideoLossChange = nullptr;
        model->onPerOutputVideoLossEnabledWrite = nullptr;
        model->validateVideoOffImageURL = nullptr;
    }
}

void VideoLossController::attach()
{
    auto model = model_.lock();
    if (!model)
        return;
    std::weak_ptr<VideoLossController> weak = weak_from_this();
    // Taken before the hook is set, so a first write that repeats the current value is not
    // mistaken for a change.
    lastPerOutput_ = model->perOutputVideoLossEnabled();
    model->onGlobalVideoLossChange = [weak] {
        if (auto self = weak.lock())
            self->applyGlobal();
    };
    model->onPerOutputVideoLossEnabledWrite = [weak](bool enabled) {
        if (auto self = weak.lock())
            self->perOutputWritten(enabled);
    };
    model->validateVideoOffImageURL = [weak](const QUrl& url) {
        auto self = weak.lock();
        return self && self->validateAndCacheVideoOffImageURL(url);
    };
    streamsSub_ = model->streams.observe([weak](const std::vector<MISOStreamPtr>& now, const auto&) {
        if (auto self = weak.lock())
            self->hookStreams(now);
    });
    // Picks up the streams already in the list. Running again over the same list renews the
    // callbacks but draws nothing, as those streams are in hooked_.
    hookStreams(model->streams.get());
    auto& center = NotificationCenter::shared();
    lossSub_ = center.addObserver(QString::fromLatin1(MISOLibStreamVideoLossChangedNotification),
                                  [weak](const Notification& n) {
                                      if (auto self = weak.lock())
                                          self->lossReported(n);
                                  });
    // Only the cache is dropped when a meeting starts or ends; pictures already on the outputs
    // stay until something redraws them.
    const auto clear = [weak](const Notification&) {
        if (auto self = weak.lock())
            self->clearProfilePictureCache();
    };
    startSub_ = center.addObserver(QString::fromLatin1(MOSCMeetingStartNotification), clear);
    endSub_ = center.addObserver(QString::fromLatin1(MOSCMeetingEndNotification), clear);
}

void VideoLossController::hookStreams(const std::vector<MISOStreamPtr>& streams)
{
    std::weak_ptr<StreamManagerModel> weakModel = model_;
    const auto owner = model_.lock();
    std::set<const MISOStream*> hooked;
    for (const auto& s : streams) {
        hooked.insert(s.get());
        // A stream new to the list (restored, added, duplicated) shows its
        // loss picture from the start.
        if (owner && !hooked_.count(s.get()))
            applyVideoLoss(*s, *owner, false);
        // The callback is stored in the stream itself, so a strong pointer here would form a cycle
        // and the stream would never be freed.
        std::weak_ptr<MISOStream> weakStream = s;
        // An output's own settings changed: its picture is drawn anew.
        s->onOwnVideoLossChange = [weakModel, weakStream] {
            auto model = weakModel.lock();
            auto stream = weakStream.lock();
            if (!model || !stream)
                return;
            MOSCProfilePictureGenerator::clearCache();
            applyVideoLoss(*stream, *model, false);
        };
    }
    // Replacing the set also forgets streams that have left the list, so one that returns is
    // treated as new and gets its picture again. The pointers are only compared, never
    // dereferenced.
    hooked_ = std::move(hooked);
}

void VideoLossController::applyGlobal()
{
    auto model = model_.lock();
    if (!model)
        return;
    MOSCProfilePictureGenerator::clearCache();
    // A copy of the list, so a change to it during the loop cannot invalidate the iteration.
    const auto streams = model->streams.get();
    for (const auto& s : streams)
        if (!model->perOutputVideoLossEnabled() || !s->videoLoss)
            applyVideoLoss(*s, *model, false);
}

void VideoLossController::perOutputWritten(bool enabled)
{
    auto model = model_.lock();
    // The hook reports writes, not changes, so a repeated value is dropped here. After a real
    // change every stream is applied, since its settings may now come from the other source.
    if (!model || enabled == lastPerOutput_)
        return;
    lastPerOutput_ = enabled;
    MOSCProfilePictureGenerator::clearCache();
    const auto streams = model->streams.get();
    for (const auto& s : streams)
        applyVideoLoss(*s, *model, false);
}

void VideoLossController::clearProfilePictureCache() { MOSCProfilePictureGenerator::clearCache(); }

void VideoLossController::lossReported(const Notification& n)
{
    auto model = model_.lock();
    // The pointer form of any_cast gives null for another type instead of throwing, so foreign
    // notifications are ignored.
    const auto* output = std::any_cast<MISOLibStreamOutputPtr>(&n.object);
    if (!model || !output || !*output)
        return;
    const QVariant inLoss = n.userInfo.value(QString::fromLatin1(MISOLibStreamVideoLossInLossKey));
    // Only the start of a loss is logged; a report with false, or without the key, ends here.
    if (!inLoss.isValid() || !inLoss.canConvert<bool>() || !inLoss.toBool())
        return;
    const auto number = [&](const char* key) {
        const QVariant v = n.userInfo.value(QString::fromLatin1(key));
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? float(d) : 0.0f;
    };
    for (const auto& s : model->streams.get()) {
        if (s->outputStream() != *output)
            continue;
        const auto& p = s->participant.get();
        const bool share = s->mode.get() == MISOStreamInputMode::ScreenShare ||
                           s->mode.get() == MISOStreamInputMode::ActiveScreenshare;
        // A screen share counts as assigned even without a participant.
        const bool assigned = share || p;
        const bool videoOn = p && p->videoIsOn.get();
        // All values go into one arg() call, so a stream name containing "%2" is not itself filled
        // in.
        logMessage(2, QStringLiteral("[VideoLoss] app marker '%1': mode=%2 assigned=%3 participantVideoIsOn=%4 "
                                     "rcvdFPS=%5 sentFPS=%6")
                          .arg(s->name.get(), streamInputModeLabel(s->mode.get()),
                               assigned ? QStringLiteral("true") : QStringLiteral("false"),
                               videoOn ? QStringLiteral("true") : QStringLiteral("false"),
                               QString::asprintf("%.2f", double(number(MISOLibStreamVideoLossRcvdFPSKey))),
                               QString::asprintf("%.2f", double(number(MISOLibStreamVideoLossSentFPSKey)))));
        return;
    }
}

namespace {

// The identity an acceptance is remembered under: the file as it is now.
QString imageIdentity(const QUrl& url)
{
    // Path, size and modification time together, for example "/tmp/a.png|2048|1700000000000". A
    // file edited in place normally gets a new identity and is checked again.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const QFileInfo info(path);
    return path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

bool VideoLossController::validateAndCacheVideoOffImageURL(const std::optional<QUrl>& url)
{
    if (!url || url->isEmpty())
        return false;
    const QString identity = imageIdentity(*url);
    // A hit moves to the front, so the list stays ordered by last use and the trimming below drops
    // the entry unused for longest. Refusals are not remembered; such a file is read anew each
    // time.
    if (const auto it = std::find(accepted_.begin(), accepted_.end(), identity); it != accepted_.end()) {
        accepted_.erase(it);
        accepted_.push_front(identity);
        return true;
    }
    QImageReader reader(url->isLocalFile() ? url->toLocalFile() : url->toString());
    const QSize size = reader.size();
    // A size exactly at the limits passes. A format whose reader cannot report a size up front is
    // refused, because the size is then invalid.
    if (!reader.canRead() || !size.isValid() || size.width() > kMaxImageWidth || size.height() > kMaxImageHeight)
        return false;
    accepted_.push_front(identity);
    while (accepted_.size() > kAcceptedImageLimit)
        accepted_.pop_back();
    return true;
}

void VideoLossController::setVideoOffImageURL(const std::optional<QUrl>& url)
{
    auto model = model_.lock();
    if (!model)
        return;
    const auto& current = model->globalVideoLoss->videoOffImageURL();
    // Only the paths are compared, so choosing the current image again causes neither a check nor
    // an alert.
    if (url && current && url->path() == current->path())
        return;
    // No URL skips the check and clears the image, whereas an empty QUrl fails validation.
    if (url && !validateAndCacheVideoOffImageURL(url)) {
        const QString message = QString::fromLatin1(kImageTooLargeAlert);
        logMessage(2, QStringLiteral("[VideoLoss] ") + message);
        if (showAlert)
            showAlert(message);
        return; // the previous image stays
    }
    model->globalVideoLoss->setVideoOffImageURL(url);
}

} // namespace mivo
