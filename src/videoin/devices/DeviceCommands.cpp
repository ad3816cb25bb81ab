// The meeting device OSC commands: lists and selection of microphones,
// speakers and cameras, device volumes, backgrounds, filters and the four
// video options.

#include "videoin/devices/DeviceModel.h"

#include "core/Logging.h"
#include "videoin/devices/ClientSettings.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "osc/MOSCManager.h"

#include <cmath>

namespace mivo {

namespace {

using Mode = MOSCRequireHostMode;
using namespace devices;

// Shared by the mic, speaker and camera commands when the first argument is absent or is neither
// an integer nor a string.
const QString kNoValidArgument = QStringLiteral("no valid argument sent");
const QString kVolumeType = QStringLiteral("set volume requires a Float argument");
// The limits are written into the text once, when the program starts, so the refusal states the
// same two constants that setVolume checks against.
const QString kVolumeRange = QStringLiteral("volume must be a finite number from %1 to %2")
                                 .arg(QString::number(double(kMivoSDKDeviceVolumeMin)),
                                      QString::number(double(kMivoSDKDeviceVolumeMax)));
// Names the argument type the two "needs an int for index" refusals expect.
const QString kIndexTypeLabel = QStringLiteral("(Int32)");

// Gives null both for a message without an argument list and for an empty list, so callers need
// one test. The pointer refers into the message and must not be kept after the handler returns.
const QVariant* firstArgument(const MOSCMessage& m)
{
    return m.arguments && !m.arguments->isEmpty() ? &m.arguments->front() : nullptr;
}

// An OSC 32-bit integer (a 64-bit one too, compared in full); nothing else.
std::optional<std::int64_t> integerArgument(const MOSCMessage& m)
{
    const QVariant* v = firstArgument(m);
    if (!v)
        return std::nullopt;
    // The stored type is tested instead of asking QVariant to convert, because a conversion would
    // also accept a float 1.0 or a string "1". Both of those give nullopt here.
    switch (v->metaType().id()) {
    case QMetaType::Int:
        return v->toInt();
    case QMetaType::LongLong:
        return v->toLongLong();
    default:
        return std::nullopt;
    }
}

// Each row becomes one segment of the reply. No rows still gives a response, one with an empty
// list of segments, which differs from the std::nullopt that the setters return.
MOSCResponse segments(std::vector<OscValues> rows)
{
    std::vector<MOSCResponseMessageSegments> out;
    out.reserve(rows.size());
    for (auto& row : rows) {
        MOSCResponseMessageSegments s;
        s.arguments = std::move(row);
        out.push_back(std::move(s));
    }
    return out;
}

// One kind of device as its commands see it.
struct DeviceKind {
    const char* singular;     // "mic", "speaker", "camera": in the refusal texts
    const char* listing;      // "listing mic devices:"
    // Pointers to members, so one table entry is tied to no particular model and the same
    // functions serve the three kinds. The model is supplied at the call, as in model.*kind.list.
    Observable<SDKDeviceList> DeviceModel::*list;
    Observable<SDKDeviceInfoStruct> DeviceModel::*selected;
    void (DeviceModel::*select)(const SDKDeviceInfoStruct&);
    // A plain function instead of a member pointer, because the audio kinds must pass a flag to
    // getAudioDevices while cameras use getCameraList without one.
    SDKDeviceList (*reread)(DeviceModel&);
};

// The registered handlers keep references to these constants, so they must stay at namespace scope
// and outlive the registration.
const DeviceKind kMic{"mic", "listing mic devices:", &DeviceModel::mics, &DeviceModel::selectedMic, &DeviceModel::selectMic,
                      [](DeviceModel& m) { return m.getAudioDevices(true); }};
const DeviceKind kSpeaker{"speaker", "listing speaker devices:", &DeviceModel::speakers, &DeviceModel::selectedSpeaker,
                          &DeviceModel::selectSpeaker, [](DeviceModel& m) { return m.getAudioDevices(false); }};
const DeviceKind kCamera{"camera", "listing camera devices:", &DeviceModel::cameras, &DeviceModel::selectedCamera,
                         &DeviceModel::selectCamera, [](DeviceModel& m) { return m.getCameraList(); }};

// Answers one row per device: index, count, id, name and selected flag. With two mics the rows
// start 0, 2 and 1, 2. While the client has no list, the placeholder makes a single row 0, 1 with
// an empty id.
MOSCResponse listDevices(DeviceModel& model, const DeviceKind& kind)
{
    logOSCMessage(5, QString::fromLatin1(kind.listing));
    // Re-read, so that a device plugged in since shows at once; selections stay.
    const SDKDeviceList fresh = kind.reread(model);
    // The stored list is brought level with the answer, because selectDevice later resolves an
    // index against the stored list and not against a new reading.
    DeviceModel::assignList(model.*kind.list, fresh);
    std::vector<OscValues> rows;
    const int count = int(fresh.size());
    for (int i = 0; i < count; ++i) {
        const SDKDeviceInfoStruct& d = fresh[std::size_t(i)];
        rows.push_back({OscValue::int32(i), OscValue::int32(count), OscValue::string(d.deviceId),
                        OscValue::string(d.deviceName), OscValue::int32(d.isSelectedDevice ? 1 : 0)});
        // The three texts go into one arg call, which fills the places in a single pass. Chained
        // calls would treat a "%3" inside a device name as a place to fill.
        logOSCMessage(5, QStringLiteral("  device%1 name %2, id: %3").arg(QString::number(i), d.deviceName, d.deviceId));
    }
    return segments(std::move(rows));
}

// Accepts an index or a device id as the first argument. Both are looked up in the list the model
// holds now, which is not re-read here, so an index means the position in the list last stored.
void selectDevice(DeviceModel& model, const DeviceKind& kind, const MOSCMessage& m, std::optional<MOSCError>& error)
{
    const SDKDeviceList& list = (model.*kind.list).get();
    const QString singular = QString::fromLatin1(kind.singular);
    QString id;
    if (const auto index = integerArgument(m)) {
        // Compared in 64 bits before the cast to size_t, so a negative or very large index is
        // refused instead of wrapping. With three devices 0 to 2 pass, and an empty list refuses
        // each index.
        if (*index < 0 || *index >= std::int64_t(list.size())) {
            error = MOSCError::invalidArgument(QStringLiteral("%1 device index out of range").arg(singular));
            return;
        }
        id = list[std::size_t(*index)].deviceId;
    } else if (const QVariant* v = firstArgument(m); v && v->metaType().id() == QMetaType::QString) {
        id = v->toString();
    } else {
        error = MOSCError::invalidArgument(kNoValidArgument);
        return;
    }
    // The match is exact, letter case included. An index has been turned into an id by now, so
    // both forms of the argument share this lookup and its refusal.
    const auto it = std::find_if(list.begin(), list.end(), [&](const SDKDeviceInfoStruct& d) { return d.deviceId == id; });
    if (it == list.end()) {
        error = MOSCError::invalidArgument(QStringLiteral("no %1 with selected ID sent").arg(singular));
        return;
    }
    const SDKDeviceInfoStruct chosen = *it; // the assignment may replace the list
    (model.*kind.select)(chosen);
}

// Answers from the model's stored selection without asking the client. With nothing selected that
// is the placeholder, so the reply carries an empty id and its "No devices found" name.
MOSCResponse selectedDevice(DeviceModel& model, const DeviceKind& kind)
{
    const SDKDeviceInfoStruct& d = (model.*kind.selected).get();
    return segments({{OscValue::string(d.deviceId), OscValue::string(d.deviceName)}});
}

void setVolume(bool mic, const MOSCMessage& m, std::optional<MOSCError>& error)
{
    const QVariant* v = firstArgument(m);
    // Just the Float type passes. An integer 50 or a double is refused with the type text and not
    // converted.
    if (!v || v->metaType().id() != QMetaType::Float) {
        error = MOSCError::invalidArgument(kVolumeType);
        return;
    }
    // The finite test is needed beside the two limits: NaN compares false with both of them and
    // would otherwise pass as being in range.
    const float volume = v->toFloat();
    // The client's own range: a value outside it would be stored as sent.
    if (!std::isfinite(volume) || volume < kMivoSDKDeviceVolumeMin || volume > kMivoSDKDeviceVolumeMax) {
        error = MOSCError::invalidArgument(kVolumeRange);
        return;
    }
    if (auto* audio = audioSettings())
        audio->setAudioDeviceVolume(mic, volume);
}

MOSCResponse volume(bool mic)
{
    // Without audio settings the reply still goes out, with 0.0 as the volume, so a sender waiting
    // for an answer gets one.
    auto* audio = audioSettings();
    return segments({{OscValue::float32(audio ? audio->getAudioDeviceVolume(mic) : 0.0f)}});
}

// Backgrounds and filters share their commands.
struct ItemKind {
    const char* singular; // "background", "filter"
    const char* listing;  // "listing backgrounds:"
    Observable<std::vector<MivoSDKVirtualBGImageInfoPtr>> DeviceModel::*list;
    // Re-reads the list from the client into the model. It leaves the old list in place when the
    // client offers none, so callers cannot take a filled list as proof of a fresh one.
    void (DeviceModel::*update)();
    // The call that applies an item, as a member of the client's background settings. It is the
    // one entry here that acts on the client and not on the model.
    MivoSDKError (MivoSDKVirtualBGSetting::*use)(const MivoSDKVirtualBGImageInfoPtr&);
};
const ItemKind kBackground{"background", "listing backgrounds:", &DeviceModel::backgrounds, &DeviceModel::updateBackgrounds,
                           &MivoSDKVirtualBGSetting::useBGItem};
const ItemKind kFilter{"filter", "listing filters:", &DeviceModel::filters, &DeviceModel::updateFilters,
                       &MivoSDKVirtualBGSetting::useVideoFilterItem};

QString itemName(const MivoSDKVirtualBGImageInfoPtr& item)
{
    // A null item and an item without a name both end as "NO NAME". A name that is present but
    // empty is passed on as it is.
    const auto name = item ? item->getImageName() : std::nullopt;
    return name ? *name : QStringLiteral("NO NAME");
}

MOSCResponse listItems(DeviceModel& model, const ItemKind& kind)
{
    (model.*kind.update)();
    logOSCMessage(5, QString::fromLatin1(kind.listing));
    const auto items = (model.*kind.list).get();
    const int count = int(items.size());
    std::vector<OscValues> rows;
    for (int i = 0; i < count; ++i) {
        // A null entry still gets a row, unnamed and not selected. Skipping it would shift the
        // later indexes away from the positions that useItem looks up.
        const auto& item = items[std::size_t(i)];
        rows.push_back({OscValue::int32(i), OscValue::int32(count), OscValue::string(itemName(item)),
                        OscValue::int32(item && item->isSelected() ? 1 : 0)});
        logOSCMessage(5, QStringLiteral("%1 %2 name %3").arg(QLatin1String(kind.singular), QString::number(i),
                                                             itemName(item)));
    }
    return segments(std::move(rows));
}

void useItem(DeviceModel& model, const ItemKind& kind, const MOSCMessage& m, std::optional<MOSCError>& error)
{
    const QString singular = QString::fromLatin1(kind.singular);
    // The list is read only when the model has none yet, so a set command works without a list
    // command before it. Otherwise the stored list stays, and the index keeps the meaning it had
    // in the last listing.
    if ((model.*kind.list).get().empty())
        (model.*kind.update)();
    const auto index = integerArgument(m);
    if (!index) {
        error = MOSCError::invalidArgument(QStringLiteral("%1 needs an int for index %2").arg(singular, kIndexTypeLabel));
        return;
    }
    // A copy, so the entry handed to the client does not depend on the model's list staying
    // unchanged during the call.
    const auto items = (model.*kind.list).get();
    if (*index < 0 || *index >= std::int64_t(items.size())) {
        error = MOSCError::invalidArgument(QStringLiteral("%1 index out of range").arg(singular));
        return;
    }
    auto* bg = backgroundSettings();
    // Missing background settings count as an unknown error, so the sender gets a refusal instead
    // of silence.
    const MivoSDKError result = bg ? (bg->*kind.use)(items[std::size_t(*index)]) : MivoSDKError_UnKnown;
    if (result != MivoSDKError_Success)
        error = MOSCError::invalidArgument(
            QStringLiteral("got mivo error %1 when selecting %2").arg(MivoSDKErrorDescription(result), singular));
}

MOSCResponse selectedItem(DeviceModel& model, const ItemKind& kind)
{
    (model.*kind.update)();
    for (const auto& item : (model.*kind.list).get())
        if (item && item->isSelected())
            return segments({{OscValue::string(itemName(item))}});
    // No item is marked as selected, so there is nothing to answer. This is nullopt and not an
    // empty list of segments.
    return std::nullopt;
}

// The four options: which switch each pair of commands moves.
struct OptionSwitch {
    const char* word; // "UsernameLabels": "enableUsernameLabels" and "disableUsernameLabels"
    // Takes the wanted state, so one function serves both commands of a pair. The functions
    // capture nothing and look up the client's objects at each call, doing nothing while these are
    // absent.
    void (*apply)(bool on);
};
const OptionSwitch kOptions[] = {
    {"UsernameLabels",
     [](bool on) {
         if (auto* v = videoSettings())
             v->displayUserNameOnVideo(on);
     }},
    {"OriginalSound",
     [](bool on) {
         auto* meeting = MivoSDK::sharedSDK().getMeetingService();
         if (auto* actions = meeting ? meeting->getMeetingActionController() : nullptr)
             actions->enableUseOriginalSound(on);
     }},
    {"MirrorVideo",
     [](bool on) {
         if (auto* v = videoSettings())
             v->enableMirrorEffect(on);
     }},
    {"HDVideo",
     [](bool on) {
         if (auto* v = videoSettings())
             v->enableCatchHDVideo(on);
     }},
};

} // namespace

// The model must already be owned by a shared_ptr when this is called. From the constructor
// weak_from_this would be empty, and the handlers made by "on" would then return without doing
// anything.
void DeviceModel::registerMessages()
{
    auto& engine = MOSCManager::shared();
    std::weak_ptr<DeviceModel> weak = weak_from_this();
    // Each handler runs on the model while it exists.
    auto on = [weak](auto body) {
        return [weak, body](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            // The lock keeps the model alive until the handler has finished, even if its last
            // other owner lets go meanwhile. Once the model is gone the command yields nullopt.
            auto self = weak.lock();
            return self ? body(*self, m, error) : std::nullopt;
        };
    };
    auto add = [&engine](const char* word, int minArgs, MOSCFullAction action, const char* reply = nullptr) {
        engine.addOSCMessageActionForFullMessage(QString::fromLatin1(word), Mode::none, minArgs, std::move(action),
                                                 reply ? std::optional<QString>(QString::fromLatin1(reply)) : std::nullopt);
    };
    auto list = [&](const DeviceKind& k) {
        // Here k refers to one of the namespace constants and not to a local, so the handler may
        // hold it by reference after registerMessages has returned.
        return on([&k](DeviceModel& d, const MOSCMessage&, std::optional<MOSCError>&) { return listDevices(d, k); });
    };
    auto select = [&](const DeviceKind& k) {
        return on([&k](DeviceModel& d, const MOSCMessage& m, std::optional<MOSCError>& e) -> MOSCResponse {
            selectDevice(d, k, m, e);
            return std::nullopt;
        });
    };
    auto get = [&](const DeviceKind& k) {
        return on([&k](DeviceModel& d, const MOSCMessage&, std::optional<MOSCError>&) { return selectedDevice(d, k); });
    };
    // Volumes live in the client's audio settings and not in the model, so these two handlers are
    // not wrapped in "on" and do not need the model to exist.
    auto setVol = [](bool mic) {
        return [mic](const MOSCMessage& m, std::optional<MOSCError>& e) -> MOSCResponse {
            setVolume(mic, m, e);
            return std::nullopt;
        };
    };
    auto getVol = [](bool mic) {
        return [mic](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse { return volume(mic); };
    };
    auto listI = [&](const ItemKind& k) {
        return on([&k](DeviceModel& d, const MOSCMessage&, std::optional<MOSCError>&) { return listItems(d, k); });
    };
    auto useI = [&](const ItemKind& k) {
        return on([&k](DeviceModel& d, const MOSCMessage& m, std::optional<MOSCError>& e) -> MOSCResponse {
            useItem(d, k, m, e);
            return std::nullopt;
        });
    };
    auto getI = [&](const ItemKind& k) {
        return on([&k](DeviceModel& d, const MOSCMessage&, std::optional<MOSCError>&) { return selectedItem(d, k); });
    };

    // The list and get commands need no argument and name the reply they send. The set commands
    // need one argument and name no reply, since their handlers report only through the error.
    add("listMicDevices", 0, list(kMic), "micDevices");
    add("setMicDevice", 1, select(kMic));
    add("getMicDevice", 0, get(kMic), "micDevice");
    add("setMicVolume", 1, setVol(true));
    add("getMicVolume", 0, getVol(true), "micVolume");
    add("listSpeakerDevices", 0, list(kSpeaker), "speakerDevices");
    add("setSpeakerDevice", 1, select(kSpeaker));
    add("setSpeakerVolume", 1, setVol(false));
    add("getSpeakerVolume", 0, getVol(false), "speakerVolume");
    add("getSpeakerDevice", 0, get(kSpeaker), "speakerDevice");
    add("listCameraDevices", 0, list(kCamera), "cameraDevices");
    add("setCameraDevice", 1, select(kCamera));
    add("getCameraDevice", 0, get(kCamera), "cameraDevice");
    add("listBackgrounds", 0, listI(kBackground), "backgrounds");
    add("setBackground", 1, useI(kBackground));
    add("getBackground", 0, getI(kBackground), "selectedBackground");
    add("listFilters", 0, listI(kFilter), "filters");
    add("setFilter", 1, useI(kFilter));
    add("getFilter", 0, getI(kFilter), "selectedFilter");
    // Registers two words per entry: "HDVideo" gives enableHDVideo, which calls its function with
    // true, and disableHDVideo, which calls it with false.
    for (const OptionSwitch& option : kOptions)
        for (const bool enable : {true, false}) {
            const QString word = (enable ? QStringLiteral("enable") : QStringLiteral("disable")) + QLatin1String(option.word);
            // The function pointer and the flag are copied into the handler, because the loop
            // variables end long before the command arrives.
            auto* apply = option.apply;
            engine.addOSCMessageActionForFullMessage(word, Mode::none, 0,
                                                     [apply, enable](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                         apply(enable);
                                                         return std::nullopt;
                                                     });
        }
}

} // namespace mivo
