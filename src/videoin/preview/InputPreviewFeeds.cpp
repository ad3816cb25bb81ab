#include "videoin/preview/InputPreviewFeed.h"

#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
#include "videoin/NDIInputBridge.h"

namespace mivo::videoin {

namespace {

// Reaches the bridge through `shared()` at each call, so that a bridge
// replaced (between tests) is the one used.
template <class Bridge>
class BridgeFeed final : public InputPreviewFeed {
public:
    void addConsumer() override { Bridge::shared().addPreviewConsumer(); }
    void removeConsumer() override { Bridge::shared().removePreviewConsumer(); }
    std::uint64_t serial() override { return Bridge::shared().picture().previewSerial(); }
    QImage picture() override { return Bridge::shared().previewImage(); }
};

} // namespace

InputPreviewFeed* inputPreviewFeed(MeetingPreviewContent content)
{
    static BridgeFeed<MISONDIInputBridge> ndi;
    static BridgeFeed<MISOBMDInputBridge> sdi;
    static BridgeFeed<MISOAJAInputBridge> aja;
    switch (content) {
    case MeetingPreviewContent::ndiInput: return &ndi;
    case MeetingPreviewContent::sdiInput: return &sdi;
    case MeetingPreviewContent::ajaInput: return &aja;
    default: return nullptr;
    }
}

} // namespace mivo::videoin
