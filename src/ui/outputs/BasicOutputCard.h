#pragma once
// The card an output gets in the grid until the full output card is
// installed through OutputViews: its title (double-click to rename), the
// REC mark, the enable switch, the live picture at 16:9 with the tally
// border, and the status line.

#include "ui/outputs/OutputViews.h"

#include <QWidget>

namespace mivo::ui {

class MISOStreamVideoView;
class StreamStatusView;
class StreamTitle;
class StreamToggleView;

class BasicOutputCard : public QWidget {
    Q_OBJECT
public:
    BasicOutputCard(const OutputViewContext& context, QWidget* parent = nullptr);
    ~BasicOutputCard() override;

    StreamTitle* title() const { return title_; }
    StreamToggleView* toggle() const { return toggle_; }
    StreamStatusView* status() const { return status_; }
    // The live picture of the current output object (null while
    // "disablePreviewView" leaves it out).
    MISOStreamVideoView* picture() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::weak_ptr<MISOStream> stream_;
    StreamTitle* title_ = nullptr;
    StreamToggleView* toggle_ = nullptr;
    StreamStatusView* status_ = nullptr;
    class OutputPicturePlace* place_ = nullptr;
};

} // namespace mivo::ui
