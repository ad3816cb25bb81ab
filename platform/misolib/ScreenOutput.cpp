/*
 * Keeps the list of displays, the outputs bound to them and the windows that show their pictures.
 * Displays are matched by a text identity, and both the arrival of a display and the moves of the
 * control window go through announceReturn, which asks for restarts but does not restart anything
 * itself. MISOLibScreens holds picker entries strongly and real outputs weakly, while outputs
 * point back to it weakly, so either side may go first. A running output's ScreenSink takes frames
 * on the lane and paints them from a main-thread timer.
 */
#include "misolib/ScreenOutput.h"

#include "misolib/HorizontalFilter.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputSink.h"
#include "misolib/TripleBuffer.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace mivo {

namespace {

// A borderless window that paints one picture, fitted, on black. It paints
// synchronously into its backing store when given a picture, so there is no
// update request per frame.
class ScreenWindow final : public QWindow {
public:
    explicit ScreenWindow(QScreen* screen) : QWindow(screen), store_(this)
    {
        // A QBackingStore paints in memory, which calls for a raster surface.
        setSurfaceType(QSurface::RasterSurface);
        setFlags(Qt::Window | Qt::FramelessWindowHint);
    }

    void showPicture(const QImage& picture)
    {
        picture_ = picture;
        render();
    }

protected:
    void exposeEvent(QExposeEvent*) override { render(); }
    void resizeEvent(QResizeEvent* e) override
    {
        store_.resize(e->size());
        render();
    }

private:
    void render()
    {
        // A picture given before the window is exposed is only remembered; the expose event then
        // paints it.
        if (!isExposed())
            return;
        const QRect rect(QPoint(0, 0), size());
        if (store_.size() != rect.size())
            store_.resize(rect.size());
        store_.beginPaint(rect);
        {
            // The inner block ends the painter before endPaint and flush, which need the drawing
            // to be finished.
            QPainter p(store_.paintDevice());
            p.fillRect(rect, Qt::black);
            if (!picture_.isNull()) {
                // The lane fitted the picture to the screen already; only a
                // window of another size makes the painter scale it.
                const QSize fitted = picture_.size().scaled(rect.size(), Qt::KeepAspectRatio);
                // Centred, with the black fill left as bars: a 1280 × 720 picture in a 1920 × 1200
                // window is drawn at 1920 × 1080, starting at (0, 60).
                p.drawImage(QRect(QPoint((rect.width() - fitted.width()) / 2, (rect.height() - fitted.height()) / 2),
                                  fitted),
                            picture_);
            }
        }
        store_.endPaint();
        store_.flush(rect);
    }

    QBackingStore store_;
    QImage picture_;
};

// The sink of one screen output. start, stop and present belong to the main thread and deliver to
// the lane; they meet only in running_ and the triple index, so neither takes a lock.
class ScreenSink final : public OutputSink {
public:
    explicit ScreenSink(MISOLibScreens& screens, QString uuid) : screens_(screens), uuid_(std::move(uuid)) {}
    ~ScreenSink() override { stop(); }
    // Stopping hides and destroys a window, which Qt allows on the GUI thread only.
    bool stopsOnAnyThread() const override { return false; }

    bool start(const SinkFormat& format, QString* error) override
    {
        // The old window draws from buffers_ without a copy, so it has to be gone before the
        // buffers are replaced below.
        stop();
        const auto display = screens_.display(uuid_);
        // The screen pointer turns null by itself when Qt deletes the screen, so a listed display
        // may still have none.
        if (!display || !display->screen) {
            if (error)
                *error = QStringLiteral("its display is not connected");
            return false;
        }
        // canAssign keeps this display from being chosen, but an output read from an archive can
        // still name it, so the check is repeated here.
        if (screens_.controlDisplay() == uuid_) {
            if (error)
                *error = QStringLiteral("its display '%1' shows the MivoISO window; it is shown once that window is on "
                                        "another display")
                             .arg(display->name);
            return false;
        }
        width_ = format.width;
        height_ = format.height;
        matrix_ = format.matrix;
        QScreen* screen = display->screen;
        // Pictures are fitted to the screen here, on the lane, so painting
        // them is a plain copy.
        const QSize fitted = QSize(width_, height_).scaled(screen->geometry().size(), Qt::KeepAspectRatio);
        // I420 keeps one chroma sample per two pixels each way, so both sides are made even. A
        // 1920 × 1080 output on a 1366 × 768 screen fits as 1365 × 768 and is shown at 1364 × 768.
        shownWidth_ = std::max(2, fitted.width() & ~1);
        shownHeight_ = std::max(2, fitted.height() & ~1);
        // An empty fitted_ tells deliver that no scaling is needed, so one left from an earlier
        // start must be cleared. When it is needed, its memory is taken here and not on the lane.
        fitted_ = I420Buffer();
        if (shownWidth_ != width_ || shownHeight_ != height_) {
            fitted_.reserve(shownWidth_, shownHeight_);
            fitted_.setSize(shownWidth_, shownHeight_);
        }
        // Four bytes per pixel: a shown width of 1364 gives rows of 5456 bytes.
        stride_ = shownWidth_ * 4;
        for (auto& b : buffers_) {
            b = std::make_unique<std::uint8_t[]>(std::size_t(stride_) * shownHeight_);
            std::fill_n(b.get(), std::size_t(stride_) * shownHeight_, std::uint8_t(0));
        }
        // A new index for each run, so that nothing published before a restart counts as a
        // finished picture.
        index_ = std::make_unique<TripleIndex>();
        window_ = std::make_unique<ScreenWindow>(screen);
        window_->setTitle(QStringLiteral("Output"));
        window_->setGeometry(screen->geometry());
        window_->showFullScreen();
        timer_.start(MISOLibScreenOutput::kDisplayInterval, true, [this] { present(); });
        // Set last and with release: a lane that reads true with acquire also sees the sizes,
        // buffers and index written above.
        running_.store(true, std::memory_order_release);
        return true;
    }

    void stop() override
    {
        // The flag goes first, so new deliveries are turned away, and then the timer, so no
        // present meets a closing window. The buffers stay until the next start. Stopping twice
        // does no harm.
        running_.store(false, std::memory_order_release);
        timer_.stop();
        if (window_) {
            window_->hide();
            window_.reset();
        }
    }

    SinkResult deliver(const SinkFrame& frame) override
    {
        if (!running_.load(std::memory_order_acquire))
            return SinkResult::NotReady;
        // The buffers were sized in start. Without the fitting step a larger picture would be
        // written past their end.
        if (frame.picture.width != width_ || frame.picture.height != height_)
            return SinkResult::Backlog;
        I420View shown = frame.picture;
        if (!fitted_.empty()) {
            scalePicture(frame.picture, fitted_.view(), rowFilters_.get());
            shown = fitted_.constView();
        }
        pictureToArgb(shown, buffers_[index_->back()].get(), stride_, matrix_);
        // Published only once the whole picture is converted. If the display has not taken the
        // previous one, this one replaces it and the older picture is never shown.
        index_->publish();
        return SinkResult::Taken;
    }

    bool running() const override { return running_.load(std::memory_order_acquire); }

    // Main thread: shows the newest finished picture.
    void present()
    {
        // The window is null after stop and the index before the first start. update is false when
        // nothing new was published, so an idle tick repaints nothing.
        if (!window_ || !index_ || !index_->update())
            return;
        // The image wraps the front buffer without copying. The window goes on painting from it at
        // later expose and resize events, which works because the lane does not get that buffer
        // back before a later update.
        window_->showPicture(
            QImage(buffers_[index_->front()].get(), shownWidth_, shownHeight_, stride_, QImage::Format_RGB32));
    }

    QWindow* window() const { return window_.get(); }

private:
    // A plain reference, used by start alone: the MISOLibScreens has to exist whenever start is
    // called.
    MISOLibScreens& screens_;
    QString uuid_;
    int width_ = 0, height_ = 0, stride_ = 0;
    int shownWidth_ = 0, shownHeight_ = 0;
    I420Buffer fitted_; // the picture fitted to the screen, when sizes differ
    // The lane's row samplers for that fit (made here, off the frame path).
    std::unique_ptr<ScaleRowFilters> rowFilters_ = std::make_unique<ScaleRowFilters>();
    ColorMatrix matrix_ = ColorMatrix::Rec709;
    std::unique_ptr<std::uint8_t[]> buffers_[3];
    std::unique_ptr<TripleIndex> index_;
    std::unique_ptr<ScreenWindow> window_;
    Timer timer_;
    std::atomic<bool> running_{false};
};

} // namespace

// ---- displays ----

MISOLibScreens::MISOLibScreens() : context_(std::make_unique<QObject>()) {}

MISOLibScreens::~MISOLibScreens() = default;

void MISOLibScreens::teardown()
{
    // Covers the outputs made for use; picker entries are not destroyed here.
    for (const auto& w : outputs_)
        if (auto o = w.lock())
            o->output().destroy();
}

MISOLibDisplay MISOLibScreens::describe(QScreen* screen)
{
    MISOLibDisplay d;
    if (!screen)
        return d;
    const QString serial = screen->serialNumber();
    // The identity reads like "Maker/Model/1234". Without a serial number the screen's name takes
    // its place, so two equal models can still be told apart.
    d.uuid = QStringList{screen->manufacturer(), screen->model(), serial.isEmpty() ? screen->name() : serial}.join(
        QLatin1Char('/'));
    // At least 1, because makeOutput uses 0 for a display that is not connected.
    d.displayID = std::max<std::uint32_t>(1, std::uint32_t(qHash(d.uuid)));
    d.name = screen->name().isEmpty() ? QStringLiteral("Display") : screen->name();
    d.screen = screen;
    return d;
}

void MISOLibScreens::attachToApplication()
{
    // A program without a GUI application object has no screens.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui)
        return;
    // Screens that are already there send no screenAdded signal, so they are added by hand.
    for (QScreen* s : QGuiApplication::screens())
        addDisplay(describe(s));
    // With context_ as the receiver, both connections end when this object is destroyed, and the
    // captured this is not used afterwards.
    QObject::connect(gui, &QGuiApplication::screenAdded, context_.get(),
                     [this](QScreen* s) { addDisplay(describe(s)); });
    // Removal goes by the identity, so describe must give the same text here as when the screen
    // was added.
    QObject::connect(gui, &QGuiApplication::screenRemoved, context_.get(),
                     [this](QScreen* s) { removeDisplay(describe(s).uuid); });
}

void MISOLibScreens::addDisplay(const MISOLibDisplay& display)
{
    if (display.uuid.isEmpty())
        return;
    for (auto& d : displays_)
        if (d.uuid == display.uuid) {
            // A display already listed only gets new details: no change is reported and no output
            // is announced.
            d = display;
            return;
        }
    displays_.push_back(display);
    if (MISOLib::hasShared())
        MISOLibOutputDefaults::reportDestinationsChanged();
    // Also runs for a display seen for the first time, since an output from an archive may have
    // been waiting for it.
    announceReturn(display.uuid, display.displayID);
}

// The outputs on `uuid` may show again: their streams restart them.
void MISOLibScreens::announceReturn(const QString& uuid, std::uint32_t displayID)
{
    std::erase_if(outputs_, [](const auto& w) { return w.expired(); });
    // Strong pointers are gathered before anything is posted, because a listener may make or drop
    // outputs and so change outputs_ during the loop.
    std::vector<std::shared_ptr<MISOLibScreenOutput>> back;
    for (const auto& w : outputs_)
        if (auto o = w.lock(); o && o->uuid_ == uuid) {
            o->lastDisplayID_ = displayID;
            back.push_back(o);
        }
    if (MISOLib::hasShared())
        MISOLibOutputDefaults::reportDestinationDetailsChanged();
    for (const auto& o : back)
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibScreenOutputReconnectedNotification),
                                          std::any(o->outputPtr()));
}

void MISOLibScreens::setControlDisplay(const QString& uuid)
{
    if (uuid == controlDisplay_)
        return;
    // Stored before the steps below, so a restart they lead to already sees the new value. Going
    // from display A to B stops the outputs on B and announces those on A.
    const QString previous = std::exchange(controlDisplay_, uuid);
    for (auto& [entryUuid, entry] : entries_)
        entry->output().setPickerTooltip(entryUuid == uuid ? kControlDisplayTooltip : QString());
    if (const auto d = display(uuid)) {
        MISOLib::logIfShared(MISOLibLogLevelInfo,
                             QStringLiteral("[Screens] Display '%1' shows the MivoISO window: no screen output is "
                                            "shown on it")
                                 .arg(d->name));
        for (const auto& w : outputs_)
            if (auto o = w.lock(); o && o->uuid_ == uuid && o->output().amRunning()) {
                MISOLib::logIfShared(MISOLibLogLevelWarning,
                                     QStringLiteral("Output '%1' (%2) is taken off display '%3': the MivoISO window "
                                                    "is there now")
                                         .arg(o->output().name(), o->className(), d->name));
                o->output().run().stop();
            }
    }
    // The previous value may be empty or its display unplugged. Then nothing is announced, but the
    // changed tooltips still need a report, which announceReturn otherwise makes itself.
    if (const auto d = display(previous))
        announceReturn(previous, d->displayID);
    else if (MISOLib::hasShared())
        MISOLibOutputDefaults::reportDestinationDetailsChanged();
}

void MISOLibScreens::removeDisplay(const QString& uuid)
{
    const auto before = displays_.size();
    // Taken off the list before its outputs are stopped, so present() is already false for them
    // and a restart in between is refused.
    std::erase_if(displays_, [&](const MISOLibDisplay& d) { return d.uuid == uuid; });
    if (displays_.size() == before)
        return;
    for (const auto& w : outputs_)
        if (auto o = w.lock(); o && o->uuid_ == uuid)
            o->output().run().stop();
    // Only the picker entry goes. The outputs stay in outputs_, where announceReturn finds them
    // when the display is back.
    std::erase_if(entries_, [&](const auto& e) { return e.first == uuid; });
    if (MISOLib::hasShared()) {
        MISOLibOutputDefaults::reportDestinationsChanged();
        MISOLibOutputDefaults::reportDestinationDetailsChanged();
    }
}

std::optional<MISOLibDisplay> MISOLibScreens::display(const QString& uuid) const
{
    for (const auto& d : displays_)
        if (d.uuid == uuid)
            return d;
    return std::nullopt;
}

std::vector<MISOLibStreamOutputPtr> MISOLibScreens::destinations()
{
    std::vector<MISOLibStreamOutputPtr> out;
    for (const auto& d : displays_) {
        // Entries are made at the first request and reused, while the result follows the order of
        // displays_.
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == d.uuid; });
        if (it == entries_.end()) {
            auto entry = makeScreen(d.uuid, d.displayID, d.name);
            // setControlDisplay reaches only entries that exist when it runs, so a later one gets
            // its tooltip here.
            if (d.uuid == controlDisplay_)
                entry->output().setPickerTooltip(kControlDisplayTooltip);
            entries_.emplace_back(d.uuid, entry);
            out.push_back(entry->outputPtr());
        } else {
            out.push_back(it->second->outputPtr());
        }
    }
    return out;
}

MISOLibStreamOutputPtr MISOLibScreens::makeOutput(const QString& uuid, const QString& name)
{
    const auto d = display(uuid);
    // The display may be absent: the output then carries number 0 and a general name, and
    // announceReturn fills in the number later.
    auto screen = makeScreen(uuid, d ? d->displayID : 0, d ? d->name : QStringLiteral("Display"));
    if (!name.isEmpty())
        screen->output().setName(name);
    std::erase_if(outputs_, [](const auto& w) { return w.expired(); });
    // Held weakly, so the returned pointer is what keeps the output alive.
    outputs_.push_back(screen);
    return screen->outputPtr();
}

// ---- output ----

std::shared_ptr<MISOLibScreenOutput> MISOLibScreens::makeScreen(const QString& uuid, std::uint32_t displayID,
                                                                const QString& name)
{
    // weak_from_this needs this object to be owned by a shared_ptr; otherwise the output would
    // find no screens and count as orphaned.
    return destinationOf<MISOLibScreenOutput>(MISOLibStreamOutput::make(
        QStringLiteral("screen"), name, std::make_unique<MISOLibScreenOutput>(weak_from_this(), uuid, displayID)));
}

// ---- output ----

MISOLibScreenOutput::MISOLibScreenOutput(std::weak_ptr<MISOLibScreens> screens, QString uuid, std::uint32_t displayID)
    : screens_(std::move(screens)), uuid_(std::move(uuid)), lastDisplayID_(displayID)
{
}

bool MISOLibScreenOutput::canAssign() const
{
    const auto screens = screens_.lock();
    return !amOrphaned() && screens && screens->controlDisplay() != uuid_;
}

bool MISOLibScreenOutput::present() const
{
    auto screens = screens_.lock();
    return screens && screens->display(uuid_).has_value();
}

QVariant MISOLibScreenOutput::valueForKey(const QString& key) const
{
    if (key == QLatin1String("displayUUID"))
        return uuid_;
    if (key == QLatin1String("lastDisplayID"))
        return lastDisplayID_;
    return MISOLibOutputDestination::valueForKey(key);
}

std::unique_ptr<OutputSink> MISOLibScreenOutput::makeSink()
{
    auto screens = screens_.lock();
    // Without the MISOLibScreens no display can be looked up, but the caller still gets a sink and
    // not null.
    if (!screens)
        return std::make_unique<CountingSink>();
    return std::make_unique<ScreenSink>(*screens, uuid_);
}

QWindow* MISOLibScreenOutput::window() const
{
    // Null both when there is no sink and when it is the CountingSink from makeSink.
    auto* s = dynamic_cast<ScreenSink*>(output().run().sink());
    return s ? s->window() : nullptr;
}

void MISOLibScreenOutput::presentNow()
{
    if (auto* s = dynamic_cast<ScreenSink*>(output().run().sink()))
        s->present();
}

QJsonObject MISOLibScreenOutput::archivePart() const
{
    // Of these members, the unarchive callback below reads displayUUID alone.
    return QJsonObject{{QStringLiteral("displayUUID"), uuid_},
                       {QStringLiteral("lastDisplayID"), qint64(lastDisplayID_)},
                       {QStringLiteral("displayName"), output().deviceName()}};
}

MISOLibOutputKind makeScreenOutputKind(std::shared_ptr<MISOLibScreens> screens)
{
    MISOLibOutputKind k;
    k.id = QStringLiteral("screen");
    k.name = QStringLiteral("Screen");
    k.className = QStringLiteral("MISOLibScreenOutput");
    k.capabilities = MISOLibOutputCapabilityVideo | MISOLibOutputCapabilityDisplay;
    k.resolutions = [] { return flexibleResolutions(); };
    // The callbacks hold the screens weakly, so a registered kind does not keep them alive; each
    // call checks again.
    std::weak_ptr<MISOLibScreens> weak = screens;
    k.destinations = [weak] {
        auto s = weak.lock();
        return s ? s->destinations() : std::vector<MISOLibStreamOutputPtr>{};
    };
    k.make = [weak](const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution,
                    const QString& name) -> MISOLibStreamOutputPtr {
        auto s = weak.lock();
        auto* screen = entry ? entry->destinationAs<MISOLibScreenOutput>() : nullptr;
        if (!s || !screen || !s->display(screen->displayUUID()))
            return nullptr;
        auto out = s->makeOutput(screen->displayUUID(), name);
        // Set before the restart, so the stream starts at this size. An unusable resolution leaves
        // the output's own.
        if (resolution.isUsable())
            out->model().resolution.set(resolution);
        out->restartStream();
        return out;
    };
    k.unarchive = [weak](const QJsonObject& d, const QString& name, QString* error) -> MISOLibStreamOutputPtr {
        auto s = weak.lock();
        const QString uuid = d.value(QStringLiteral("displayUUID")).toString();
        // A missing or non-text identity reads as empty and is refused. Unlike in make, a display
        // that is not connected is no error.
        if (!s || uuid.isEmpty() || uuid.size() > 512) {
            if (error)
                *error = QStringLiteral("no display identity");
            return nullptr;
        }
        auto out = s->makeOutput(uuid, name);
        out->restartStream(); // runs once its display is here
        return out;
    };
    return k;
}

} // namespace mivo
