#pragma once
// Tells the operator why a control cannot be used: after the pointer has
// rested on the control for 0.3 s a small popover above it shows the
// reason; it closes 0.15 s after the pointer leaves (coming back within
// that time keeps it open) or the control's state no longer calls for it.
// The popover takes no focus and closes at a click elsewhere, which still
// reaches its target.
//
// Two forms:
// - the output form (`forOutput`), around a talk button: the reason is the
//   talkback model's for the output, shown only while the control is
//   enabled; an orange warning badge sits on the control's top-trailing
//   corner while the output's participant cannot receive talkback or the
//   output has a pending latch;
// - the explicit form: the caller's reason, shown whether or not the
//   control is enabled, never a badge.
//
// A click the control refuses (it is disabled) shows the reason at once:
// the operator who tried gets the answer without waiting on a hover.
//
// The delays run on the program's clock. Main thread only.

#include "core/Clock.h"
#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

class Popover;

class DisabledReasonTooltip : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration kShowDelay = std::chrono::milliseconds(300);
    static constexpr Duration kDismissDelay = std::chrono::milliseconds(150);
    // The badge's offset past the control's top-trailing corner.
    static constexpr int kBadgeOffset = 3;

    // The explicit form; `reason` is asked at each use (empty: nothing to explain).
    DisabledReasonTooltip(QWidget* control, std::function<QString()> reason, QWidget* parent = nullptr);
    // The output form around a talk button.
    static DisabledReasonTooltip* forOutput(QWidget* control, std::shared_ptr<MISOStream> stream,
                                           QWidget* parent = nullptr);
    ~DisabledReasonTooltip() override;

    // A line after the reason that says where to change what it names
    // (asked at each use; empty: none).
    void setRemedy(std::function<QString()> remedy) { remedy_ = std::move(remedy); }

    QWidget* control() const { return control_; }
    QString reason() const;
    bool isHovering() const { return hovering_; }
    bool shouldShow() const;
    bool isPopoverShown() const;
    QString popoverText() const;
    bool isBadgeShown() const;
    // Recomputes the badge (the output form follows its models by itself).
    void refresh();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    DisabledReasonTooltip(QWidget* control, std::shared_ptr<MISOStream> stream, QWidget* parent);
    void hover(bool inside);
    void scheduleDismiss();
    void openIfStillWanted();
    void placeBadge();

    QPointer<QWidget> control_;
    std::weak_ptr<MISOStream> stream_; // output form
    bool outputForm_ = false;
    std::function<QString()> explicitReason_;
    std::function<QString()> remedy_;
    bool hovering_ = false;
    Timer showWorkItem_;
    Timer dismissWorkItem_;
    QPointer<Popover> popover_;
    QLabel* popoverLabel_ = nullptr;
    QLabel* badge_ = nullptr;
    std::vector<Subscription> subscriptions_;
    Subscription participantSub_;
};

} // namespace mivo::ui
