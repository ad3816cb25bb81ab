#pragma once
// What an ISO output shows while it has no source picture.
//
// One instance is shared by everyone who holds it (the stream manager's
// global copy, or one output's own copy); only `copy()` makes another. The
// owner sets `onChange`, which runs after every assignment to one of the ten
// settings, also of an equal value; observers hear only real changes.
// Main thread only; no lock.

#include "core/Observable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace mivo {

enum class MISOVideoLossMode : int {
    Black = 0,
    Transparent = 1,
    Image = 2,
    Testcard = 3,
    Freeze = 4,
    ColorBars = 5,
    ProfilePicture = 6,
};

inline constexpr int kVideoLossModeCount = 7;

QString videoLossModeDisplayName(MISOVideoLossMode mode);
// The seven display names in raw order (also the mode picker's labels).
QStringList videoLossModeStrings();
// The mode for a stored value; none with `error` set ("Invalid MISOVideoLossMode
// rawValue 9", or a type mismatch) otherwise.
std::optional<MISOVideoLossMode> videoLossModeFromJson(const QJsonValue& value, QString* error = nullptr);

// An RGBA colour. Components are kept as given: the colours are made and
// read back in one RGB space here, so the stored components are the sRGB
// form and reading them back gives the same colour.
struct VideoLossColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const VideoLossColor&) const = default;

    // The four components, or nothing when one is not finite (no sRGB form).
    std::optional<QJsonValue> toJson() const;
    // Exactly four numbers; none otherwise.
    static std::optional<VideoLossColor> fromJson(const QJsonValue& value);
};

// The frame background of the Profile Picture mode: grey 36/255, opaque.
VideoLossColor defaultVideoLossBackgroundColor();
// The initials disc colour filled in when the override is switched on.
VideoLossColor defaultInitialsBgColor();

class VideoLossSettings;
using VideoLossSettingsPtr = std::shared_ptr<VideoLossSettings>;

class VideoLossSettings {
public:
    // The ten settings, for observers.
    enum class Field {
        videoLossMode,
        videoOffImageURL,
        displayOutputNameOnImage,
        profilePictureSize,
        profilePictureForceInitials,
        profilePictureBackgroundColor,
        profilePictureOverrideInitialsBgColor,
        profilePictureInitialsBgColor,
        profilePictureInitialsColor,
        profilePictureShowName,
    };

    VideoLossSettings() = default;
    VideoLossSettings(const VideoLossSettings&) = delete;
    VideoLossSettings& operator=(const VideoLossSettings&) = delete;

    static VideoLossSettingsPtr make() { return std::make_shared<VideoLossSettings>(); }

    std::function<void()> onChange;

    MISOVideoLossMode videoLossMode() const { return videoLossMode_; }
    const std::optional<QUrl>& videoOffImageURL() const { return videoOffImageURL_; }
    bool displayOutputNameOnImage() const { return displayOutputNameOnImage_; }
    double profilePictureSize() const { return profilePictureSize_; }
    bool profilePictureForceInitials() const { return profilePictureForceInitials_; }
    const VideoLossColor& profilePictureBackgroundColor() const { return profilePictureBackgroundColor_; }
    bool profilePictureOverrideInitialsBgColor() const { return profilePictureOverrideInitialsBgColor_; }
    const std::optional<VideoLossColor>& profilePictureInitialsBgColor() const { return profilePictureInitialsBgColor_; }
    const std::optional<VideoLossColor>& profilePictureInitialsColor() const { return profilePictureInitialsColor_; }
    bool profilePictureShowName() const { return profilePictureShowName_; }

    void setVideoLossMode(MISOVideoLossMode v);
    void setVideoOffImageURL(std::optional<QUrl> v);
    void setDisplayOutputNameOnImage(bool v);
    void setProfilePictureSize(double v);
    void setProfilePictureForceInitials(bool v);
    void setProfilePictureBackgroundColor(VideoLossColor v);
    // Switching on while no initials disc colour is set fills in the default one.
    void setProfilePictureOverrideInitialsBgColor(bool v);
    void setProfilePictureInitialsBgColor(std::optional<VideoLossColor> v);
    void setProfilePictureInitialsColor(std::optional<VideoLossColor> v);
    void setProfilePictureShowName(bool v);

    // Told of each real change, with the field that changed.
    [[nodiscard]] Subscription observe(std::function<void(Field)> listener);

    // A new, independent instance with the same ten values and no `onChange`.
    VideoLossSettingsPtr copy() const;

    // The stored form. Optional values are left out, never written as null.
    QJsonObject encode() const;
    // Reads the stored form; a bad or missing key takes its default. Fails
    // (none, `error` set) only when the value is not an object.
    static VideoLossSettingsPtr decode(const QJsonValue& value, QString* error = nullptr);

    // The same ten values (colours by components).
    bool sameValues(const VideoLossSettings& other) const;

private:
    template <class T>
    void assign(T& slot, T value, Field field);

    MISOVideoLossMode videoLossMode_ = MISOVideoLossMode::Testcard;
    std::optional<QUrl> videoOffImageURL_;
    bool displayOutputNameOnImage_ = false;
    double profilePictureSize_ = 0.3;
    bool profilePictureForceInitials_ = false;
    VideoLossColor profilePictureBackgroundColor_ = defaultVideoLossBackgroundColor();
    bool profilePictureOverrideInitialsBgColor_ = false;
    std::optional<VideoLossColor> profilePictureInitialsBgColor_;
    std::optional<VideoLossColor> profilePictureInitialsColor_;
    bool profilePictureShowName_ = true;

    Observable<int> changes_{0, NotifyPolicy::OnEveryAssignment}; // carries the field of each change
};

} // namespace mivo
