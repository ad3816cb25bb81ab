/*
 * Turns picture settings into a JSON archive object and back, and gives numbered access to the
 * single numbers in the colour and name tag settings. Reading starts from default settings and
 * replaces a value only when the archive holds a usable one, so one bad entry costs that entry
 * alone and adds a line to the optional problem list. One table of colour keys drives the writer,
 * the reader and the numbered access, which keeps the three in step. Image overlays pass through a
 * checking factory that settles their ranges and refuses URLs that do not lead to a file path.
 */
#include "misolib/PictureSettings.h"

#include <QJsonArray>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace mivo {

namespace {

constexpr qsizetype kMaxOverlays = kMISOLibMaxImageOverlays;
// Counted in QString's UTF-16 units. A text of exactly this length still passes, both in the
// archive reader and in initWithURL.
constexpr qsizetype kMaxTextLength = kMISOLibMaxArchivedText;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Ties an archive key to the float it stands for, so that a loop over the table can write or read
// every plain colour number without naming the fields.
struct FloatField {
    const char* key;
    float MISOLibColorCorrection::*member;
};
// The position of an entry is also the MISOLibColorField value that colorSlot looks up, so
// reordering or inserting entries changes which number a field reaches. The tone curve is not here
// because it is stored as an array under a key of its own.
constexpr FloatField kColorFields[] = {
    {"exposure", &MISOLibColorCorrection::exposure},     {"contrast", &MISOLibColorCorrection::contrast},
    {"vibrance", &MISOLibColorCorrection::vibrance},     {"sharpness", &MISOLibColorCorrection::sharpness},
    {"temperatureK", &MISOLibColorCorrection::temperatureK}, {"tint", &MISOLibColorCorrection::tint},
    {"saturation", &MISOLibColorCorrection::saturation}, {"highlights", &MISOLibColorCorrection::highlights},
    {"shadows", &MISOLibColorCorrection::shadows},       {"vignette", &MISOLibColorCorrection::vignette},
    {"liftR", &MISOLibColorCorrection::liftR},           {"liftG", &MISOLibColorCorrection::liftG},
    {"liftB", &MISOLibColorCorrection::liftB},           {"gammaR", &MISOLibColorCorrection::gammaR},
    {"gammaG", &MISOLibColorCorrection::gammaG},         {"gammaB", &MISOLibColorCorrection::gammaB},
    {"gainR", &MISOLibColorCorrection::gainR},           {"gainG", &MISOLibColorCorrection::gainG},
    {"gainB", &MISOLibColorCorrection::gainB},
};

// Reads typed values from one JSON object. A missing key is passed over in silence, while a value
// of the wrong kind or range, JSON null included, is reported. In both cases the caller's variable
// keeps what it had, so callers set their defaults before reading.
class LenientReader {
public:
    LenientReader(const QJsonObject& o, QStringList* problems, QString prefix)
        : o_(o), problems_(problems), prefix_(std::move(prefix))
    {
    }
    void number(const char* key, float& out)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        // The magnitude limit of 1e6 is only a coarse filter. Narrower ranges are applied later by
        // the callers, such as the clamp on the crop scale.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 1e6)
            return problem(key, "is not a usable number");
        out = float(v.toDouble());
    }
    void integer(const char* key, int& out, int min, int max)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const double d = v.toDouble(std::nan(""));
        // The range is tested on the double, before the cast, because converting a double that
        // does not fit an int is undefined. 3.0 is accepted as 3, while 2.5 differs from its floor
        // and is reported.
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || d < min || d > max)
            return problem(key, "is not a whole number in range");
        out = int(d);
    }
    void boolean(const char* key, bool& out)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (!v.isBool())
            return problem(key, "is not a Boolean");
        out = v.toBool();
    }
    void text(const char* key, QString& out)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (!v.isString() || v.toString().size() > kMaxTextLength)
            return problem(key, "is not a text of usable length");
        out = v.toString();
    }
    void color(const char* key, std::array<float, 4>& out)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const QJsonArray a = v.toArray();
        if (!v.isArray() || a.size() != 4)
            return problem(key, "is not four numbers");
        // Components are gathered in a local copy, so a bad one cannot leave a half-changed
        // colour. With [1, 0.5, 2, 1] the third component fails and the caller's colour stays as
        // it was.
        std::array<float, 4> c{};
        for (int i = 0; i < 4; ++i) {
            const double d = a.at(i).toDouble(std::nan(""));
            if (!a.at(i).isDouble() || !std::isfinite(d) || d < 0 || d > 1)
                return problem(key, "has a component outside 0 to 1");
            c[std::size_t(i)] = float(d);
        }
        out = c;
    }
    // Adds one line made of the section prefix, the quoted key and the reason, for example: color:
    // "tint" is not a usable number. Without a list the value is still refused, just not reported.
    void problem(const char* key, const char* what)
    {
        if (problems_)
            problems_->append(QStringLiteral("%1\"%2\" %3").arg(prefix_, QLatin1String(key), QLatin1String(what)));
    }

private:
    const QJsonObject& o_;
    QStringList* problems_;
    QString prefix_;
};

QJsonArray colorArray(const std::array<float, 4>& c)
{
    return QJsonArray{double(c[0]), double(c[1]), double(c[2]), double(c[3])};
}

} // namespace

namespace {

// Finds the float behind a field number, or null when there is none. Values 0 to 18 index
// kColorFields and those from 19 up to kColorFieldCount index the tone curve, so 3 gives sharpness
// and 21 gives toneCurve[2]. If a plain colour number is added to the table, the 19 in both tests
// and in the subtraction must move with it.
float* colorSlot(MISOLibColorCorrection& c, MISOLibColorField field)
{
    const int i = int(field);
    if (i >= 19 && i < kColorFieldCount)
        return &c.toneCurve[std::size_t(i - 19)];
    if (i >= 0 && i < 19)
        return &(c.*kColorFields[i].member);
    return nullptr;
}

// The three sizes are matched by name; the colour components are found by their distance from
// overlayTextColorR. Distances 0 to 3 are the text colour and 4 to 7 the background, so distance 5
// is overlayBgColor[1]. This relies on those eight enumerators being consecutive and in that
// order.
float* nameTagSlot(MISOLibNameTagStyle& s, MISOLibNameTagNumber field)
{
    switch (field) {
    case MISOLibNameTagNumber::overlayFontSize: return &s.overlayFontSize;
    case MISOLibNameTagNumber::overlayCornerRadius: return &s.overlayCornerRadius;
    case MISOLibNameTagNumber::overlayBottomOffset: return &s.overlayBottomOffset;
    default: break;
    }
    const int i = int(field) - int(MISOLibNameTagNumber::overlayTextColorR);
    if (i >= 0 && i < 4)
        return &s.overlayTextColor[std::size_t(i)];
    if (i >= 4 && i < 8)
        return &s.overlayBgColor[std::size_t(i - 4)];
    return nullptr;
}

} // namespace

// Gives 0 for a field without a slot, which a caller cannot tell from a stored 0. The const_cast
// only lets reading and writing share one lookup; nothing may be written through the pointer here.
float colorValue(const MISOLibColorCorrection& c, MISOLibColorField field)
{
    const float* v = colorSlot(const_cast<MISOLibColorCorrection&>(c), field);
    return v ? *v : 0.0f;
}

// Stores the value as given, with no range check, and does nothing for a field without a slot.
void setColorValue(MISOLibColorCorrection& c, MISOLibColorField field, float value)
{
    if (float* v = colorSlot(c, field))
        *v = value;
}

float nameTagNumber(const MISOLibNameTagStyle& s, MISOLibNameTagNumber field)
{
    const float* v = nameTagSlot(const_cast<MISOLibNameTagStyle&>(s), field);
    return v ? *v : 0.0f;
}

void setNameTagNumber(MISOLibNameTagStyle& s, MISOLibNameTagNumber field, float value)
{
    if (float* v = nameTagSlot(s, field))
        *v = value;
}

// Builds an overlay only from a file URL or a relative one; an https address, an empty text or one
// that is too long gives nullopt. Numbers never cause a refusal: they are replaced or clamped
// instead.
std::optional<MISOCustomImageOverlay> MISOCustomImageOverlay::initWithURL(const QString& imageURL, bool visible,
                                                                          float positionX, float positionY,
                                                                          float scale, float rotation, float opacity,
                                                                          int zIndex)
{
    if (imageURL.isEmpty() || imageURL.size() > kMaxTextLength)
        return std::nullopt;
    const QUrl url(imageURL);
    if (!url.isValid() || (!url.isLocalFile() && !url.isRelative()) || url.isEmpty())
        return std::nullopt;
    MISOCustomImageOverlay o;
    o.imageURL_ = imageURL;
    o.visible_ = visible;
    // Positions and rotation only have to be finite; they are not limited to a range, so a
    // position may lie outside 0 to 1.
    o.positionX_ = finiteOr(positionX, 0.5f);
    o.positionY_ = finiteOr(positionY, 0.5f);
    // The finite check must come before the clamp, since NaN compares false with both limits and
    // would pass through. An infinite scale therefore becomes 1, not 16, while a scale of -2
    // becomes 0.
    o.scale_ = std::clamp(finiteOr(scale, 1.0f), 0.0f, 16.0f);
    o.rotation_ = finiteOr(rotation, 0.0f);
    o.opacity_ = std::clamp(finiteOr(opacity, 1.0f), 0.0f, 1.0f);
    o.zIndex_ = zIndex;
    return o;
}

QString MISOCustomImageOverlay::filePath() const
{
    const QUrl url(imageURL_);
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// Writes every value, defaults included, under the keys that fromArchiveObject looks up, so a key
// changed here must change there too. Floats are widened to double, which is exact, so narrowing
// them again gives the same float.
QJsonObject MISOLibPictureSettings::toArchiveObject() const
{
    QJsonObject colorObject;
    for (const auto& f : kColorFields)
        colorObject.insert(QLatin1String(f.key), double(color.*f.member));
    QJsonArray curve;
    for (float v : color.toneCurve)
        curve.append(double(v));
    colorObject.insert(QStringLiteral("toneCurve"), curve);

    QJsonObject tag;
    tag.insert(QStringLiteral("overlaySubtitle"), nameTag.overlaySubtitle);
    tag.insert(QStringLiteral("overlayFontName"), nameTag.overlayFontName);
    tag.insert(QStringLiteral("overlayFontSize"), double(nameTag.overlayFontSize));
    tag.insert(QStringLiteral("overlayCornerRadius"), double(nameTag.overlayCornerRadius));
    tag.insert(QStringLiteral("overlayBottomOffset"), double(nameTag.overlayBottomOffset));
    tag.insert(QStringLiteral("overlayTextColor"), colorArray(nameTag.overlayTextColor));
    tag.insert(QStringLiteral("overlayBgColor"), colorArray(nameTag.overlayBgColor));
    tag.insert(QStringLiteral("overlayPlacement"), nameTag.overlayPlacement);
    tag.insert(QStringLiteral("overlayTextAlignment"), nameTag.overlayTextAlignment);
    tag.insert(QStringLiteral("showOverlayName"), showOverlayName);
    tag.insert(QStringLiteral("overlayName"), overlayName);
    tag.insert(QStringLiteral("nameTagZIndex"), nameTagZIndex);

    QJsonArray overlays;
    for (const auto& o : customImageOverlays)
        overlays.append(QJsonObject{{QStringLiteral("imageURL"), o.imageURL()},
                                    {QStringLiteral("visible"), o.visible()},
                                    {QStringLiteral("positionX"), double(o.positionX())},
                                    {QStringLiteral("positionY"), double(o.positionY())},
                                    {QStringLiteral("scale"), double(o.scale())},
                                    {QStringLiteral("rotation"), double(o.rotation())},
                                    {QStringLiteral("opacity"), double(o.opacity())},
                                    {QStringLiteral("zIndex"), o.zIndex()}});

    QJsonObject out;
    out.insert(QStringLiteral("color"), colorObject);
    out.insert(QStringLiteral("crop"), QJsonObject{{QStringLiteral("cropScale"), double(crop.scale)},
                                                   {QStringLiteral("cropPanX"), double(crop.panX)},
                                                   {QStringLiteral("cropPanY"), double(crop.panY)},
                                                   {QStringLiteral("cropRotation"), double(crop.rotation)}});
    out.insert(QStringLiteral("nameTag"), tag);
    out.insert(QStringLiteral("customImageOverlays"), overlays);
    return out;
}

// Always returns settings, however poor the input: a section that is missing or is not an object
// reads as an empty one.
MISOLibPictureSettings MISOLibPictureSettings::fromArchiveObject(const QJsonObject& object, QStringList* problems)
{
    MISOLibPictureSettings s;
    const QJsonObject colorObject = object.value(QStringLiteral("color")).toObject();
    LenientReader c(colorObject, problems, QStringLiteral("color: "));
    for (const auto& f : kColorFields)
        c.number(f.key, s.color.*f.member);
    // A value that is not an array becomes an empty one here, so it fails the size test and is
    // told apart from a missing key further down.
    const QJsonArray curve = colorObject.value(QStringLiteral("toneCurve")).toArray();
    if (curve.size() == 10) {
        // The curve is taken whole or not at all. Each point must lie from -1 to 2, and text or
        // null turns into NaN and fails, so a single bad point keeps the default curve.
        std::array<float, 10> points{};
        bool ok = true;
        for (int i = 0; i < 10; ++i) {
            const double d = curve.at(i).toDouble(std::nan(""));
            ok = ok && std::isfinite(d) && d >= -1 && d <= 2;
            points[std::size_t(i)] = float(d);
        }
        if (ok)
            s.color.toneCurve = points;
        else if (problems)
            problems->append(QStringLiteral("color: \"toneCurve\" has an unusable point"));
    } else if (!colorObject.value(QStringLiteral("toneCurve")).isUndefined() && problems) {
        problems->append(QStringLiteral("color: \"toneCurve\" is not ten numbers"));
    }

    LenientReader k(object.value(QStringLiteral("crop")).toObject(), problems, QStringLiteral("crop: "));
    k.number("cropScale", s.crop.scale);
    k.number("cropPanX", s.crop.panX);
    k.number("cropPanY", s.crop.panY);
    k.number("cropRotation", s.crop.rotation);
    // Clamped without a message: a scale of 0.5 becomes 1.
    s.crop.scale = std::clamp(s.crop.scale, 1.0f, 64.0f);

    LenientReader t(object.value(QStringLiteral("nameTag")).toObject(), problems, QStringLiteral("name tag: "));
    t.text("overlaySubtitle", s.nameTag.overlaySubtitle);
    t.text("overlayFontName", s.nameTag.overlayFontName);
    t.number("overlayFontSize", s.nameTag.overlayFontSize);
    t.number("overlayCornerRadius", s.nameTag.overlayCornerRadius);
    t.number("overlayBottomOffset", s.nameTag.overlayBottomOffset);
    t.color("overlayTextColor", s.nameTag.overlayTextColor);
    t.color("overlayBgColor", s.nameTag.overlayBgColor);
    t.integer("overlayPlacement", s.nameTag.overlayPlacement, -1000, 1000);
    t.integer("overlayTextAlignment", s.nameTag.overlayTextAlignment, -1000, 1000);
    t.boolean("showOverlayName", s.showOverlayName);
    t.text("overlayName", s.overlayName);
    t.integer("nameTagZIndex", s.nameTagZIndex, -1000000, 1000000);
    s.nameTag.overlayFontSize = std::clamp(s.nameTag.overlayFontSize, 1.0f, 1000.0f);

    const QJsonArray overlays = object.value(QStringLiteral("customImageOverlays")).toArray();
    // Entries beyond kMaxOverlays are left out without a message. The others keep their archive
    // order, and a refused one does not stop those after it.
    for (qsizetype i = 0; i < overlays.size() && i < kMaxOverlays; ++i) {
        const QJsonObject o = overlays.at(i).toObject();
        // Numbered from 1 by place in the archive, so refused entries still count and the number
        // can differ from the place in customImageOverlays.
        LenientReader r(o, problems, QStringLiteral("image overlay %1: ").arg(i + 1));
        QString url;
        bool visible = true;
        // The same values that initWithURL falls back to for numbers that are not finite; keep the
        // two in step.
        float x = 0.5f, y = 0.5f, scale = 1.0f, rotation = 0.0f, opacity = 1.0f;
        int z = 0;
        r.text("imageURL", url);
        r.boolean("visible", visible);
        r.number("positionX", x);
        r.number("positionY", y);
        r.number("scale", scale);
        r.number("rotation", rotation);
        r.number("opacity", opacity);
        r.integer("zIndex", z, -1000000, 1000000);
        // An entry that is not an object has no URL and ends up refused here. An imageURL of the
        // wrong type or length leaves two messages, one from the reader and one from this refusal.
        // An opacity of 1.5 passes the reader and is clamped to 1 in the factory.
        if (auto overlay = MISOCustomImageOverlay::initWithURL(url, visible, x, y, scale, rotation, opacity, z))
            s.customImageOverlays.push_back(*overlay);
        else if (problems)
            problems->append(QStringLiteral("image overlay %1: no usable image URL").arg(i + 1));
    }
    return s;
}

} // namespace mivo
