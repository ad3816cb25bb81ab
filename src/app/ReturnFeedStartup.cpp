/*
 * Registers a factory; the widget itself is made only when that is called.
 */
#include "ReturnFeedStartup.h"

#include "ui/meeting/ReturnFeed.h"
#include "ui/outputs/BottomBar.h"

namespace mivo {

void installReturnFeed()
{
    ui::BottomBarSlots::registerReturnFeed([](QWidget* parent) -> QWidget* { return new ui::ReturnFeed(parent); });
}

} // namespace mivo
