// The picture values of an output one by one, their preview twins and the
// effects preview (main thread).

#include "misolib/StreamOutput.h"

namespace mivo {

float MISOLibStreamOutput::colorValue(MISOLibColorField field) const
{
    std::lock_guard lock(mutex_);
    return mivo::colorValue(picture_.color, field);
}

void MISOLibStreamOutput::setColorValue(MISOLibColorField field, float value)
{
    {
        std::lock_guard lock(mutex_);
        mivo::setColorValue(picture_.color, field, value);
    }
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewColorValue(MISOLibColorField field, float value)
{
    {
        std::lock_guard lock(mutex_);
        mivo::setColorValue(previewPicture_.color, field, value);
    }
    schedulePreviewRebuild();
}

float MISOLibStreamOutput::nameTagValue(MISOLibNameTagNumber field) const
{
    std::lock_guard lock(mutex_);
    return nameTagNumber(picture_.nameTag, field);
}

void MISOLibStreamOutput::setNameTagValue(MISOLibNameTagNumber field, float value)
{
    {
        std::lock_guard lock(mutex_);
        setNameTagNumber(picture_.nameTag, field, value);
    }
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewNameTagValue(MISOLibNameTagNumber field, float value)
{
    {
        std::lock_guard lock(mutex_);
        setNameTagNumber(previewPicture_.nameTag, field, value);
    }
    schedulePreviewRebuild();
}

namespace {

// One name-tag member of the committed or the preview set.
template <class T>
void assign(std::mutex& mutex, T& slot, const T& value)
{
    std::lock_guard lock(mutex);
    slot = value;
}

} // namespace

QString MISOLibStreamOutput::overlaySubtitle() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlaySubtitle;
}

void MISOLibStreamOutput::setOverlaySubtitle(const QString& text)
{
    assign(mutex_, picture_.nameTag.overlaySubtitle, text);
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewOverlaySubtitle(const QString& text)
{
    assign(mutex_, previewPicture_.nameTag.overlaySubtitle, text);
    schedulePreviewRebuild();
}

QString MISOLibStreamOutput::overlayFontName() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlayFontName;
}

void MISOLibStreamOutput::setOverlayFontName(const QString& family)
{
    assign(mutex_, picture_.nameTag.overlayFontName, family);
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewOverlayFontName(const QString& family)
{
    assign(mutex_, previewPicture_.nameTag.overlayFontName, family);
    schedulePreviewRebuild();
}

int MISOLibStreamOutput::overlayPlacement() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlayPlacement;
}

void MISOLibStreamOutput::setOverlayPlacement(int placement)
{
    assign(mutex_, picture_.nameTag.overlayPlacement, placement);
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewOverlayPlacement(int placement)
{
    assign(mutex_, previewPicture_.nameTag.overlayPlacement, placement);
    schedulePreviewRebuild();
}

int MISOLibStreamOutput::overlayTextAlignment() const
{
    std::lock_guard lock(mutex_);
    return picture_.nameTag.overlayTextAlignment;
}

void MISOLibStreamOutput::setOverlayTextAlignment(int alignment)
{
    assign(mutex_, picture_.nameTag.overlayTextAlignment, alignment);
    scheduleRebuild();
}

void MISOLibStreamOutput::setPreviewOverlayTextAlignment(int alignment)
{
    assign(mutex_, previewPicture_.nameTag.overlayTextAlignment, alignment);
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewShowOverlayName(bool show)
{
    assign(mutex_, previewPicture_.showOverlayName, show);
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::setPreviewOverlayName(const QString& name)
{
    assign(mutex_, previewPicture_.overlayName, name);
    schedulePreviewRebuild();
}

void MISOLibStreamOutput::syncPreviewColorFromCommitted()
{
    const MISOLibPictureSettings committed = picture(); // with the crop as it is now
    assign(mutex_, previewPicture_, committed);
    schedulePreviewRebuild();
}

} // namespace mivo
