// The media routing core as one of the program's services: made by the
// composition root (or on first use), dropped with the others at quit and
// between tests. It lives in the core library, beside the service registry,
// so that the routing core itself stays free of it.

#include "core/SharedInstance.h"
#include "core/media/MediaCore.h"

namespace mivo::media {

using CoreSlot = SharedInstance<MediaCore>;

MediaCore& MediaCore::shared() { return CoreSlot::shared(); }

std::shared_ptr<MediaCore> MediaCore::sharedPtr() { return CoreSlot::sharedPtr(); }

void MediaCore::setShared(std::shared_ptr<MediaCore> core) { CoreSlot::setShared(std::move(core)); }

} // namespace mivo::media
