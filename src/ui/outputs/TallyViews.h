#pragma once
// Tally shown on an output's views: `TallyBorder`, a rounded outline laid
// over a picture (multiview tile, card), and `TallyLeftEdge`, the 4-point
// capsule of the output table's first column. Both follow the stream's
// programme and preview flags, its output object and the three tally user
// defaults (OutputTally.h), and fade over 0.15 s.

#include "core/Observable.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

// Follows one stream's tally colour and fades between colours.
class TallyFollower : public QObject {
    Q_OBJECT
public:
    TallyFollower(std::shared_ptr<MISOStream> stream, QWidget* view);
    // The colour worked out now (none: no tally shown).
    std::optional<QColor> color() const { return color_; }
    // The colour drawn now (transparent when none), mid-fade included.
    QColor drawnColor() const { return drawn_; }
    void refresh();

signals:
    // The drawn colour moved (each step of a fade).
    void drawnColorChanged();

private:
    std::weak_ptr<MISOStream> stream_;
    QWidget* view_;
    std::optional<QColor> color_;
    QColor drawn_ = Qt::transparent;
    QVariantAnimation* fade_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

class TallyBorder : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLineWidth = 3;
    TallyBorder(std::shared_ptr<MISOStream> stream, double cornerRadius, QWidget* parent = nullptr);
    const TallyFollower& follower() const { return *follower_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TallyFollower* follower_;
    double radius_;
};

class TallyLeftEdge : public QWidget {
    Q_OBJECT
public:
    explicit TallyLeftEdge(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    const TallyFollower& follower() const { return *follower_; }
    QSize sizeHint() const override { return {4, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TallyFollower* follower_;
};

} // namespace mivo::ui
