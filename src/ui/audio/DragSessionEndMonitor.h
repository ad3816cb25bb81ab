#pragma once
// Tells when the drag of a device table has ended: while active it watches
// the whole application for a left-button release or an Escape key press
// (both still delivered to whoever they were meant for), and the holder
// reports the end of its QDrag::exec (a release over another program's
// window ends the drag there). The first of these fires: the watch is
// removed, so one drag ends once, and `onEnd` is queued on the main thread.
// The watch is installed again only by the next setActive(true).

#include <QObject>

#include <functional>

namespace mivo::ui {

class DragSessionEndMonitor : public QObject {
    Q_OBJECT
public:
    explicit DragSessionEndMonitor(QObject* parent = nullptr);
    ~DragSessionEndMonitor() override;

    // Replaces the action the next end calls.
    void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }
    // True installs the watch when none is installed; false removes it.
    void setActive(bool active);
    bool isWatching() const { return watching_; }
    // The holder's QDrag::exec returned.
    void dragExecFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();
    void removeWatch();

    std::function<void()> onEnd_;
    bool watching_ = false;
};

} // namespace mivo::ui
