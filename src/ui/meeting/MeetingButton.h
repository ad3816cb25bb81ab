#pragma once
// The Meeting tab's large square action button: a coloured face with a
// white icon and a caption under it. Hovering lifts the face by 10 points
// (with a soft shadow in a light appearance), pressing darkens it and drops
// it back, and a disabled button shows a washed-out face and a faint caption.

#include <QAbstractButton>
#include <QColor>
#include <QKeySequence>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace mivo::ui {

// How the face is drawn in one state (a pure function of the state).
struct MeetingButtonLook {
    QColor fill;
    QColor icon;
    QColor pressTint; // over the whole face; transparent when not pressed
    int offset = 0;   // vertical: -10 while lifted
    bool shadow = false;
};
MeetingButtonLook meetingButtonLook(const QColor& color, bool enabled, bool pressed, bool hovered, bool dark = true);

class MeetingButtonFace : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kLift = 10;
    static constexpr int kCornerRadius = 25;

    // `customSymbol` (an image of the program's own) wins over `symbol`.
    MeetingButtonFace(const QString& symbol, const QString& customSymbol, const QColor& color, QWidget* parent = nullptr);
    // 81 points with a custom symbol (25 + 2 × 28), 82 with a system one (30 + 2 × 26).
    int faceSide() const;
    QString iconName() const { return customSymbol_.isEmpty() ? symbol_ : customSymbol_; }
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override { return {faceSide(), faceSide() + kLift}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool hitButton(const QPoint&) const override { return true; }

private:
    void animateLift();

    QString symbol_;
    QString customSymbol_;
    QColor color_;
    bool hovered_ = false;
    double lift_ = 0;
    QVariantAnimation* liftAnimation_ = nullptr;
};

class MeetingButton : public QWidget {
    Q_OBJECT
public:
    MeetingButton(const QString& title, const QString& symbol, const QString& customSymbol, const QColor& color,
                  std::function<void()> action, QWidget* parent = nullptr);
    MeetingButtonFace* face() const { return face_; }
    QLabel* caption() const { return caption_; }
    // The key equivalent that clicks the face, also named in its tooltip.
    void setKeyEquivalent(const QKeySequence& keys);

protected:
    void changeEvent(QEvent*) override;

private:
    void refreshCaption();
    MeetingButtonFace* face_ = nullptr;
    QLabel* caption_ = nullptr;
};

// The standard orange and blue of the buttons.
QColor meetingOrange();
QColor meetingBlue();

} // namespace mivo::ui
