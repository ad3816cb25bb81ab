/*
 * Takes hold of an output's shared preview source for a view, opening one if there is none, and
 * settles which picture size a source is asked for when several views show it.
 */
#include "streams/OutputLivePicture.h"

#include <algorithm>
#include <utility>

namespace mivo {

void OutputLivePicture::hold(QSize devicePixels)
{
    // An existing hold returns here with its size untouched; sizeSources is what changes it later.
    if (!output_ || source_)
        return;
    source_ = output_->preview().previewView();
    if (!source_)
        source_ = output_->preview().openPreviewView();
    source_->setWantedSize(devicePixels);
}

void OutputLivePicture::sizeSources(const std::vector<Holder>& holders)
{
    // A source has few holders: a list searched through is enough.
    std::vector<std::pair<MISOLibStreamVideoView*, QSize>> wanted;
    for (const Holder& h : holders)
        if (h.picture->source_) {
            auto it = std::find_if(wanted.begin(), wanted.end(),
                                   [&](const auto& w) { return w.first == h.picture->source_.get(); });
            // Width and height grow separately: holders of 320x180 and 200x240 make their source
            // work at 320x240.
            if (it == wanted.end())
                wanted.emplace_back(h.picture->source_.get(), h.devicePixels);
            else
                it->second = it->second.expandedTo(h.devicePixels);
        }
    for (auto& [source, size] : wanted)
        source->setWantedSize(size);
}

} // namespace mivo
