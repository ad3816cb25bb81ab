/*
 * Builds the format picker's layout from the stream's current output object and writes a choice
 * back to both the object and the stream. The fixed subscriptions watch the stream and the
 * destinations for this choice's whole life, while another watches the current object's format and
 * is bound again at each replacement. Layouts are not stored, so after a change callback the view
 * has to ask for a new one.
 */
#include "streams/OutputFormatChoice.h"

#include "streams/MISOStream.h"
#include "streams/OutputEngine.h"

#include <algorithm>

namespace mivo {

namespace {

QString formatKey(const MISOLibStreamResolution& f)
{
    // All four values go through one arg call, so a percent sign in a display name is not taken
    // for a later placeholder. A format named HD at 1280 by 720 and rate 50 gives HD|1280|720|50.
    return QStringLiteral("%1|%2|%3|%4").arg(f.displayName, QString::number(f.width), QString::number(f.height),
                                              QString::number(f.targetFramerate));
}

} // namespace

OutputFormatChoice::OutputFormatChoice(std::shared_ptr<MISOStream> stream, std::function<void()> changed,
                                       bool streamFollowsObject)
    : stream_(stream), changed_(std::move(changed)), streamFollowsObject_(streamFollowsObject)
{
    if (stream)
        fixed_.push_back(stream->outputStreamChanges.observe([this](const auto&...) {
            // Binding comes first, so that the new object is already being watched when the
            // callback runs.
            bind();
            changed_();
        }));
    for (Subscription& s : outputengine::observeDestinations([this] { changed_(); }))
        fixed_.push_back(std::move(s));
    bind();
}

OutputFormatChoice::~OutputFormatChoice() = default;

void OutputFormatChoice::bind()
{
    // Dropped even when no new object follows, so a replaced object's format changes no longer
    // reach this choice.
    objectFormat_.reset();
    const auto s = stream_.lock();
    if (const auto out = s ? s->outputStream() : nullptr)
        objectFormat_ = out->model().resolution.observe([this](const MISOLibStreamResolution& now, const auto&) {
            if (streamFollowsObject_)
                if (const auto st = stream_.lock())
                    st->resolution.set(now);
            changed_();
        });
}

OutputFormatLayout OutputFormatChoice::layout(bool recording) const
{
    OutputFormatLayout layout;
    const auto s = stream_.lock();
    const auto output = s ? s->outputStream() : nullptr;
    if (!output)
        return layout;
    const MISOLibStreamResolution current = output->model().resolution.get();
    const MISOLibOutputDestination& destination = output->destination();
    for (const auto& f : destination.availableResolutions()) {
        OutputFormatEntry e{f.displayName, formatKey(f), true, destination.unavailabilityReasonForResolution(f)};
        e.enabled = !e.reason && !recording;
        if (layout.tableSelected < 0 && f == current)
            layout.tableSelected = int(layout.entries.size());
        layout.entries.push_back(std::move(e));
    }
    // An unnamed 1280 by 720 format is titled by its size, 1280×720. A current format that is not
    // usable leaves both the selection and this title unset.
    if (layout.tableSelected < 0 && current.isUsable())
        layout.unlisted = current.displayName.isEmpty()
                              ? QStringLiteral("%1\u00d7%2").arg(QString::number(current.width),
                                                                 QString::number(current.height))
                              : current.displayName;
    layout.restrictedByHardware = destination.availableResolutionsConstrainedByHardware();
    return layout;
}

void OutputFormatChoice::choose(const QString& key)
{
    const auto s = stream_.lock();
    const auto output = s ? s->outputStream() : nullptr;
    if (!output)
        return;
    for (const auto& f : output->destination().availableResolutions())
        if (formatKey(f) == key) {
            // A copy: setting the object's format may replace what the list holds.
            const MISOLibStreamResolution chosen = f;
            // Without streamFollowsObject_ the object's observer leaves the stream's format alone,
            // so the stream needs its own set after this one.
            output->model().resolution.set(chosen);
            s->resolution.set(chosen);
            return;
        }
}

std::vector<QString> DefaultFormatMenu::names() const
{
    std::vector<QString> out;
    for (const auto& f : options_)
        out.push_back(f.displayName);
    return out;
}

Observable<MISOLibStreamResolution>& DefaultFormatMenu::property() const
{
    return outputengine::properties().defaultResolution;
}

int DefaultFormatMenu::indexOf(const MISOLibStreamResolution& format) const
{
    const auto it = std::find(options_.begin(), options_.end(), format);
    // Callers must test for -1 before using formatAt: converted to size_t it is out of range, and
    // at() throws.
    return it == options_.end() ? -1 : int(it - options_.begin());
}

} // namespace mivo
