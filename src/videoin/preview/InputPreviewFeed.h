#pragma once
// An input's live preview as the views see it: a consumer count that turns
// the bridge's preview on while any view shows it, and the newest picture.
//
//   feed.addConsumer();                  // the view came on screen
//   if (feed.serial() != shown) update();  // each 33 ms tick: a new picture?
//   painter.drawImage(r, feed.picture());  // in the paint, never kept
//   feed.removeConsumer();               // it left the screen
//
// Main thread only. The picture points into buffers the input's thread
// fills: take it in the paint and drop it there.

#include "videoin/preview/MeetingPreviewContent.h"

#include <QImage>

#include <cstdint>

namespace mivo::videoin {

class InputPreviewFeed {
public:
    virtual ~InputPreviewFeed() = default;
    virtual void addConsumer() = 0;
    virtual void removeConsumer() = 0;
    // Moves with each new picture; 0 while there is none.
    virtual std::uint64_t serial() = 0;
    // Null while there is none.
    virtual QImage picture() = 0;
};

// The feed of the NDI, Blackmagic or AJA bridge in use now (`content` one of
// the three input contents); null for any other content.
InputPreviewFeed* inputPreviewFeed(MeetingPreviewContent content);

} // namespace mivo::videoin
