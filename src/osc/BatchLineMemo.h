#pragma once
// The log texts of the last batch of messages sent together (the replies to
// one command), kept for the next batch. A controller that polls a status
// gets the same answers again and again; their lines are then mostly only
// counted as repeats, and cost a comparison instead of being formatted anew
// on the main thread. Main thread only.

#include "osc/OscTypes.h"

#include <QString>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace mivo {

class BatchLineMemo {
public:
    using Render = std::function<QString(const OscMessage&)>;

    explicit BatchLineMemo(Render render) : render_(std::move(render)) {}

    // The texts of `batch`, one per message, in order. Held by the caller:
    // a batch told while they are written does not change them.
    std::shared_ptr<const std::vector<QString>> texts(std::shared_ptr<const std::vector<OscMessage>> batch)
    {
        if (!last_ || !sameRendering(*last_, *batch)) {
            auto made = std::make_shared<std::vector<QString>>();
            made->reserve(batch->size());
            for (const OscMessage& m : *batch)
                made->push_back(render_(m));
            texts_ = std::move(made);
        }
        last_ = std::move(batch);
        return texts_;
    }

private:
    // Numbers are compared bit for bit, never as equal values (0 and -0,
    // NaNs): a text is only reused for the very values it was made of.
    static bool sameRendering(const OscValue& a, const OscValue& b)
    {
        if (a.tag == 'f' || a.tag == 'd')
            return a.tag == b.tag && std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
        return a == b;
    }
    static bool sameRendering(const std::vector<OscMessage>& a, const std::vector<OscMessage>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const OscValues& x = a[k].values;
            const OscValues& y = b[k].values;
            if (a[k].address != b[k].address || x.size() != y.size())
                return false;
            for (std::size_t j = 0; j < x.size(); ++j)
                if (!sameRendering(x[j], y[j]))
                    return false;
        }
        return true;
    }

    Render render_;
    std::shared_ptr<const std::vector<OscMessage>> last_;
    std::shared_ptr<const std::vector<QString>> texts_;
};

} // namespace mivo
