#pragma once
// The status of one output as the views show it: a state worked out from
// the output's participant and frame sizes, its icon, colours and text, and
// the view that shows it (an icon and one line of text). The Video tab's
// table and cards and the Participants tab use the same view.

#include "core/Observable.h"
#include "ui/shell/PaintedTexts.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>

class QPainter;

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

enum class StreamState {
    noVideo,         // no participant, or the participant's camera is off
    receiving,       // frames at least as tall as the output (1080 lines count as enough for UHD)
    belowOutputSize, // frames smaller than the output
    noFrames,        // camera on, but no frame size known, or the output has no height
    cannotSend,      // its destination keeps failing: whatever arrives goes nowhere
};

// What decides the state, read from the stream and its participant.
struct StreamStateInputs {
    bool hasParticipant = false;
    bool participantVideoOn = false;
    int receivedHeight = 0; // height of the frames arriving from the meeting
    int outputHeight = 0;   // the output's format
    bool destinationFails = false; // the destination has a send problem
};

// Pure: the state for these inputs.
StreamState streamStateFor(const StreamStateInputs& in);
StreamStateInputs streamStateInputs(const MISOStream& stream);
// The text a status line shows in `state` for `stream`: why it does not
// send, or its receive status ("" for `noVideo`, whose text is fixed).
QString streamStatusDetail(const MISOStream& stream, StreamState state);

struct StreamStateLook {
    QString icon;    // symbol name
    QColor color;    // icon and text
    bool showsStatus; // the receive-status text; else "No incoming video"
};
StreamStateLook streamStateLook(StreamState state);

// The line a status shows: `receiveStatus` (the stream's receive-status
// text as last read) while the state shows it, else "No incoming video".
QString streamStatusText(StreamState state, const QString& receiveStatus);
// Paints a status into `rect` as the view does (the state's icon, then the
// text, elided at the end, in the state's colour), for views that paint
// statuses themselves rather than hold a StreamStatusView per output.
void paintStreamStatus(QPainter& p, const QRect& rect, StreamState state, const QString& receiveStatus,
                       const QFont& base);
// The text line of a status painted into `rect` (right of its icon).
PaintedText streamStatusPaintedText(const QRect& rect, StreamState state, const QString& receiveStatus,
                                    const QFont& base);
// The width and height a status line wants on one line.
QSize streamStatusSizeHint(StreamState state, const QString& receiveStatus, const QFont& base);
// Its height at `width`: one line when it fits, else its words wrapped.
int streamStatusHeightForWidth(StreamState state, const QString& receiveStatus, const QFont& base, int width);

// The icon and text of one output's status: one line where it fits, its
// words wrapped where it does not (it asks its layout for the height), its
// tooltip the whole line. While the state is not
// `noVideo` the receive-status text is re-read on every capture-engine tick
// (0.3 s); it reads "-" until the first tick. The state itself follows the
// stream's participant, its camera and the frame sizes at each redraw.
class StreamStatusView : public QWidget, public PaintedTexts {
    Q_OBJECT
public:
    explicit StreamStatusView(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    ~StreamStatusView() override;

    StreamState state() const { return state_; }
    // The text shown now.
    QString text() const;
    QColor color() const;
    QString iconName() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    std::vector<PaintedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // The texts are polled on the shared tick only while the view is shown.
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void followParticipant();
    void refresh();
    void tick();
    void textChanged();
    std::weak_ptr<MISOStream> stream_;
    StreamState state_ = StreamState::noVideo;
    QString rStatus_ = QStringLiteral("-");
    Subscription tick_;
    Subscription participant_;
    Subscription video_;
    Subscription resolution_;
};

} // namespace mivo::ui
