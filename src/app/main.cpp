#include "Application.h"
#include "CommandLine.h"
#include "DisplayConnection.h"
#include "QuitSignals.h"

#include "core/ConsoleLines.h"
#include "core/ServiceRegistry.h"
#include "core/UserDefaults.h"
#include "core/rt/ReleasePool.h"
#include "system/SingleInstance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <malloc.h>
#include <sys/prctl.h>

namespace {

bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    return (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
}

} // namespace

int main(int argc, char** argv)
{
    // SIGINT, SIGTERM and SIGHUP from here on quit through the quit sequence, also
    // when they come during start-up.
    mivo::QuitSignals::catchEarly();
    // Picture buffers (a megabyte and more) are mapped on their own and go
    // back to the system when freed. The allocator would otherwise raise this
    // bound after the first large free and serve later pictures from its heap,
    // which keeps hundreds of megabytes after outputs are removed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Room made ready but left unwritten (a lane's spare buffers, an encoder's
    // frames for pictures it cannot hold) must take no memory until used. With
    // huge pages one write makes 2 MB resident, and the H.264 encoder asks for
    // them on every frame it allocates: about 9 MB more per encoder, and the
    // same would hold for our own buffers on systems that give huge pages
    // unasked. Holds for the whole process and for processes it starts.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // Standard output and error go through a line-writer thread, flushed when main returns.
    mivo::ConsoleOutput console;
    // Replaced services and retired media objects are destroyed on this thread.
    mivo::ReleasePool::shared();
    bool headless = !displayAvailable();
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--headless")
            headless = true;

    mivo::configureApplicationIdentity();
    // Without windows the same core runs on Qt's offscreen platform: the core
    // draws pictures with text (profile pictures, name tags, the simulated
    // cameras), and fonts need a GUI application.
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app = headless ? std::make_unique<QGuiApplication>(argc, argv)
                                                     : std::make_unique<QApplication>(argc, argv);
    // The display's end runs the quit sequence (DisplayConnection.h).
    mivo::watchDisplayConnection();

    QString error;
    const auto cl = mivo::parseCommandLine(QCoreApplication::arguments().mid(1), &error);
    if (!cl) {
        std::fprintf(stderr, "mivoiso: %s\n%s", qPrintable(error), qPrintable(mivo::usageText()));
        return 2;
    }
    if (cl->help) {
        std::fputs(qPrintable(mivo::usageText()), stdout);
        return 0;
    }

    // A link given to a second start goes to the running program.
    if (!cl->url.isEmpty() && mivo::SingleInstance::forward(cl->url)) {
        std::fputs("mivoiso: the link was handed to the running MivoISO\n", stderr);
        return 0;
    }

    mivo::Application application(*cl, !headless);
    if (!application.startUp())
        return 1;
    const int rc = app->exec();
    application.shutDown();
    // The quit sequence has dropped every service: none may die as a static after main returns.
    if (const auto alive = mivo::ServiceRegistry::alive(); !alive.empty())
        std::fprintf(stderr, "MivoISO: %zu services left at exit\n", alive.size());
    if (mivo::displayLost()) {
        // The quit sequence is done; the GUI application's X11 clean-up of
        // the lost display would end the process with status 1 instead.
        console.writer().flush(mivo::ConsoleLineWriter::kQuitFlushLimit);
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
