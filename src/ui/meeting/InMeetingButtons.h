#pragma once
// The operator's microphone, camera and exit buttons while in a meeting:
// an icon with a caption under it, drawn in palette colours (a red second
// layer) while in a meeting and in grey outside one. The exit button leaves
// at once for a participant, and otherwise opens its choices below it:
// "End meeting for all" (host), "Leave meeting", and "Leave breakout room"
// (in a room the meeting lets the user return from).

#include "meeting/control/InMeetingControls.h"

#include "ui/controls/Popover.h"

#include <QAbstractButton>
#include <QPointer>

namespace mivo::ui {

// The icon (25 points high) above the caption, the whole of it one button.
class InMeetingButton : public QAbstractButton {
    Q_OBJECT
public:
    InMeetingButton(const QString& label, bool showExpanded, QWidget* parent = nullptr);
    void setImage(const QString& name, bool customImage);
    void setPaletteColours(bool inMeeting);
    const QString& imageName() const { return image_; }
    bool showsCaption() const { return showExpanded_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the caption is drawn, inside the focus ring's room.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    int iconSide() const { return customImage_ ? 25 : 22; }
    bool showExpanded_;
    QString image_;
    bool customImage_ = true;
    bool inMeeting_ = false;
};

InMeetingButton* makeInMeetingAudioButton(InMeetingControlsModel& model, bool showExpanded, QWidget* parent);
InMeetingButton* makeInMeetingVideoButton(InMeetingControlsModel& model, bool showExpanded, QWidget* parent);

class InMeetingExitMeetingButton : public InMeetingButton {
    Q_OBJECT
public:
    InMeetingExitMeetingButton(InMeetingControlsModel& model, QWidget* parent = nullptr);
    // The choices while they are shown.
    Popover* choices() const { return popover_; }
    // Whether a click shows choices (else it leaves the meeting at once).
    bool offersChoices() const;

protected:
    // The choices go with the button (the row goes when the meeting ends).
    void hideEvent(QHideEvent*) override;

private:
    void clicked();
    InMeetingControlsModel& model_;
    QPointer<Popover> popover_;
};

} // namespace mivo::ui
