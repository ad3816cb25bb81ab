#pragma once
// A private PulseAudio server for audio tests (`pulseaudio -n` with its own
// runtime folder and null sinks), as a database test starts its server, and
// a reader of what a sink played, from its monitor source.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

namespace mivo::test {

class PulseAudioServer {
public:
    struct Sink {
        QString name;
        int channels = 2;
        QString description; // empty: the server's own
    };

    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Whether the server binary exists (tests skip without it).
    static bool available();
    // Starts the server with these sinks; false (with a test failure) when it does not answer.
    bool start(const std::vector<Sink>& sinks);
    void stop();

    // "unix:<socket>", for libpulse and pactl.
    const QByteArray& server() const { return server_; }
    QString folder() const { return dir_.path(); }
    // Runs pactl against the server; its trimmed standard output.
    QString pactl(const QStringList& args);
    // The pactl arguments that load a two-channel source `name` remapping
    // the first two channels of the source `master`.
    static QStringList remapSourceArguments(const QString& name, const QString& master);
    // The module arguments of a null sink at 48 kHz.
    static QString sinkArguments(const Sink& sink);

    // The server's default channel positions for `channels` channels (those
    // of a null sink made without a channel map).
    static std::vector<int> defaultPositions(int channels);
    // Reads `seconds` of `sink`'s monitor as interleaved float frames with the
    // given channel positions. `started` runs once the monitor has settled,
    // right before what is returned is read.
    std::vector<float> record(const QString& sink, const std::vector<int>& positions, double seconds,
                              const std::function<void()>& started = {});

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray server_;
};

} // namespace mivo::test
