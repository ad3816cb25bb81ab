/*
 * Keeps the picker's selection in step with a stream's current output object and turns the
 * operator's choice into a new object. A choice arrives as a key, is looked up among the model's
 * entries and goes to the engine, whose new object the stream then takes. Matching afterwards
 * reads the selection back from the stream instead of assuming the chosen entry. The stream is
 * held weakly: once it is gone, the next match selects nothing and a choice does nothing.
 */
#include "streams/OutputDeviceSelection.h"

#include "streams/MISOStream.h"
#include "streams/OutputEngine.h"
#include "streams/StreamManagerModel.h"

#include "misolib/SRTManager.h"

#include <algorithm>

namespace mivo {

namespace {

// The object's address as a number, so two entries with equal names still get different keys.
QVariant entryKey(const MISOLibStreamOutputPtr& e) { return QVariant::fromValue(quintptr(e.get())); }

} // namespace

OutputDeviceSelection::OutputDeviceSelection(std::shared_ptr<MISOStream> stream, StreamManagerModel& model)
    : stream_(stream), model_(model)
{
    match();
}

const std::vector<MISOLibStreamOutputPtr>& OutputDeviceSelection::entries() const
{
    return model_.streamOutputList.get();
}

QString OutputDeviceSelection::displayName(const MISOLibStreamOutputPtr& entry,
                                           const std::vector<MISOLibStreamOutputPtr>& list)
{
    const QString name = entry->deviceName();
    if (entry->destination().persistentID() == 0)
        return name;
    // The entry counts itself when the list holds it, so 2 means one other hardware entry has its
    // name. Two entries named Card with output indexes 1 and 2 become Card #1 and Card #2; an
    // unlisted object whose name just one hardware entry has counts 1 and keeps the plain name.
    const auto sharing = std::count_if(list.begin(), list.end(), [&](const MISOLibStreamOutputPtr& e) {
        return e->destination().persistentID() != 0 && e->deviceName() == name;
    });
    return sharing >= 2 ? name + QStringLiteral(" #") + QString::number(entry->destination().outputIndex()) : name;
}

MISOLibStreamOutputPtr OutputDeviceSelection::matchFor(const MISOLibStreamOutputPtr& current,
                                                       const std::vector<MISOLibStreamOutputPtr>& list)
{
    // Nothing stands for an object on no entry: the pickers show it as it is
    // (or "None"), never as another destination, and choosing any entry,
    // the first one too, makes an object for it.
    if (!current)
        return nullptr;
    // An unconnected object (a new output's) sends nowhere: no entry is its.
    if (!outputHasDestination(*current))
        return list.empty() ? nullptr : current;
    if (current->destination().amAbstractNamedType()) {
        if (list.empty())
            return nullptr;
        // This loop must stay ahead of the variant loop: a compressed output may stand on an
        // uncompressed entry only when no entry shares its own kind.
        for (const auto& e : list)
            if (outputsShareKind(*e, *current))
                return e;
        for (const auto& e : list)
            if (outputengine::isVariantOnEntry(*e, *current))
                return e;
        return current;
    }
    if (std::find(list.begin(), list.end(), current) != list.end())
        return current;
    // A new object for the same device is found by its nonzero ID, so a second device of the same
    // name cannot be picked in its place.
    if (current->destination().persistentID() != 0) {
        for (const auto& e : list)
            if (e->destination().persistentID() == current->destination().persistentID())
                return e;
        return current;
    }
    // With an ID of 0 only kind and name are left to go by; the first entry in list order that has
    // both wins.
    for (const auto& e : list)
        if (outputsShareKind(*e, *current) && e->deviceName() == current->deviceName())
            return e;
    return current;
}

void OutputDeviceSelection::match()
{
    const auto s = stream_.lock();
    selected_ = s ? matchFor(s->outputStream(), entries()) : nullptr;
}

void OutputDeviceSelection::choose(MISOLibStreamOutputPtr entry)
{
    const auto s = stream_.lock();
    if (!s || !entry || entry == selected_)
        return;
    const MISOLibStreamResolution resolution = s->outputStream()->model().resolution.get();
    MISOLibStreamOutputPtr made = outputengine::makeOutputWith(entry, resolution, s->name.get());
    if (made) {
        ++made_;
        s->setOutputStream(made);
    }
    // The selection follows the stream's object; nothing more is made.
    match();
}

QString OutputDeviceSelection::unlistedTitle() const
{
    if (!selected_)
        return QString();
    const auto& list = entries();
    if (std::find(list.begin(), list.end(), selected_) != list.end())
        return QString();
    const QString t = title(selected_);
    return t.isEmpty() ? QStringLiteral("None") : t;
}

QString OutputDeviceSelection::title(const MISOLibStreamOutputPtr& entry) const
{
    QString t = displayName(entry, entries());
    if (entry->destination().amOrphaned())
        t += QStringLiteral(" (Offline)");
    return t;
}

bool OutputDeviceSelection::isAvailable(const MISOLibStreamOutputPtr& entry) const
{
    if (entry == selected_)
        return true;
    const auto& dict = model_.availableStreamOutputsDict.get();
    // An entry the dictionary does not mention counts as available; only a stored false blocks it.
    const auto it = dict.find(entry);
    return it == dict.end() || it->second;
}

std::optional<QString> OutputDeviceSelection::reason(const MISOLibStreamOutputPtr& entry) const
{
    if (entry == selected_ || entry->pickerTooltip().isEmpty())
        return std::nullopt;
    return entry->pickerTooltip();
}

std::vector<OutputDestinationRow> OutputDeviceSelection::rows() const
{
    std::vector<OutputDestinationRow> out;
    for (const auto& e : entries())
        out.push_back({title(e), isAvailable(e), reason(e), entryKey(e), e == selected_});
    // This row carries an invalid key, which equals no entry's, so passing it to chooseKey has no
    // effect. An empty list gets no such row.
    if (!out.empty() && MISOLibSRTManager::sharedManager().outputs.get().empty()) {
        const QString where = QString::fromUtf8(kNoSRTChannelsTitle);
        out.push_back({where, false, where, QVariant(), false});
    }
    return out;
}

void OutputDeviceSelection::chooseKey(const QVariant& key)
{
    // A copy: choosing may replace the list.
    MISOLibStreamOutputPtr chosen;
    for (const auto& e : entries())
        if (entryKey(e) == key)
            chosen = e;
    if (chosen)
        choose(chosen);
}

} // namespace mivo
