/*
 * Opens top-level log windows and keeps track of them through weak pointers. A window deletes
 * itself after it is closed, which turns its entry null; opening and listing windows sweep out
 * such null entries. The list has no lock, so it is for the GUI thread, as widgets are.
 */
#include "LogWindows.h"

#include "LogsView.h"

#include "ui/shell/WindowPlacement.h"

#include "core/Logging.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo {

namespace {
std::vector<QPointer<LogViewController>>& registry()
{
    static std::vector<QPointer<LogViewController>> windows;
    return windows;
}
void prune()
{
    std::erase_if(registry(), [](const QPointer<LogViewController>& w) { return w.isNull(); });
}
} // namespace

LogViewController::LogViewController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new LogsView(MOSCLogging::sharedManager().model(), MOSCLogGroup::General, true, this);
    layout->addWidget(view_);
    ui::placeOnScreen(this, QSize(1200, 600), QPoint(150, 150));
}

LogViewController::~LogViewController() = default;

namespace LogWindows {

LogViewController* openNew()
{
    auto* window = new LogViewController();
    prune();
    registry().emplace_back(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

std::vector<LogViewController*> openWindows()
{
    prune();
    std::vector<LogViewController*> out;
    for (const auto& w : registry())
        out.push_back(w.data());
    return out;
}

void closeAll()
{
    // Walks the copy that openWindows() returns, so whatever a close sets off can change the
    // registry without upsetting this loop.
    for (LogViewController* w : openWindows())
        w->close();
    prune();
}

} // namespace LogWindows
} // namespace mivo
