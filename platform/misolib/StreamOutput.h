#pragma once
// Output objects: where an ISO stream's pictures go. Each kind of
// destination (SRT here; screens, NDI, SDI as they arrive) derives from
// MISOLibStreamOutput. Outputs are shared: a frame thread that is handing a
// frame to an output keeps it alive until it has left.

#include "misolib/Archive.h"
#include "misolib/Resolution.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace mivo {



class MISOLibStreamOutput {
public:
    explicit MISOLibStreamOutput(QString deviceName);
    virtual ~MISOLibStreamOutput();
    MISOLibStreamOutput(const MISOLibStreamOutput&) = delete;
    MISOLibStreamOutput& operator=(const MISOLibStreamOutput&) = delete;

    // The destination's name, as shown and as stored. Any thread.
    QString deviceName() const;
    void setDeviceName(const QString& name);

    // Stops and releases the destination; a destroyed output takes no frames.
    virtual void destroy();
    bool isDestroyed() const { return destroyed_.load(std::memory_order_acquire); }

protected:
    mutable std::mutex mutex_;

private:
    QString deviceName_;
    std::atomic<bool> destroyed_{false};
};

} // namespace mivo
