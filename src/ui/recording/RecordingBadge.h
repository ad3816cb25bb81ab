#pragma once
// The small red REC capsule shown on every output being recorded: a pulsing
// red dot and "REC". An output whose recorder failed (which stops the
// recording) shows "ERR" instead, with the failure as its tooltip, until the
// next recording starts. What it reads is also its accessible name (and the
// failure its accessible description), for screen readers and the window's
// list of texts.

#include "core/Observable.h"

#include <QWidget>

#include <memory>
#include <vector>

class QVariantAnimation;

namespace mivo {
class MISOStream;
class RecordingManager;
} // namespace mivo

namespace mivo::ui {

class RecordingBadge : public QWidget {
    Q_OBJECT
public:
    RecordingBadge(std::shared_ptr<MISOStream> stream, RecordingManager& manager, QWidget* parent = nullptr);
    ~RecordingBadge() override;

    // What the capsule reads ("REC", "ERR"), or empty while it shows nothing.
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QFont textFont() const;
    std::weak_ptr<MISOStream> stream_;
    RecordingManager& manager_;
    QString text_;
    double pulse_ = 1.0;
    QVariantAnimation* animation_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
