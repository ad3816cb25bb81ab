/*
 * Keeps one matrix per input of which input channel (row) feeds which meeting microphone channel
 * (column), and boils them down to the single feed given to the microphone's route. Edits check
 * their target, change the matrix, settle the selected input and finish in changed(). applyRoute()
 * works the feed out afresh from the selection, column 0 and the management mode, so it can be
 * called after any change to them. Loading fills the matrices, then restores the selection, then
 * drops surplus routes; the last step needs a selection to know which route to keep.
 */
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/inputs/AudioInputPort.h"
#include "audio/meetingmic/MISOAudioInputManager.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"

#include <QJsonArray>

#include <algorithm>

namespace mivo::meetingmic {

using audioin::AudioManagementMode;

namespace {

std::uint64_t sourceCode(const audioin::AudioDeviceIdentifier& id)
{
    switch (id.caseNumber()) {
    case 0: return MISOAudioInputSourceHardwareMic;
    case 1: return MISOAudioInputSourceSDI;
    case 2: return MISOAudioInputSourceNDI;
    case 3: return MISOAudioInputSourceAJA;
    }
    // An identifier case outside 0 to 3 gets the none kind.
    return MISOAudioInputSourceNone;
}

// Reads a cell with both bounds checked, so a negative or too large index counts as not routed.
// Rows read from the store may be short or empty, hence the check on the row's own length.
bool cell(const MeetingMicrophoneRoutingManager::Matrix& m, int row, int column)
{
    return row >= 0 && std::size_t(row) < m.size() && column >= 0 && std::size_t(column) < m[std::size_t(row)].size() &&
           m[std::size_t(row)][std::size_t(column)];
}

bool anyTrue(const MeetingMicrophoneRoutingManager::Matrix& m)
{
    for (const auto& row : m)
        for (bool c : row)
            if (c)
                return true;
    return false;
}

} // namespace

MeetingMicrophoneRoutingManager::MeetingMicrophoneRoutingManager()
{
    // The feed needs the endpoint of the selected input, which can come and go without any edit of
    // the matrix, so the route is worked out again when the running inputs change.
    captureWatch_ = NotificationCenter::shared().addObserver(
        QString::fromLatin1(audioin::AudioInputCaptureManager::runningInputsDidChangeNotification),
        [this](const Notification&) { applyRoute(); });
    // The operator's choice of input says where the meeting microphone's
    // sound comes from; a selection restored from the store says nothing new.
    selectionWatch_ = selectedDevice.observe([this](const Device::Ptr& now, const Device::Ptr&) {
        // Losing the selection keeps the last source mode. The flag is up only while
        // restoreSelectedDeviceFromMatrix() sets the selection.
        if (!now || isReflectingSelection_)
            return;
        switch (now->deviceRole.get()) {
        case audioin::AudioInputDeviceRole::regular: setMicSourceMode(MicSourceMode::hardwareMic); break;
        case audioin::AudioInputDeviceRole::virtualNDI:
        case audioin::AudioInputDeviceRole::virtualSDI:
        case audioin::AudioInputDeviceRole::virtualAJA: setMicSourceMode(MicSourceMode::sourceAudio); break;
        // A talkback microphone leaves the mode as it was.
        case audioin::AudioInputDeviceRole::talkbackMic: break;
        }
    });
}

void MeetingMicrophoneRoutingManager::setMicSourceMode(MicSourceMode mode) const
{
    if (n_.setMicSourceMode)
        n_.setMicSourceMode(mode);
}

void MeetingMicrophoneRoutingManager::setNeighbours(Neighbours n)
{
    // Stored first, because everything below calls through n_.
    n_ = std::move(n);
    // The store may have been read before the inputs model could say which
    // inputs are chosen: the selection the matrix names is made now.
    if (!selectedDevice.get() && n_.selectedInputDevices) {
        restoreSelectedDeviceFromMatrix(n_.selectedInputDevices());
        reduceStoredRoutes();
    }
    applyRoute();
}

// Without the callback the answer is false, and applyRoute() then feeds the microphone nothing.
bool MeetingMicrophoneRoutingManager::managed() const
{
    return n_.audioManagementMode && n_.audioManagementMode() == AudioManagementMode::mivoIsoManaged;
}

// ---------------------------------------------------------------- queries

bool MeetingMicrophoneRoutingManager::isRouted(const Device& device, int inputChannel, int meetingMicChannel) const
{
    // Only the upper bound is tested here; cell() turns a negative channel into false.
    if (meetingMicChannel > 1)
        return false;
    auto it = find(device.cachedAudioDeviceID.get());
    return it != matrices_.end() && cell(it->second, inputChannel, meetingMicChannel);
}

// Looks at column 0 alone, the column that selectedInputChannel() and so applyRoute() go by.
bool MeetingMicrophoneRoutingManager::isSelectedAsMeetingMic(const DeviceID& id, int channel) const
{
    auto it = find(id);
    return it != matrices_.end() && cell(it->second, channel, 0);
}

std::set<int> MeetingMicrophoneRoutingManager::routedInputChannels(const DeviceID& id) const
{
    // A set, so a row ticked in both columns is reported once.
    std::set<int> out;
    if (auto it = find(id); it != matrices_.end())
        for (std::size_t r = 0; r < it->second.size(); ++r)
            for (bool c : it->second[r])
                if (c)
                    out.insert(int(r));
    return out;
}

int MeetingMicrophoneRoutingManager::getNumberOfRoutedChannels(const Device& device) const
{
    // Rows kept beyond the input's channels (a stored route outlives a short
    // count) route nothing the operator can see.
    int n = 0;
    // Counts cells, not rows. With two input channels, a matrix of four rows and ticks at (0,0),
    // (0,1) and (3,0), the loop visits rows 0 and 1 and the result is 2.
    if (auto it = find(device.cachedAudioDeviceID.get()); it != matrices_.end())
        for (std::size_t r = 0; r < std::min<std::size_t>(it->second.size(), device.cachedInputChannelCount.get()); ++r)
            for (bool c : it->second[r])
                n += c ? 1 : 0;
    return n;
}

bool MeetingMicrophoneRoutingManager::hasAnyMeetingMicRoute() const
{
    for (const auto& [id, m] : matrices_)
        if (anyTrue(m))
            return true;
    return false;
}

// Gives the lowest row ticked in column 0 of the selected input, or nothing when there is no
// selection, no matrix or no such tick.
std::optional<int> MeetingMicrophoneRoutingManager::selectedInputChannel() const
{
    const auto& dev = selectedDevice.get();
    if (!dev)
        return std::nullopt;
    auto it = find(dev->cachedAudioDeviceID.get());
    if (it == matrices_.end())
        return std::nullopt;
    for (std::size_t r = 0; r < it->second.size(); ++r)
        if (cell(it->second, int(r), 0))
            return int(r);
    return std::nullopt;
}

// Returns a copy, empty for an input without a matrix, so callers cannot edit the routing through
// it.
MeetingMicrophoneRoutingManager::Matrix MeetingMicrophoneRoutingManager::matrix(const DeviceID& id) const
{
    auto it = find(id);
    return it == matrices_.end() ? Matrix{} : it->second;
}

// ---------------------------------------------------------------- changes

void MeetingMicrophoneRoutingManager::changed()
{
    // After an edit the matrices are what counts: encode() would otherwise go on returning the
    // document kept from a failed load and the edit would not be saved.
    unreadStore_.reset();
    applyRoute();
    // Raised last, once matrix and route agree.
    routingRevision.set(routingRevision.get() + 1);
}

void MeetingMicrophoneRoutingManager::configureDevice(const DeviceID& id, int inputChannels)
{
    auto it = matrices_.find(id);
    // The matrix grows but does not shrink: with four rows stored, a report of two channels keeps
    // four, and a report of six adds two unticked rows. A negative count is taken as 0.
    const std::size_t rows = it == matrices_.end() ? std::size_t(std::max(0, inputChannels))
                                                   : std::max(it->second.size(), std::size_t(std::max(0, inputChannels)));
    // Each row is rebuilt at MAX_MEETING_MIC_CHANNELS columns, which fills up short rows from the
    // store and cuts longer ones.
    Matrix m(rows, std::vector<bool>(MAX_MEETING_MIC_CHANNELS, false));
    if (it != matrices_.end())
        for (std::size_t r = 0; r < it->second.size(); ++r)
            for (std::size_t c = 0; c < std::min<std::size_t>(MAX_MEETING_MIC_CHANNELS, it->second[r].size()); ++c)
                m[r][c] = it->second[r][c];
    // An unchanged matrix returns before changed(), so a repeated report neither raises the
    // revision nor discards an unread store.
    if (it != matrices_.end() && it->second == m)
        return;
    matrices_[id] = std::move(m);
    changed();
}

void MeetingMicrophoneRoutingManager::removeDevice(const DeviceID& id)
{
    // The selection stays as it is; with its matrix gone selectedInputChannel() finds nothing, and
    // applyRoute() hands over an empty feed.
    matrices_.erase(id);
    changed();
}

void MeetingMicrophoneRoutingManager::migrateDeviceID(const DeviceID& from, const DeviceID& to)
{
    auto it = matrices_.find(from);
    if (it == matrices_.end())
        return;
    // The matrix is moved out and its entry erased before the new key is inserted, as inserting
    // may invalidate the iterator. This also keeps the matrix when both identifiers are equal. A
    // matrix already stored under the new identifier is replaced.
    Matrix m = std::move(it->second);
    matrices_.erase(it);
    matrices_[to] = std::move(m);
    unreadStore_.reset();
    applyRoute();
}

void MeetingMicrophoneRoutingManager::rejected(const Device::Ptr& device, int inputChannel, int meetingMicChannel,
                                               const char* caller) const
{
    // A null device is allowed here and is logged as having -1 rows, the same as an input without
    // a matrix; 0 means that a matrix exists but is empty.
    auto it = device ? find(device->cachedAudioDeviceID.get()) : matrices_.end();
    logMessage(MISOLibLogLevelWarning,
               QStringLiteral("[MeetingMicRouting] %1 rejected: inputChannel=%2 meetingMicChannel=%3 matrixRows=%4 "
                              "device={E}%5{/E} — routing not applied")
                   .arg(QString::fromLatin1(caller), QString::number(inputChannel), QString::number(meetingMicChannel),
                        QString::number(it == matrices_.end() ? -1 : int(it->second.size())),
                        device ? device->cachedAudioDeviceID.get().describe() : QStringLiteral("none")));
}

bool MeetingMicrophoneRoutingManager::replaceRouting(const Device::Ptr& device, int inputChannel, int meetingMicChannel)
{
    // The target is checked before anything is cleared: a refused call leaves every route as it was.
    auto target = device ? matrices_.find(device->cachedAudioDeviceID.get()) : matrices_.end();
    // The order of the tests matters: the iterator is compared with end() before it is followed,
    // and the row is checked before it is indexed.
    const bool valid = meetingMicChannel >= 0 && meetingMicChannel <= 1 && target != matrices_.end() &&
                       inputChannel >= 0 && std::size_t(inputChannel) < target->second.size() &&
                       std::size_t(meetingMicChannel) < target->second[std::size_t(inputChannel)].size();
    if (!valid) {
        rejected(device, inputChannel, meetingMicChannel, "replaceRouting");
        // Raised although nothing changed, so that observers read the matrix again and a control
        // that already shows the refused tick can fall back.
        routingRevision.set(routingRevision.get() + 1);
        return false;
    }
    // Clears one column across all inputs; ticks in the other column stay. The length test covers
    // stored rows that are too short to have this column.
    for (auto& [id, m] : matrices_)
        for (auto& row : m)
            if (std::size_t(meetingMicChannel) < row.size())
                row[std::size_t(meetingMicChannel)] = false;
    // The iterator is still good, since the loop above changed cells and not the map.
    target->second[std::size_t(inputChannel)][std::size_t(meetingMicChannel)] = true;
    // The selection has to be made before changed(), because applyRoute() reads it.
    selectMeetingMic(device);
    changed();
    return true;
}

bool MeetingMicrophoneRoutingManager::setRouting(bool enabled, const Device::Ptr& device, int inputChannel,
                                                 int meetingMicChannel)
{
    auto it = device ? matrices_.find(device->cachedAudioDeviceID.get()) : matrices_.end();
    const bool valid = it != matrices_.end() && inputChannel >= 0 && std::size_t(inputChannel) < it->second.size() &&
                       meetingMicChannel >= 0 && meetingMicChannel <= 1 &&
                       std::size_t(meetingMicChannel) < it->second[std::size_t(inputChannel)].size();
    if (!valid) {
        rejected(device, inputChannel, meetingMicChannel, "setRouting");
        routingRevision.set(routingRevision.get() + 1);
        return false;
    }
    // When a tick is removed outside managed mode, this cell is all that changes before changed()
    // runs.
    it->second[std::size_t(inputChannel)][std::size_t(meetingMicChannel)] = enabled;
    if (enabled) {
        // Column 0 decides the feed, so a tick there clears the column 0 ticks of all other rows
        // and inputs; a tick in column 1 clears nothing.
        if (meetingMicChannel == 0)
            reduceToSelected(&device->cachedAudioDeviceID.get(), inputChannel);
        selectMeetingMic(device);
    } else if (managed()) {
        // The input stays selected while one of its channels still feeds the microphone.
        bool stillRouted = false;
        for (std::size_t r = 0; r < it->second.size(); ++r)
            stillRouted = stillRouted || cell(it->second, int(r), 0);
        // The selection is dropped only if this device is the selected one and has no column 0
        // tick left. The raw input is reset in that case, and also when the cell belonged to a
        // device that is not selected.
        if (!stillRouted || selectedDevice.get() != device) {
            if (!stillRouted && selectedDevice.get() == device)
                selectedDevice.set(nullptr);
            if (n_.syncRawAudioInputState)
                n_.syncRawAudioInputState(nullptr);
        }
    }
    changed();
    return true;
}

// Clears the column 0 ticks except the one to keep, and returns the cleared ones as identifier and
// row. If the selected input has ticks in rows 1 and 3 and another input in row 0, a call without
// arguments keeps row 1 and returns the other two.
std::vector<std::pair<MeetingMicrophoneRoutingManager::DeviceID, int>>
MeetingMicrophoneRoutingManager::reduceToSelected(const DeviceID* keepID, int keepChannel)
{
    // Only one channel can be the microphone: the one just ticked, else the
    // selected input's lowest routed one.
    const auto& dev = selectedDevice.get();
    // This stays empty when the selected input has no column 0 tick; the loop below then keeps
    // none at all.
    std::optional<int> keep = keepID ? std::optional<int>(keepChannel) : selectedInputChannel();
    const DeviceID* id0 = keepID ? keepID : (dev ? &dev->cachedAudioDeviceID.get() : nullptr);
    // No input selected yet (a store read before the inputs model is
    // connected): nothing tells which route to keep, so none is dropped;
    // the reduction runs once the selection is made.
    std::vector<std::pair<DeviceID, int>> cleared;
    if (!id0)
        return cleared;
    for (auto& [id, m] : matrices_)
        for (std::size_t r = 0; r < m.size(); ++r)
            if (!m[r].empty() && m[r][0] && !(keep && id == *id0 && int(r) == *keep)) {
                m[r][0] = false;
                cleared.emplace_back(id, int(r));
            }
    return cleared;
}

void MeetingMicrophoneRoutingManager::reduceStoredRoutes()
{
    // When nothing was surplus, neither a warning nor a new revision follows.
    auto cleared = reduceToSelected();
    if (cleared.empty())
        return;
    // A stored document may route several channels (edited by hand, or from
    // an earlier version); the next save keeps only one, so the operator is
    // told which routes went.
    std::sort(cleared.begin(), cleared.end(), [this](const auto& x, const auto& y) {
        // Sorted by name and then row, so that the message does not depend on the order of the
        // map.
        return std::pair(inputName(x.first), x.second) < std::pair(inputName(y.first), y.second);
    });
    QStringList gone;
    // Rows count from 0 and the message counts from 1: row 0 is told as channel 1.
    for (const auto& [id, row] : cleared)
        gone << QStringLiteral("channel %1 of {E}%2{/E}").arg(QString::number(row + 1), inputName(id));
    const auto& dev = selectedDevice.get();
    const auto kept = selectedInputChannel();
    const QString keptText = dev && kept ? QStringLiteral("channel %1 of {E}%2{/E}")
                                               .arg(QString::number(*kept + 1), inputName(dev->cachedAudioDeviceID.get()))
                                         : QStringLiteral("none");
    logMessage(MISOLibLogLevelWarning,
               QStringLiteral("[MeetingMicRouting] stored routes cleared, as only one channel can feed the meeting "
                              "microphone: %1; kept: %2")
                   .arg(gone.join(QStringLiteral(", ")), keptText));
    routingRevision.set(routingRevision.get() + 1);
}

// Only chosen inputs have a name to look up; for any other the identifier's description stands in.
QString MeetingMicrophoneRoutingManager::inputName(const DeviceID& id) const
{
    if (n_.selectedInputDevices)
        for (const auto& d : n_.selectedInputDevices())
            if (d && d->cachedAudioDeviceID.get() == id)
                return d->cachedName.get();
    return id.describe();
}

void MeetingMicrophoneRoutingManager::selectMeetingMic(const Device::Ptr& device)
{
    // Outside managed mode the device is passed on as the raw audio input and selectedDevice is
    // left alone.
    if (!managed()) {
        if (n_.syncRawAudioInputState)
            n_.syncRawAudioInputState(device);
        return;
    }
    selectedDevice.set(device);
    startCapture(device);
}

// Opens no device here: it picks the microphone's source mode from the kind of identifier and
// clears the raw audio input. It does nothing outside managed mode or without a device.
void MeetingMicrophoneRoutingManager::startCapture(const Device::Ptr& device)
{
    if (!managed() || !device)
        return;
    // A sound-server input is a microphone; a network or card input is a source's own sound.
    setMicSourceMode(device->cachedAudioDeviceID.get().caseNumber() == 0 ? MicSourceMode::hardwareMic : MicSourceMode::sourceAudio);
    if (n_.syncRawAudioInputState)
        n_.syncRawAudioInputState(nullptr);
}

void MeetingMicrophoneRoutingManager::startCaptureForSelectedDevice()
{
    const auto dev = selectedDevice.get();
    if (!dev)
        return;
    auto it = find(dev->cachedAudioDeviceID.get());
    // A tick in either column is enough here, unlike in applyRoute(), which needs one in column 0.
    if (it != matrices_.end() && anyTrue(it->second))
        startCapture(dev);
    // Runs even when no cell is ticked, so that a feed left from before is taken away.
    applyRoute();
}

void MeetingMicrophoneRoutingManager::restoreSelectedDeviceFromMatrix(const std::vector<Device::Ptr>& devices)
{
    // The first device in the list with a column 0 tick wins. If a later one is ticked too,
    // reduceStoredRoutes() clears it afterwards. If none is ticked, the present selection stays.
    for (const auto& d : devices) {
        if (!d)
            continue;
        auto it = find(d->cachedAudioDeviceID.get());
        bool routed = false;
        if (it != matrices_.end())
            for (std::size_t r = 0; r < it->second.size(); ++r)
                routed = routed || cell(it->second, int(r), 0);
        if (!routed)
            continue;
        if (selectedDevice.get() != d) {
            // The flag spans just this call, so that the observer set up in the constructor leaves
            // the source mode alone now but follows the operator's next choice.
            isReflectingSelection_ = true;
            selectedDevice.set(d);
            isReflectingSelection_ = false;
        }
        return;
    }
}

void MeetingMicrophoneRoutingManager::applyRoute()
{
    // The one route the matrix comes to, or none.
    media::EndpointId from{};
    // These defaults stand for no feed and are passed on as they are unless every condition below
    // holds.
    std::int64_t key = 0;
    std::uint64_t code = MISOAudioInputSourceNone;
    const auto& dev = selectedDevice.get();
    const auto channel = selectedInputChannel();
    if (managed() && dev && channel && n_.inputEndpoint) {
        // This may be no endpoint while the input is not running; setFeed() then drops key and
        // kind as well, and the notification watched in the constructor brings the feed back
        // later.
        from = n_.inputEndpoint(dev->cachedAudioDeviceID.get());
        key = audioin::AudioInputPort::channelKey(*channel);
        code = sourceCode(dev->cachedAudioDeviceID.get());
    }
    auto& mic = n_.microphone ? *n_.microphone() : MISOAudioInputManager::shared();
    // Called with an empty feed too, since that is how an earlier route is withdrawn.
    mic.route().setFeed(from, key, code);
}

// ---------------------------------------------------------------- the store

QJsonObject MeetingMicrophoneRoutingManager::encode() const
{
    // A document that could not be read is written back unchanged until an edit or a successful
    // load replaces it, so saving does not wipe it.
    if (unreadStore_)
        return *unreadStore_;
    QJsonArray list;
    // Each input becomes an object with its identifier and a list of rows. Two channels and two
    // columns with only the first cell ticked give [[true,false],[false,false]].
    for (const auto& [id, m] : matrices_) {
        QJsonArray rows;
        for (const auto& row : m) {
            QJsonArray cells;
            for (bool c : row)
                cells.append(c);
            rows.append(cells);
        }
        list.append(QJsonObject{{QStringLiteral("id"), id.encode()}, {QStringLiteral("matrix"), rows}});
    }
    return QJsonObject{{QStringLiteral("deviceMatrices"), list}};
}

// Returns -1 for an input that is not among the chosen ones, which differs from 0 channels: the
// caller skips its channel check for a negative count.
int MeetingMicrophoneRoutingManager::chosenRows(const DeviceID& id) const
{
    if (n_.selectedInputDevices)
        for (const auto& d : n_.selectedInputDevices())
            if (d && d->cachedAudioDeviceID.get() == id)
                return int(d->cachedInputChannelCount.get());
    return -1;
}

// Checks one stored entry and returns the reason for refusing it, or an empty string once it is
// accepted. The map is written only in the last step, so a refused entry leaves nothing half read
// behind.
QString MeetingMicrophoneRoutingManager::readStoredMatrix(const QJsonValue& v,
                                                          std::unordered_map<DeviceID, Matrix>& loaded) const
{
    if (!v.isObject())
        return QStringLiteral("not an object");
    const QJsonObject entry = v.toObject();
    auto id = audioin::AudioDeviceIdentifier::read(entry.value(QStringLiteral("id")));
    if (!id)
        return id.error().message;
    const QString input = id.value().describe();
    const QJsonValue rows = entry.value(QStringLiteral("matrix"));
    if (!rows.isArray())
        return QStringLiteral("the matrix of %1 is not a list").arg(input);
    // The sizes are tested before any row is copied, so a damaged document cannot build a huge
    // matrix.
    if (rows.toArray().size() > audioin::kMaxInputChannels)
        return QStringLiteral("%1 has %2 channels; no input has more than %3")
            .arg(input, QString::number(rows.toArray().size()), QString::number(audioin::kMaxInputChannels));
    Matrix m;
    for (const QJsonValue& row : rows.toArray()) {
        if (!row.isArray())
            return QStringLiteral("a row of %1 is not a list").arg(input);
        if (row.toArray().size() > audioin::kMaxInputChannels)
            return QStringLiteral("a row of %1 has %2 cells; no input has more than %3 channels")
                .arg(input, QString::number(row.toArray().size()), QString::number(audioin::kMaxInputChannels));
        std::vector<bool> cells;
        for (const QJsonValue& c : row.toArray()) {
            if (!c.isBool())
                return QStringLiteral("a cell of %1 is not true or false").arg(input);
            cells.push_back(c.toBool());
        }
        m.push_back(std::move(cells));
    }
    // The first usable entry for an input wins and a later one is refused.
    if (loaded.count(id.value()))
        return QStringLiteral("it names the input %1 again").arg(input);
    // A routed channel the chosen input does not have would feed the
    // meeting silence (or another input's channel after a renumbering).
    if (const int count = chosenRows(id.value()); count >= 0)
        for (std::size_t r = std::size_t(count); r < m.size(); ++r)
            if (std::find(m[r].begin(), m[r].end(), true) != m[r].end())
                return QStringLiteral("it routes channel %1 of the input %2, which has %3")
                    .arg(QString::number(r + 1), input, QString::number(count));
    // Unticked rows beyond the channel count are kept: with two channels and four stored rows, the
    // entry fails only if row 2 or 3 holds a tick.
    loaded.emplace(id.value(), std::move(m));
    return {};
}

bool MeetingMicrophoneRoutingManager::loadSettings(const QJsonObject& store, QString* error)
{
    // Entries are gathered apart from matrices_, which stays untouched if the list as a whole is
    // unusable.
    std::unordered_map<DeviceID, Matrix> loaded;
    // A store without this key is no error: the matrices stay as they are and the steps after the
    // loop still run.
    if (store.contains(QStringLiteral("deviceMatrices"))) {
        const QJsonValue list = store.value(QStringLiteral("deviceMatrices"));
        if (!list.isArray()) {
            if (error)
                *error = QStringLiteral("\"deviceMatrices\" is not a list");
            unreadStore_ = store; // kept whole for the next save
            restoreSelectedDeviceFromMatrix(n_.selectedInputDevices ? n_.selectedInputDevices() : std::vector<Device::Ptr>{});
            afterLoad();
            applyRoute();
            return false;
        }
        // Each entry stands alone: one that cannot be used is dropped and
        // named, the other inputs keep their routes.
        int index = 0;
        for (const QJsonValue& v : list.toArray()) {
            if (const QString why = readStoredMatrix(v, loaded); !why.isEmpty())
                logMessage(MISOLibLogLevelWarning,
                           QStringLiteral("Meeting microphone routing: stored entry %1 dropped (%2); it is left out of "
                                          "the next save")
                               .arg(QString::number(index), why));
            // Dropped entries are counted too, so the logged number is the position in the stored
            // list, from 0.
            ++index;
        }
    }
    // Loaded matrices replace those of the same input; inputs that the store does not name keep
    // theirs.
    for (auto& [id, m] : loaded)
        matrices_[id] = std::move(m);
    unreadStore_.reset();
    restoreSelectedDeviceFromMatrix(n_.selectedInputDevices ? n_.selectedInputDevices() : std::vector<Device::Ptr>{});
    reduceStoredRoutes();
    afterLoad();
    applyRoute();
    routingRevision.set(routingRevision.get() + 1);
    return true;
}

// Both paths of loadSettings() run this before applyRoute(), so a change the migration makes to
// the matrices is in the route applied next.
void MeetingMicrophoneRoutingManager::afterLoad()
{
    if (n_.migrateAJAVideoChannelIntoAudioTableIfNeeded)
        n_.migrateAJAVideoChannelIntoAudioTableIfNeeded();
    if (n_.syncRawAudioInputState)
        n_.syncRawAudioInputState(nullptr);
}

} // namespace mivo::meetingmic
