#pragma once
// The fixed block over the inputs pane's tables: the column-header strip
// (its rotated output labels resizable by the handle below it), the latch
// row with one latch button per output and the ducking row with one
// indicator per output, all on the inputs tables' column grid (first 16
// outputs). Main thread only.

#include "streams/MISOStream.h"

#include "core/Observable.h"
#include "ui/shell/PaintedTexts.h"

#include <QPolygonF>
#include <QTransform>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;

namespace mivo::ui {

class InfoPopoverIcon;
class TalkbackButton;

// The strip's height after a drag of `dy` begun at `startHeight`: 120..250.
double resizedHeaderHeight(double startHeight, double dy);
// The ducking indicator's symbol.
QString duckingSymbol(bool ducked, float level);
// An output's column label: its name and, with a participant, "(user name)".
QString outputColumnLabel(const MISOStream& stream);

class AudioInputColumnHeaders : public QWidget, public PaintedTexts {
    Q_OBJECT
public:
    static constexpr int kSectionLabelHeight = 20;
    static constexpr const char* kLockText =
        "Meeting mic routing is saved but not active while audio is managed by the Mivo app. Switch to MivoISO "
        "Managed Audio (Talkback settings) to route this device channel.";

    static constexpr double kMaximumHeaderHeight = 250;

    explicit AudioInputColumnHeaders(QWidget* parent = nullptr);
    void setHeaderHeight(double height);
    double headerHeight() const { return height_; }
    // Follows the strip's height, which starts tall enough for the longest
    // column title (at least where it starts, at most 250 points) and grows
    // with the titles until the operator drags the strip to a height.
    void followHeight(Observable<double>& height);
    // The height at which every title is painted whole (at most 250).
    double fittingHeight() const;
    // The labels drawn now, with whether each is emphasised (meeting mic first).
    struct Label {
        QString text;
        QRect rect; // the column's slot
        bool primary = true;
        bool tertiary = false;
    };
    const std::vector<Label>& labels() const { return labels_; }
    QLabel* meetingMicTitle() const { return micTitle_; }
    // Null unless the meeting client manages the audio.
    InfoPopoverIcon* lockInfo() const { return lock_; }
    // The label width before rotation: max(30, 1.4 × height).
    int labelWidth() const;
    // A label as painted: its text, cut short with an ellipsis where the
    // whole would rise past the group titles, and the outline it covers.
    QString paintedText(const Label& label) const;
    QPolygonF paintedOutline(const Label& label) const;
    QSize sizeHint() const override;
    std::vector<PaintedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void refresh();
    void watchOutputs();
    QTransform labelTransform(const Label& label) const;
    // Room along a turned title in a strip of `height`, below the group titles.
    int labelRoom(double height) const;
    void fitHeight();
    double height_ = 100;
    Observable<double>* followed_ = nullptr;
    double fitted_ = 0; // the height last set to fit the titles
    bool operatorSized_ = false;
    Subscription heightWatch_;
    std::vector<Label> labels_;
    QLabel* micTitle_ = nullptr;
    QLabel* talkbackTitle_ = nullptr;
    InfoPopoverIcon* lock_ = nullptr;
    std::vector<Subscription> watches_;
    std::vector<Subscription> outputWatches_;
};

// A thin bar that resizes the column-header strip when dragged.
class HeaderResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit HeaderResizeHandle(Observable<double>& height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Observable<double>& height_;
    std::optional<double> dragStartHeight_;
    double pressY_ = 0;
};

class AudioInputTalkToOutputRow : public QWidget {
    Q_OBJECT
public:
    explicit AudioInputTalkToOutputRow(QWidget* parent = nullptr);
    const std::vector<TalkbackButton*>& buttons() const { return buttons_; }

private:
    void rebuild();
    void refresh();
    QWidget* cells_ = nullptr;
    std::vector<TalkbackButton*> buttons_;
    std::vector<Subscription> watches_;
    std::vector<Subscription> modelWatches_;
};

class AudioInputDuckingRow : public QWidget {
    Q_OBJECT
public:
    explicit AudioInputDuckingRow(QWidget* parent = nullptr);
    const std::vector<QLabel*>& indicators() const { return indicators_; }
    // The symbol each indicator shows, in column order.
    QStringList symbols() const { return symbols_; }
    const std::map<QUuid, float>& streamLevels() const { return levels_; }
    // What the shared tick runs.
    void tick();

private:
    void rebuild();
    void refresh();
    QWidget* cells_ = nullptr;
    std::vector<QLabel*> indicators_;
    QStringList symbols_;
    std::map<QUuid, float> levels_;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
