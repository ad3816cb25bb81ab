#pragma once
// What an output is sending, as its card and table show it:
// - `VideoPreviewAndAudioIndicators`, the middle of a card: the live picture
//   at 16:9 with the tally border (left out while previews are switched
//   off), and beside it the embedded-audio bars, exactly as tall as the
//   picture (their natural height without one). A double click on the
//   picture opens the output's effects window (only while the library
//   renders with Metal).
// - `OpenVideoPreviewButton`, the table's "Preview" column: an icon button
//   that opens a popover with the live picture, 200 points wide at 16:9.

#include "ui/controls/IconButton.h"

#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

class EmbeddedAudioIndicators;
class OutputPicturePlace;
class Popover;

class VideoPreviewAndAudioIndicators : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreviewAndAudioIndicators(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    OutputPicturePlace* picture() const { return place_; }
    EmbeddedAudioIndicators* meters() const { return meters_; }
    // The picture's laid-out height the meters follow (0 before the first layout or without a picture).
    int previewHeight() const { return previewHeight_; }

private:
    OutputPicturePlace* place_ = nullptr;
    EmbeddedAudioIndicators* meters_ = nullptr;
    int previewHeight_ = 0;
};

class OpenVideoPreviewButton : public IconButton {
    Q_OBJECT
public:
    static constexpr int kPreviewWidth = 200;

    explicit OpenVideoPreviewButton(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    ~OpenVideoPreviewButton() override;
    bool isPreviewShown() const;
    Popover* popover() const;
    void setPreviewShown(bool shown);

private:
    void rebuildPicture();
    std::weak_ptr<MISOStream> stream_;
    QPointer<Popover> popover_;
    QWidget* pictureHolder_ = nullptr;
    Subscription outputChanges_;
};

} // namespace mivo::ui
