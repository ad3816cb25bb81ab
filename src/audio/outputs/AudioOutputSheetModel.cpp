/*
 * Turns the audio device lister's state into plain sheet rows and writes the sheet's choices back
 * to it. The model stores nothing but the manager pointer, so its queries read the lister afresh.
 * A row, its tick and an edit are tied together by one identity text built from the audio device
 * id. Order changes store the sort order and the manual list first, then have the lister apply
 * them.
 */
#include "audio/outputs/AudioOutputSheetModel.h"

#include "audio/outputs/AudioManager.h"

#include <algorithm>

namespace mivo {

namespace {

// Device id 73 gives "coreAudio:73". Identities are compared as whole strings, so rows, ticks and
// edits must all get theirs here.
QString coreAudioIdentity(std::uint32_t audioDeviceID) { return QStringLiteral("coreAudio:%1").arg(audioDeviceID); }

} // namespace

std::vector<AudioOutputSheetRow> AudioOutputSheetModel::rows() const
{
    const MISOAudioDeviceLister& lister = manager_->audioDeviceLister();
    // The sound server's devices, in the chosen devices' order.
    const auto present = DeviceOrdering::sorted(lister.allDevices.get(), lister.sortOrder.get(),
                                                lister.manualDeviceOrder.get(),
                                                [](const MISOLibAudioDevicePtr& d) { return d->name(); });
    std::vector<AudioOutputSheetRow> out;
    // A negative channel count becomes 0 before the cast, which would otherwise wrap it to a huge
    // unsigned number.
    for (const auto& d : present)
        out.push_back({coreAudioIdentity(d->audioDeviceID()),
                       d->name().isEmpty() ? std::nullopt : std::optional<QString>(d->name()),
                       std::uint32_t(std::max(0, d->outputChannelCount()))});
    return out;
}

bool AudioOutputSheetModel::isSelected(const QString& identity) const
{
    // A chosen entry may have no device behind it. It then matches no identity, yet still counts
    // in `hasSelection`.
    for (const auto& d : manager_->audioDeviceLister().devices.get())
        if (d->device() && coreAudioIdentity(d->device()->audioDeviceID()) == identity)
            return true;
    return false;
}

bool AudioOutputSheetModel::hasSelection() const { return !manager_->audioDeviceLister().devices.get().empty(); }

DeviceSortOrder AudioOutputSheetModel::sortOrder() const { return manager_->audioDeviceLister().sortOrder.get(); }

void AudioOutputSheetModel::setSortOrder(DeviceSortOrder order)
{
    MISOAudioDeviceLister& lister = manager_->audioDeviceLister();
    lister.sortOrder = order;
    // Going to manual keeps the stored list. If that list is empty, all devices rank equal and
    // `DeviceOrdering::sorted` leaves them as they came.
    if (order != DeviceSortOrder::manual)
        lister.manualDeviceOrder = QStringList{};
    lister.applySortOrder();
}

void AudioOutputSheetModel::commitManualOrder(const QStringList& names)
{
    MISOAudioDeviceLister& lister = manager_->audioDeviceLister();
    // Stored A#0, X#0, B#0 with `names` B, A becomes B#0, X#0, A#0: a device the sheet did not
    // show keeps its place.
    lister.manualDeviceOrder = DeviceOrdering::merged(lister.manualDeviceOrder.get(), DeviceOrdering::compositeKeys(names));
    lister.sortOrder = DeviceSortOrder::manual;
    lister.applySortOrder();
}

void AudioOutputSheetModel::apply(const std::map<QString, bool>& edits)
{
    // The callback given to `addDevices` captures this pointer, so the lister must still exist
    // when the manager runs it.
    MISOAudioDeviceLister* lister = &manager_->audioDeviceLister();
    std::vector<MISOLibAudioDevicePtr> toAdd;
    for (const auto& [identity, wanted] : edits) {
        // An edit equal to the present tick does nothing, so the sheet may pass unchanged ticks
        // too.
        if (wanted == isSelected(identity))
            continue;
        if (wanted) {
            // A ticked device that is no longer present finds no match here and is passed over.
            for (const auto& d : lister->allDevices.get())
                if (coreAudioIdentity(d->audioDeviceID()) == identity) {
                    toAdd.push_back(d);
                    break;
                }
            continue;
        }
        for (const auto& chosen : lister->devices.get())
            if (chosen->device() && coreAudioIdentity(chosen->device()->audioDeviceID()) == identity) {
                // The loop stops right after this call, as the removal may change the list being
                // walked.
                lister->removeDevice(MISOLibAudioDevicePtr(chosen->device()));
                break;
            }
    }
    // Removals at once; the additions together, in one request.
    if (!toAdd.empty())
        manager_->addDevices(std::move(toAdd), [lister] { lister->applySortOrder(); });
}

std::vector<Subscription> AudioOutputSheetModel::watch(std::function<void()> changed) const
{
    // The handlers copy `changed` and keep nothing of this model.
    MISOAudioDeviceLister& lister = manager_->audioDeviceLister();
    std::vector<Subscription> subs;
    subs.push_back(lister.allDevices.observe([changed](auto&, auto&) { changed(); }));
    subs.push_back(lister.devices.observe([changed](auto&, auto&) { changed(); }));
    subs.push_back(lister.sortOrder.observe([changed](auto, auto) { changed(); }));
    subs.push_back(lister.manualDeviceOrder.observe([changed](auto&, auto&) { changed(); }));
    return subs;
}

} // namespace mivo
