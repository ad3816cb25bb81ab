#pragma once
// Image overlays as the picture-correction model keeps them: the items and
// the stacking order of images and name tag.

#include <QString>
#include <QUrl>
#include <QUuid>

namespace mivo {

// One still image over the picture. Its centre at (positionX, positionY) as
// fractions of the output picture from the top-left corner; `scale` × the
// picture's width wide and that / `imageAspectRatio` high; turned by
// `rotation` degrees counter-clockwise about its centre; drawn at `opacity`.
struct CustomImageOverlayItem {
    QUuid id = QUuid::createUuid(); // valid until the next seeding from the output
    QUrl url;
    QString filename;
    bool isVisible = true;
    double positionX = 0.5;
    double positionY = 0.5;
    double scale = 1.0;
    double rotation = 0.0;
    double opacity = 1.0;
    double imageAspectRatio = 1.0;

    bool operator==(const CustomImageOverlayItem&) const = default;

    // A new visible, centred, full-width item for the file, its aspect read from the file.
    static CustomImageOverlayItem make(const QUrl& url);
    // Width ÷ height from the file's header; 1 when it cannot be read or a side is not positive.
    static double loadAspectRatio(const QUrl& url);
};

// One layer of the stack: an image overlay (by its item's id) or the name tag.
class OverlayLayer {
public:
    static OverlayLayer nameTag() { return OverlayLayer(QUuid()); }
    static OverlayLayer customImage(const QUuid& item) { return OverlayLayer(item, true); }

    bool isNameTag() const { return !image_; }
    bool isCustomImage(const QUuid& item) const { return image_ && id_ == item; }
    const QUuid& imageID() const { return id_; }
    // "nameTag", or the image's id in its canonical text form.
    QString id() const { return image_ ? id_.toString(QUuid::WithoutBraces) : QStringLiteral("nameTag"); }
    bool operator==(const OverlayLayer&) const = default;

private:
    explicit OverlayLayer(const QUuid& id, bool image = false) : id_(id), image_(image) {}
    QUuid id_;
    bool image_ = false;
};

} // namespace mivo
