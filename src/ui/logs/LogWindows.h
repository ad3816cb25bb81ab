#pragma once
// Log windows: each use of the menu command opens one more, all showing the
// same log. A window lives until the operator closes it.

#include <QWidget>

#include <vector>

namespace mivo {

class LogsView;

// One log window: the viewer on the program's log, group filter General,
// following new lines.
class LogViewController : public QWidget {
    Q_OBJECT
public:
    explicit LogViewController(QWidget* parent = nullptr);
    ~LogViewController() override;
    LogsView* view() const { return view_; }

private:
    LogsView* view_ = nullptr;
};

namespace LogWindows {
// Opens one more log window, shows it in front and gives it the focus.
LogViewController* openNew();
// The log windows open now, oldest first.
std::vector<LogViewController*> openWindows();
// Closes every log window (shut-down, tests).
void closeAll();
} // namespace LogWindows

} // namespace mivo
