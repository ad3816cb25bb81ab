#pragma once
// The Video tab's output count: what the header shows and how the popup and
// the stepper change it. Raising the count grows the list at once; lowering
// it goes through `userDidRequestDecrease`, which asks first while
// "warnOnOutputDeletion" is on. Which outputs go is the stream manager's
// rule (from the end). Also the driver check the tab runs when it appears.
//
// Pure logic over two operations of its owner, so it is tested without
// widgets. Main thread.

#include <QString>

#include <functional>
#include <optional>

namespace mivo::ui {

// "Are you sure you want to delete 3 outputs?" ("1 output" for one).
QString outputDeletionMessage(int count);

// The major and minor number of a driver version text ("14.2.1" → 14, 2);
// missing or unreadable parts count as 0.
std::pair<int, int> driverVersionNumbers(const QString& version);
// Whether the driver check warns: a version older than 14.3; no version, no warning.
bool blackmagicDriverNeedsWarning(const std::optional<QString>& version);

class OutputCountModel {
public:
    static constexpr int kMax = 16;

    struct Operations {
        std::function<void(int)> updateStreamCountTo; // the stream manager's count change
        std::function<bool()> warnOnOutputDeletion;    // the user default
        std::function<void()> scheduleDeletionAlert;   // opens the alert on a later turn
    };
    explicit OutputCountModel(Operations ops) : ops_(std::move(ops)) {}

    int numberOfOutputs() const { return numberOfOutputs_; }
    int numberOfOutputsToBeDeleted() const { return numberOfOutputsToBeDeleted_; }

    // The list's size changed (or the tab appeared). The list is already that
    // long, so nothing is asked of the manager: echoing a rise back would,
    // since the manager applies counts a turn later, re-apply an old count
    // (2 of a 1 -> 4 growth) over a newer one and delete outputs.
    void streamsCountChanged(int count) { numberOfOutputs_ = count; }
    // A value chosen in the popup.
    void choose(int value);
    void increment();
    void decrement();
    // The single entry for every reduction.
    void userDidRequestDecrease(int to);
    // The alert's answers.
    void confirmDeletion();

private:
    void setNumberOfOutputs(int value);
    Operations ops_;
    int numberOfOutputs_ = 1;
    int numberOfOutputsToBeDeleted_ = 0;
};

} // namespace mivo::ui
