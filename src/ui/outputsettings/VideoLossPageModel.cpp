/*
 * Decides which video loss settings the page edits: the global ones, or those of one output when
 * per-output settings are on. Observers on that switch, the stream list and the selection keep a
 * valid output selected, call materializeVideoLossIfNeeded for it and then call touched(). The
 * page reads its target through editingSettings, which falls back to the global settings for an
 * output without its own. The free functions convert between stored numbers and the page's
 * choices.
 */
#include "ui/outputsettings/VideoLossPageModel.h"

#include "streams/videoloss/StreamVideoLoss.h"

#include <algorithm>
#include <cmath>

namespace mivo::ui {

QString videoLossDelayLabel(VideoLossDelayMode mode)
{
    switch (mode) {
    case VideoLossDelayMode::low: return QStringLiteral("Low");
    case VideoLossDelayMode::medium: return QStringLiteral("Medium");
    case VideoLossDelayMode::high: return QStringLiteral("High");
    }
    return {};
}

// These values are also the upper limits in videoLossDelayModeFor, so a mode turned into seconds
// and back stays the same.
double videoLossDelaySeconds(VideoLossDelayMode mode)
{
    switch (mode) {
    case VideoLossDelayMode::low: return 0.5;
    case VideoLossDelayMode::medium: return 1.0;
    case VideoLossDelayMode::high: return 2.0;
    }
    return 1.0;
}

// Rounds up to the next choice: 0.7 becomes medium, and anything above 1.0, such as 1.5, becomes
// high.
VideoLossDelayMode videoLossDelayModeFor(double seconds)
{
    if (seconds <= 0.5)
        return VideoLossDelayMode::low;
    if (seconds <= 1.0)
        return VideoLossDelayMode::medium;
    return VideoLossDelayMode::high;
}

double profilePictureSizeForStep(int step) { return 0.1 + 0.05 * std::clamp(step, 0, kProfilePictureSizeSteps - 1); }

// Picks the nearest step and clamps it to the range: 0.37 gives 5.4, so step 5, which stands for
// 0.35. Infinity and NaN are caught first because they cannot be rounded to an integer.
int profilePictureSizeStep(double size)
{
    if (!std::isfinite(size))
        return 4; // 0.3
    return std::clamp(int(std::lround((size - 0.1) / 0.05)), 0, kProfilePictureSizeSteps - 1);
}

VideoLossPageModel::VideoLossPageModel(std::shared_ptr<StreamManagerModel> manager) : manager_(std::move(manager))
{
    lastCount_ = manager_->streams.get().size();
    // The handlers do not run for the values the page starts with.
    perOutputSub_ = manager_->perOutputVideoLossEnabledProperty().observe([this](bool, bool) {
        ensureSelection();
        touched();
    });
    streamsSub_ = manager_->streams.observe([this](const std::vector<MISOStreamPtr>& list, const auto&) {
        // The selection is checked only when the number of streams changes; other changes just
        // call touched().
        if (list.size() != lastCount_) {
            lastCount_ = list.size();
            ensureSelection();
        }
        touched();
    });
    selectionSub_ = selectedStreamID.observe([this](const auto&, const auto&) {
        materializeEditing();
        touched();
    });
}

VideoLossPageModel::~VideoLossPageModel() = default;

void VideoLossPageModel::shown() { ensureSelection(); }

// Keeps a selection that still exists, else takes the first output, or none if the list is empty.
// With per-output settings off the selection is left as it is.
void VideoLossPageModel::ensureSelection()
{
    if (!manager_->perOutputVideoLossEnabled())
        return;
    const auto& list = manager_->streams.get();
    const auto id = selectedStreamID.get();
    if (!id || !manager_->streamWithID(*id))
        selectedStreamID.set(list.empty() ? std::nullopt : std::optional<QUuid>(list.front()->id));
    // Also needed when the selection was kept, since the selection's observer does not run then.
    materializeEditing();
}

void VideoLossPageModel::materializeEditing()
{
    if (auto stream = editingStream())
        materializeVideoLossIfNeeded(*stream, *manager_);
}

void VideoLossPageModel::chooseOutput(const QUuid& id)
{
    // Done before the selection changes, so that observers of the selection find the output
    // already prepared.
    if (auto stream = manager_->streamWithID(id))
        materializeVideoLossIfNeeded(*stream, *manager_);
    selectedStreamID.set(id);
}

// Falls back to the first output when the selected one is gone. Null means the global settings
// apply or there are no outputs.
MISOStreamPtr VideoLossPageModel::editingStream() const
{
    if (!manager_->perOutputVideoLossEnabled())
        return nullptr;
    const auto& list = manager_->streams.get();
    if (const auto id = selectedStreamID.get())
        if (auto s = manager_->streamWithID(*id))
            return s;
    return list.empty() ? nullptr : list.front();
}

VideoLossSettingsPtr VideoLossPageModel::editingSettings() const
{
    const auto stream = editingStream();
    return stream && stream->videoLoss ? stream->videoLoss : manager_->globalVideoLoss;
}

QString VideoLossPageModel::targetID() const
{
    if (!manager_->perOutputVideoLossEnabled())
        return QStringLiteral("global");
    const auto stream = editingStream();
    return stream ? stream->id.toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("none");
}

QString VideoLossPageModel::outputMenuLabel() const
{
    if (const auto id = selectedStreamID.get())
        if (auto s = manager_->streamWithID(*id))
            return s->name.get();
    return QStringLiteral("No outputs");
}

bool VideoLossPageModel::chooseImage(const QUrl& url)
{
    // Without a validator every image is refused, and a refused image leaves the settings
    // untouched.
    const bool accepted = manager_->validateVideoOffImageURL ? manager_->validateVideoOffImageURL(url) : false;
    if (accepted)
        editingSettings()->setVideoOffImageURL(url);
    return accepted;
}

} // namespace mivo::ui
