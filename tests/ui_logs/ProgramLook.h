#pragma once
// Widget tests draw in the program's dark look, so that their screenshots
// show what the operator sees.

#include "ui/shell/Theme.h"

#include <QApplication>

namespace mivo::test {

inline void useProgramLook()
{
    static const bool applied = [] {
        ui::Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        return true;
    }();
    (void)applied;
}

} // namespace mivo::test
