#pragma once
// The browser's eased animations run on the shell's clock-timed animation.

#include "ui/shell/ClockAnimation.h"

namespace mivo::oscbrowser {
using mivo::ui::ClockAnimation;
} // namespace mivo::oscbrowser
