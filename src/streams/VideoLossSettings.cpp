/*
 * Applies changes to the video-loss settings, tells those who listen, and carries the settings to
 * and from JSON. Setters store the value first, then report the field through changes_ if it
 * differs, then run onChange, so whoever is told already reads the new value. Both copy and decode
 * build a fresh instance through the public setters, which makes their call order matter:
 * switching the override on can fill in a disc colour, and the colour set after it must have the
 * last word. Reading is lenient per key, and writing leaves out what JSON cannot hold.
 */
#include "streams/VideoLossSettings.h"

#include <QJsonArray>

#include <cmath>

namespace mivo {

QString videoLossModeDisplayName(MISOVideoLossMode mode)
{
    switch (mode) {
    case MISOVideoLossMode::Black: return QStringLiteral("Black");
    case MISOVideoLossMode::Transparent: return QStringLiteral("Transparent");
    case MISOVideoLossMode::Image: return QStringLiteral("Image");
    case MISOVideoLossMode::Testcard: return QStringLiteral("Testcard");
    case MISOVideoLossMode::Freeze: return QStringLiteral("Freeze");
    case MISOVideoLossMode::ColorBars: return QStringLiteral("Color Bars");
    case MISOVideoLossMode::ProfilePicture: return QStringLiteral("Profile Picture");
    }
    // Reached only by a number cast to the enum that names no mode; the result is a null string.
    return {};
}

QStringList videoLossModeStrings()
{
    QStringList out;
    // Relies on the raw values running without a gap from 0 to kVideoLossModeCount - 1. A new mode
    // needs the count raised as well, or it is missing here and videoLossModeFromJson rejects it.
    for (int i = 0; i < kVideoLossModeCount; ++i)
        out << videoLossModeDisplayName(MISOVideoLossMode(i));
    return out;
}

// An integer-valued JSON number (3.0 counts, 3.5 and texts do not).
static std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 9.0e15 lies just below 2^53, so every whole number that passes is exact as a double and fits
    // qint64. Without the bound, a value such as 1e300 would pass the floor test and overflow the
    // cast.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

// Writes to `error` only on failure, so a caller's earlier text survives a success. A missing key
// arrives as an undefined value and is reported as a type mismatch.
std::optional<MISOVideoLossMode> videoLossModeFromJson(const QJsonValue& value, QString* error)
{
    const auto n = jsonInteger(value);
    if (!n) {
        if (error)
            *error = QStringLiteral("Type mismatch for MISOVideoLossMode: expected an integer");
        return std::nullopt;
    }
    // Checked while still 64 bits wide, before the narrowing to int: 6 gives ProfilePicture, 7
    // gives "Invalid MISOVideoLossMode rawValue 7".
    if (*n < 0 || *n >= kVideoLossModeCount) {
        if (error)
            *error = QStringLiteral("Invalid MISOVideoLossMode rawValue ") + QString::number(*n);
        return std::nullopt;
    }
    return MISOVideoLossMode(int(*n));
}

std::optional<QJsonValue> VideoLossColor::toJson() const
{
    // JSON has no NaN or infinity. One such component drops the whole colour, because an array
    // with a null in it would be refused by fromJson anyway.
    for (double c : {red, green, blue, alpha})
        if (!std::isfinite(c))
            return std::nullopt;
    return QJsonArray{red, green, blue, alpha};
}

std::optional<VideoLossColor> VideoLossColor::fromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return std::nullopt;
    for (const auto& c : a)
        if (!c.isDouble() || !std::isfinite(c.toDouble()))
            return std::nullopt;
    return VideoLossColor{a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()};
}

VideoLossColor defaultVideoLossBackgroundColor()
{
    constexpr double grey = 36.0 / 255.0;
    return {grey, grey, grey, 1.0};
}

VideoLossColor defaultInitialsBgColor() { return {0.0, 0.478, 1.0, 1.0}; }

template <class T>
void VideoLossSettings::assign(T& slot, T value, Field field)
{
    // Compared before the move, since afterwards the old value is gone. A NaN never equals itself,
    // so assigning one counts as a change each time.
    const bool changed = !(slot == value);
    slot = std::move(value);
    if (changed)
        changes_.set(int(field));
    if (onChange)
        onChange();
}

void VideoLossSettings::setVideoLossMode(MISOVideoLossMode v) { assign(videoLossMode_, v, Field::videoLossMode); }
void VideoLossSettings::setVideoOffImageURL(std::optional<QUrl> v)
{
    assign(videoOffImageURL_, std::move(v), Field::videoOffImageURL);
}
void VideoLossSettings::setDisplayOutputNameOnImage(bool v)
{
    assign(displayOutputNameOnImage_, v, Field::displayOutputNameOnImage);
}
void VideoLossSettings::setProfilePictureSize(double v) { assign(profilePictureSize_, v, Field::profilePictureSize); }
void VideoLossSettings::setProfilePictureForceInitials(bool v)
{
    assign(profilePictureForceInitials_, v, Field::profilePictureForceInitials);
}
void VideoLossSettings::setProfilePictureBackgroundColor(VideoLossColor v)
{
    assign(profilePictureBackgroundColor_, v, Field::profilePictureBackgroundColor);
}
// Does not go through assign because the disc colour has to be filled in before the final
// onChange. Going from off to on with no colour, observers hear the override field and then the
// disc colour, and onChange runs twice, once from the nested setter. The fill also happens when
// the flag was already on but the colour is none. Switching off keeps the colour.
void VideoLossSettings::setProfilePictureOverrideInitialsBgColor(bool v)
{
    const bool changed = profilePictureOverrideInitialsBgColor_ != v;
    profilePictureOverrideInitialsBgColor_ = v;
    if (changed)
        changes_.set(int(Field::profilePictureOverrideInitialsBgColor));
    // The disc needs a colour as soon as the override is on.
    if (v && !profilePictureInitialsBgColor_)
        setProfilePictureInitialsBgColor(defaultInitialsBgColor());
    if (onChange)
        onChange();
}
void VideoLossSettings::setProfilePictureInitialsBgColor(std::optional<VideoLossColor> v)
{
    assign(profilePictureInitialsBgColor_, v, Field::profilePictureInitialsBgColor);
}
void VideoLossSettings::setProfilePictureInitialsColor(std::optional<VideoLossColor> v)
{
    assign(profilePictureInitialsColor_, v, Field::profilePictureInitialsColor);
}
void VideoLossSettings::setProfilePictureShowName(bool v)
{
    assign(profilePictureShowName_, v, Field::profilePictureShowName);
}

Subscription VideoLossSettings::observe(std::function<void(Field)> listener)
{
    // Turns the number that assign stored back into a Field; the second argument is not used.
    return changes_.observe([listener = std::move(listener)](const int& field, const int&) { listener(Field(field)); });
}

VideoLossSettingsPtr VideoLossSettings::copy() const
{
    auto out = make();
    out->setVideoLossMode(videoLossMode_);
    out->setVideoOffImageURL(videoOffImageURL_);
    out->setDisplayOutputNameOnImage(displayOutputNameOnImage_);
    out->setProfilePictureSize(profilePictureSize_);
    out->setProfilePictureForceInitials(profilePictureForceInitials_);
    out->setProfilePictureBackgroundColor(profilePictureBackgroundColor_);
    out->setProfilePictureOverrideInitialsBgColor(profilePictureOverrideInitialsBgColor_);
    // Must follow the override setter. For a source with the override on and no disc colour, the
    // line above has just put 0, 0.478, 1, 1 into the copy, and this one puts none back.
    out->setProfilePictureInitialsBgColor(profilePictureInitialsBgColor_);
    out->setProfilePictureInitialsColor(profilePictureInitialsColor_);
    out->setProfilePictureShowName(profilePictureShowName_);
    return out;
}

QJsonObject VideoLossSettings::encode() const
{
    QJsonObject o;
    // The raw number is the stored form, so renumbering the enum would change the meaning of saved
    // documents.
    o.insert(QStringLiteral("videoLossMode"), int(videoLossMode_));
    // Fully encoded, so that the strict parse in imageURLFromJson can read the text back.
    if (videoOffImageURL_ && videoOffImageURL_->isValid())
        o.insert(QStringLiteral("videoOffImageURL"), videoOffImageURL_->toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("displayOutputNameOnImage"), displayOutputNameOnImage_);
    o.insert(QStringLiteral("profilePictureSize"), profilePictureSize_);
    o.insert(QStringLiteral("profilePictureForceInitials"), profilePictureForceInitials_);
    if (auto c = profilePictureBackgroundColor_.toJson())
        o.insert(QStringLiteral("profilePictureBackgroundColor"), *c);
    o.insert(QStringLiteral("profilePictureOverrideInitialsBgColor"), profilePictureOverrideInitialsBgColor_);
    if (profilePictureInitialsBgColor_)
        if (auto c = profilePictureInitialsBgColor_->toJson())
            o.insert(QStringLiteral("profilePictureInitialsBgColor"), *c);
    if (profilePictureInitialsColor_)
        if (auto c = profilePictureInitialsColor_->toJson())
            o.insert(QStringLiteral("profilePictureInitialsColor"), *c);
    o.insert(QStringLiteral("profilePictureShowName"), profilePictureShowName_);
    return o;
}

// A URL from stored text: none for an empty text or one that does not parse.
static std::optional<QUrl> imageURLFromJson(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    // Strict mode refuses malformed text, where the default tolerant mode would try to repair it.
    QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

VideoLossSettingsPtr VideoLossSettings::decode(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("video-loss settings are not an object");
        return nullptr;
    }
    const QJsonObject o = value.toObject();
    auto s = make();
    // An unknown mode, say 9, becomes Testcard without a message; `error` is kept for the case of
    // a non-object.
    s->setVideoLossMode(videoLossModeFromJson(o.value(QStringLiteral("videoLossMode"))).value_or(MISOVideoLossMode::Testcard));
    s->setVideoOffImageURL(imageURLFromJson(o.value(QStringLiteral("videoOffImageURL"))));
    // Only a real JSON boolean counts; 1 or "true" gives the fallback.
    const auto flag = [&](const char* key, bool fallback) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isBool() ? v.toBool() : fallback;
    };
    s->setDisplayOutputNameOnImage(flag("displayOutputNameOnImage", false));
    const QJsonValue size = o.value(QStringLiteral("profilePictureSize"));
    s->setProfilePictureSize(size.isDouble() && std::isfinite(size.toDouble()) ? size.toDouble() : 0.3);
    s->setProfilePictureForceInitials(flag("profilePictureForceInitials", false));
    // A missing or malformed colour leaves the grey that make() started with, as this setting
    // cannot be none.
    if (auto c = VideoLossColor::fromJson(o.value(QStringLiteral("profilePictureBackgroundColor"))))
        s->setProfilePictureBackgroundColor(*c);
    s->setProfilePictureOverrideInitialsBgColor(flag("profilePictureOverrideInitialsBgColor", false));
    // Read as stored: none stays none, even right after the override flag.
    s->setProfilePictureInitialsBgColor(VideoLossColor::fromJson(o.value(QStringLiteral("profilePictureInitialsBgColor"))));
    s->setProfilePictureInitialsColor(VideoLossColor::fromJson(o.value(QStringLiteral("profilePictureInitialsColor"))));
    s->setProfilePictureShowName(flag("profilePictureShowName", true));
    return s;
}

bool VideoLossSettings::sameValues(const VideoLossSettings& o) const
{
    // Compares stored values, not their effect: a disc colour counts even while the override is
    // off. onChange and observers play no part.
    return videoLossMode_ == o.videoLossMode_ && videoOffImageURL_ == o.videoOffImageURL_ &&
           displayOutputNameOnImage_ == o.displayOutputNameOnImage_ && profilePictureSize_ == o.profilePictureSize_ &&
           profilePictureForceInitials_ == o.profilePictureForceInitials_ &&
           profilePictureBackgroundColor_ == o.profilePictureBackgroundColor_ &&
           profilePictureOverrideInitialsBgColor_ == o.profilePictureOverrideInitialsBgColor_ &&
           profilePictureInitialsBgColor_ == o.profilePictureInitialsBgColor_ &&
           profilePictureInitialsColor_ == o.profilePictureInitialsColor_ &&
           profilePictureShowName_ == o.profilePictureShowName_;
}

} // namespace mivo
