/*
 * Supplies the device sheet with callbacks for audio inputs and turns device identifiers into text
 * keys and back. The sheet pulls sections from the model, builds a widget for a row only when it
 * calls that row's factory, and keys its edits by the text form. On the way back, each key is read
 * into an identifier again before the model sees it. The callbacks share the model by ownership
 * but hold the inputs view model by plain pointer, so that object must outlive the returned side.
 */
#include "ui/audio/inputs/InputsSheetSide.h"

#include "ui/audio/inputs/AudioInputsLayout.h"
#include "ui/audio/inputs/SourceAudioDeviceCheckbox.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdint>

namespace mivo::ui {

using meetingmic::AudioInputSheetRow;

// Compact JSON of the encoded identifier. QJsonObject keeps its keys sorted, so equal encodings
// give equal text, which lets the string serve as a map key.
QString inputSheetIdentity(const audioin::AudioDeviceIdentifier& id)
{
    return QString::fromUtf8(QJsonDocument(id.encode()).toJson(QJsonDocument::Compact));
}

std::optional<audioin::AudioDeviceIdentifier> inputSheetIdentifier(const QString& identity)
{
    // Malformed text parses to a null document whose object() is empty, so bad input also ends in
    // read(), which reports the failure.
    const auto read = audioin::AudioDeviceIdentifier::read(QJsonDocument::fromJson(identity.toUtf8()).object());
    if (!read)
        return std::nullopt;
    return read.value();
}

namespace {

DeviceSheetItem item(const AudioInputSheetRow& r)
{
    DeviceSheetItem it;
    it.identity = inputSheetIdentity(r.id);
    it.name = r.name;
    // The row is captured by value because the factory may run after the section list that held
    // the row is gone.
    it.makeRow = [r](Observable<bool>& selected, QWidget* parent) -> QWidget* {
        switch (r.kind) {
        case AudioInputSheetRow::Kind::soundServer:
            // The count is clamped before narrowing: -1 becomes 0 and 5000000000 becomes
            // 4294967295 instead of wrapping.
            return new AudioDeviceCheckbox(selected,
                                           r.name.isEmpty() ? std::nullopt : std::optional<QString>(r.name),
                                           std::uint32_t(std::clamp<std::int64_t>(r.channelCount, 0, UINT32_MAX)),
                                           AudioTabViews::inputs, std::nullopt, parent);
        case AudioInputSheetRow::Kind::ndi:
            // The fixed true and -1 fill the availability and channel arguments, which the
            // checkbox reads for card rows only.
            return new SourceAudioDeviceCheckbox(selected, SourceAudioDeviceCheckbox::Kind::ndi, r.name,
                                                 r.isConnected, true, -1, parent);
        // Both card kinds leave the switch and share the return below it.
        case AudioInputSheetRow::Kind::sdi:
        case AudioInputSheetRow::Kind::aja:
            break;
        }
        return new SourceAudioDeviceCheckbox(selected, SourceAudioDeviceCheckbox::Kind::card, r.name,
                                             r.isConnected, r.isAvailable, r.channelCount, parent);
    };
    return it;
}

} // namespace

DeviceSheetSide inputsSheetSide(std::shared_ptr<meetingmic::AudioInputSheetModel> model,
                                meetingmic::AudioInputsViewModel& inputs,
                                std::function<std::vector<Subscription>(std::function<void()>)> watchSources)
{
    auto* in = &inputs;
    DeviceSheetSide side;
    side.side = AudioTabViews::inputs;
    side.sections = [model] {
        std::vector<DeviceSheetSection> out;
        for (const auto& s : model->sections()) {
            DeviceSheetSection section{inputs::inputCategoryTitle(s.category), s.category, {}};
            for (const auto& r : s.rows)
                section.items.push_back(item(r));
            out.push_back(std::move(section));
        }
        return out;
    };
    // Each source gets its own copy of the action, so one change anywhere calls it once for that
    // source. The caller must keep the returned subscriptions for as long as it wants the calls.
    side.watch = [in, watchSources](std::function<void()> fn) {
        std::vector<Subscription> subs = watchSources ? watchSources(fn) : std::vector<Subscription>{};
        subs.push_back(in->allInputDevices.observe([fn](auto&, auto&) { fn(); }));
        subs.push_back(in->selectedInputDevices.observe([fn](auto&, auto&) { fn(); }));
        subs.push_back(in->sortOrder.observe([fn](auto, auto) { fn(); }));
        subs.push_back(in->manualDeviceOrderByCategory.observe([fn](auto&, auto&) { fn(); }));
        return subs;
    };
    // A key that can't be read back counts as not selected.
    side.isSelected = [model](const QString& identity) {
        const auto id = inputSheetIdentifier(identity);
        return id && model->isSelected(*id);
    };
    side.hasSelection = [in] { return !in->selectedInputDevices.get().empty(); };
    side.sortOrder = [in] { return in->sortOrder.get(); };
    side.setSort = [model](DeviceSortOrder order) { model->setSort(order); };
    side.commitManualOrder = [in](const QStringList& names, DeviceCategory category) {
        in->commitManualOrder(names, category);
    };
    // Unreadable keys are dropped, and the rest reach the model in one call, ordered by key text.
    // Edits of two good keys and one bad one give a list of two pairs.
    side.apply = [model](const std::map<QString, bool>& edits) {
        std::vector<std::pair<audioin::AudioDeviceIdentifier, bool>> list;
        for (const auto& [identity, wanted] : edits)
            if (const auto id = inputSheetIdentifier(identity))
                list.emplace_back(*id, wanted);
        model->apply(list);
    };
    return side;
}

} // namespace mivo::ui
