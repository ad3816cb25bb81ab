/*
 * Keeps a process-wide table from slot to view factory, so preview views can be supplied without
 * this code knowing their types. Filling a slot again replaces its factory.
 */
#include "MeetingViewSlots.h"

#include "core/ServiceRegistry.h"

#include <map>

namespace mivo::ui {

namespace {
// The table is created on first use, so it is ready even for calls made during static
// initialisation.
std::map<MeetingViewSlot, MeetingViewSlots::Factory>& factories()
{
    static std::map<MeetingViewSlot, MeetingViewSlots::Factory> f;
    return f;
}
[[maybe_unused]] const bool kSlotsReset = ServiceRegistry::registerStateReset("meeting view slots", [] { MeetingViewSlots::clear(); });
} // namespace

void MeetingViewSlots::fill(MeetingViewSlot slot, Factory factory) { factories()[slot] = std::move(factory); }

QWidget* MeetingViewSlots::make(MeetingViewSlot slot, QWidget* parent)
{
    const auto it = factories().find(slot);
    // An empty factory counts as an unfilled slot.
    return it != factories().end() && it->second ? it->second(parent) : nullptr;
}

void MeetingViewSlots::clear() { factories().clear(); }

QWidget* makeMeetingPreview(MeetingViewSlot slot, QSize size, QWidget* parent)
{
    QWidget* preview = MeetingViewSlots::make(slot, parent);
    // Covers an unfilled slot and also a factory that returned null.
    if (!preview) {
        preview = new QWidget(parent);
        preview->setObjectName(QStringLiteral("previewPlaceholder"));
        preview->setStyleSheet(QStringLiteral("background: black; border-radius: 4px;"));
        preview->setAttribute(Qt::WA_StyledBackground);
    }
    // Applied to either kind of widget, overriding any size the factory chose.
    preview->setFixedSize(size);
    return preview;
}

} // namespace mivo::ui
