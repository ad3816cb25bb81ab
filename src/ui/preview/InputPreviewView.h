#pragma once
// The live preview of a capture input (NDI, Blackmagic or AJA): while on
// screen it holds the input's preview feed (one consumer) and looks for a
// new picture every 33 ms; a tick without one costs a number compare and
// no repaint. Until the first picture (or after the input drops it) a small
// spinner and the input's caption show.

#include "ui/preview/PreviewSurface.h"

#include "core/Clock.h"

#include <QImage>

namespace mivo::videoin {
class InputPreviewFeed;
}

namespace mivo::ui {

class InputPreviewView : public PreviewSurface {
public:
    static constexpr Duration kPollInterval = 33ms;
    InputPreviewView(videoin::InputPreviewFeed& feed, QString caption, QWidget* parent = nullptr);
    ~InputPreviewView() override;

    bool showsPicture() const { return shown_ != 0; }
    const QString& caption() const { return caption_; }

protected:
    void paintContent(QPainter& p) override;
    bool preparePaint() override;
    void paintFinished() override { picture_ = QImage(); }
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void tick();
    void release();

    videoin::InputPreviewFeed& feed_;
    QString caption_;
    Timer timer_;
    bool consuming_ = false;
    std::uint64_t shown_ = 0;
    int spin_ = 0;
    QImage picture_; // of the paint under way
};

} // namespace mivo::ui
