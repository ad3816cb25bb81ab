#include "features/share/ShareSources.h"

#include <QGuiApplication>
#include <QScreen>

namespace mivo {

std::vector<std::optional<std::uint32_t>> qtDesktopScreens()
{
    std::vector<std::optional<std::uint32_t>> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return out;
    const auto screens = QGuiApplication::screens();
    // Qt lists the primary screen first.
    for (qsizetype i = 0; i < screens.size(); ++i)
        out.push_back(std::uint32_t(i + 1));
    return out;
}

std::vector<std::optional<std::uint32_t>> desktopScreens()
{
    // The headless program runs on the offscreen platform, whose one screen
    // is not the desktop's: the X server's screens are the shareable ones.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        return qtDesktopScreens();
    return x11DesktopScreens();
}

std::vector<ShareWindow> shareableWindows(const DesktopWindowListing& listing, std::int64_t ownPid)
{
    std::vector<ShareWindow> out;
    for (const auto& w : listing.windows) {
        if (!w.ownerName || !w.ownerPid || !w.title || w.title->isEmpty() || !w.number || !w.bounds)
            continue;
        // The program's own windows are never offered.
        if (*w.ownerPid == ownPid)
            continue;
        if (w.bounds->y() == 0 && w.bounds->height() < 50)
            continue;
        out.push_back({*w.number, *w.title + QStringLiteral(" (") + *w.ownerName + QStringLiteral(")")});
    }
    return out;
}

} // namespace mivo
