#pragma once
// One filter toggle of the Participants tab's header: a check box whose
// label is the filter's icon. While the pointer is over it, a small popup
// under the icon shows the filter's hover label, 6 points from its edges.

#include "ui/participants/ParticipantFilters.h"

#include <QCheckBox>
#include <QPointer>

#include <functional>

class QLabel;

namespace mivo::ui {

class ParticipantFilterToggle : public QCheckBox {
    Q_OBJECT
public:
    // `get` gives the toggle's value, `set` stores the operator's change.
    ParticipantFilterToggle(ParticipantManagementFilters filter, std::function<bool()> get,
                            std::function<void(bool)> set, QWidget* parent = nullptr);
    ~ParticipantFilterToggle() override;

    ParticipantManagementFilters filter() const { return filter_; }
    // Re-reads `get` (after the value changed elsewhere).
    void refresh();
    bool onHover() const { return onHover_; }
    // The hover popup while shown, else null.
    QLabel* hoverPopup() const;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void setHover(bool hover);

    ParticipantManagementFilters filter_;
    std::function<bool()> get_;
    std::function<void(bool)> set_;
    bool onHover_ = false;
    QPointer<QLabel> popup_;
};

} // namespace mivo::ui
