/*
 * Applies the SRT page's edits to the channels and decides when they restart. A typed edit is
 * checked first: a bad value goes to refuse, which keeps the stored one and sets the message,
 * while a good one is written by edit, clears its own refusal and schedules a delayed restart.
 * Choices that need no typing can restart at once. Settings live inside the channel objects, so
 * where the page must read them again the channel list is published anew with forceRepublish.
 */
#include "streams/srt/SRTSettingsModel.h"

#include "misolib/VideoEncoder.h"

#include "streams/StreamManagerModel.h"

#include "core/UserDefaults.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace mivo {

namespace {

const QString kNewChannelName = QStringLiteral("SRT Device");

// Decimal digits after an optional sign ("+" always, "-" when allowed);
// none when the text is anything else or does not fit 64 bits.
std::optional<std::int64_t> parseNumber(const QString& text, bool allowMinus)
{
    QStringView digits(text);
    bool negative = false;
    // When minus is not allowed the sign stays in the text and fails the digit check below.
    // "+2000" gives 2000, while "+" alone leaves no digits and gives none.
    if (!digits.isEmpty() && (digits.front() == u'+' || (allowMinus && digits.front() == u'-'))) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    // Twelve digits reach at most 999999999999, far inside 64 bits, so the loop cannot overflow.
    // Leading zeros count towards the twelve.
    if (digits.isEmpty() || digits.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : digits) {
        // Only the ASCII digits pass; digits of other scripts are refused, because the subtraction
        // below would turn them into wrong values.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

bool validPassphrase(const std::optional<QString>& p) { return p && isValidSRTPassphrase(*p); }

} // namespace

QString srtModeLabel(int mode)
{
    switch (mode) {
    case SRTModeCaller: return QStringLiteral("Caller");
    case SRTModeListener: return QStringLiteral("Listener");
    case SRTModeRendezvous: return QStringLiteral("Rendevous");
    default: return QStringLiteral("Unknown");
    }
}

QString srtKeyLengthLabel(int keyLength)
{
    switch (keyLength) {
    case 0: return QStringLiteral("None");
    case 16: return QStringLiteral("AES-128");
    case 24: return QStringLiteral("AES-192");
    default: return QStringLiteral("AES-256");
    }
}

bool srtPresetIsKeyed(int preset) { return srtPresetUsesStreamKey(preset); }

SRTSettingsModel::SRTSettingsModel(MISOLibSRTManager& manager, SRTRestartScheduler& restarts)
    : manager_(manager), restarts_(restarts)
{
}

// ---- encoding profile ----

void SRTSettingsModel::setEncodingPreset(int preset)
{
    // The function ends by restarting the live outputs, so choosing the same preset again must
    // stop here and leave running streams alone.
    if (preset == encodingPreset())
        return; // the entry already chosen
    // Stored before any restart, because SRTRestartScheduler::canWork reads the stored preset and
    // would otherwise judge the channels by the old one.
    UserDefaults::shared().setInteger(QString::fromLatin1(kSRTEncodingPresetKey), preset);
    presetChanges.set(preset);
    if (srtPresetIsKeyed(preset))
        forceCallerModeIfBlackmagic();
    restartAllRunningOutputs();
}

bool SRTSettingsModel::showsHEVCWarning() const
{
    return encodingPreset() == SRTEncodingPresetHEVC &&
           !MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(MISOLibVideoCodecHEVC);
}

QString SRTSettingsModel::streamIDTitle() const
{
    return isBlackmagic() ? QStringLiteral("BMD Stream Key") : QStringLiteral("Stream ID");
}

void SRTSettingsModel::forceCallerModeIfBlackmagic()
{
    if (!isBlackmagic())
        return;
    // The loop runs over a copy, since forceRepublish replaces the manager's list while it is
    // being walked.
    for (const auto& c : MISOLibSRTOutputList(channels()))
        if (c->settings().mode != SRTModeCaller) {
            // No restart is asked for here; setEncodingPreset follows with one for the live
            // channels, after all modes are in place.
            edit(c, [](MISOLibSRTOutputSettings& s) { s.mode = SRTModeCaller; });
            forceRepublish(c);
        }
}

void SRTSettingsModel::restartAllRunningOutputs()
{
    for (const auto& c : MISOLibSRTOutputList(channels()))
        restarts_.restartNow(c); // only the live ones
}

// ---- channels ----

template <class Fn>
void SRTSettingsModel::edit(const MISOLibSRTOutputPtr& channel, Fn&& change)
{
    // Works on a copy and writes the whole set back. It neither restarts nor republishes, so each
    // caller has to do what its change needs.
    MISOLibSRTOutputSettings s = channel->settings();
    change(s);
    channel->setSettings(s);
}

const MISOLibSRTOutput* SRTSettingsModel::listenerOn(std::uint32_t port, const MISOLibSRTOutput* except) const
{
    // The stored mode and port decide, whether or not the channel is running. A null exception
    // leaves no channel out.
    for (const auto& c : channels())
        if (c.get() != except && c->settings().mode == SRTModeListener && c->settings().port == port)
            return c.get();
    return nullptr;
}

std::uint32_t SRTSettingsModel::freeListenerPort(std::uint32_t from) const
{
    // An invalid start falls back to 2000.
    std::uint32_t port = isValidSRTPort(from) ? from : 2000;
    // Each channel can block one port at most, so one try more than there are channels is enough.
    // The search wraps: with listeners on 65535 and 1, starting at 65535 it goes on to 1 and
    // returns 2.
    for (std::size_t tries = 0; tries <= channels().size(); ++tries, port = port >= 65535 ? 1 : port + 1)
        if (!listenerOn(port, nullptr))
            return port;
    return port; // unreachable: there are fewer channels than ports
}

std::optional<SRTEntryProblem> SRTSettingsModel::listenerPortProblem(const MISOLibSRTOutput& channel, int mode,
                                                                     std::uint32_t port) const
{
    // Only two listeners can clash over a port; a caller's port belongs to the far end and may
    // repeat.
    if (mode != SRTModeListener)
        return std::nullopt;
    // The channel itself is left out, so entering its own port again is not a clash.
    const MISOLibSRTOutput* other = listenerOn(port, &channel);
    if (!other)
        return std::nullopt;
    return SRTEntryProblem{SRTEntryField::port, QStringLiteral("%1 is already the listening port of channel \"%2\"")
                                                    .arg(QString::number(port), other->deviceName().left(64))};
}

bool SRTSettingsModel::isOtherName(const MISOLibSRTOutput& channel, const QString& name) const
{
    return std::any_of(channels().begin(), channels().end(),
                       [&](const MISOLibSRTOutputPtr& c) { return c.get() != &channel && c->deviceName() == name; });
}

MISOLibSRTOutputPtr SRTSettingsModel::addNewOutput()
{
    QString name = kNewChannelName;
    // Takes the first free number: with "SRT Device" and "SRT Device 3" present, the new channel
    // becomes "SRT Device 2".
    for (int n = 2; std::any_of(channels().begin(), channels().end(),
                                [&](const MISOLibSRTOutputPtr& c) { return c->deviceName() == name; });
         ++n)
        name = kNewChannelName + QLatin1Char(' ') + QString::number(n);

    MISOLibSRTOutputSettings from;
    from.ip_address = QStringLiteral("0.0.0.0");
    from.port = 2000;
    from.latency = 1000;
    from.mode = SRTModeCaller;
    from.pbkeylen = SRTEncryptionKeyLengthNone;
    // The last channel serves as the template for address, port, latency, mode and key length. Its
    // passphrase and stream ID are not carried over.
    if (!channels().empty())
        from = channels().back()->settings();
    const int mode = isBlackmagic() ? int(SRTModeCaller) : from.mode;
    // A listener copied with its port could never open it: the next free one.
    if (mode == SRTModeListener)
        from.port = freeListenerPort(from.port);
    auto channel = MISOLibSRTOutput::initWithChannelIndex(0, MISOLibStreamResolution{}, from.ip_address, from.port,
                                                          from.latency, mode, std::nullopt, name);
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.pbkeylen = from.pbkeylen; });
    // An encrypted copy must not be left without a passphrase, or it could not pass the check
    // before a restart.
    if (from.pbkeylen != SRTEncryptionKeyLengthNone)
        ensurePassphrase(channel);
    // Added last, so those who watch the list first see the channel with its settings complete.
    manager_.addOutput(channel);
    return channel;
}

void SRTSettingsModel::deleteOutput(const MISOLibSRTOutputPtr& channel)
{
    if (!channel)
        return;
    bool used = false;
    if (StreamManagerModel::sharedPtr())
        for (const auto& stream : StreamManagerModel::shared().streams.get())
            if (stream->outputStream().get() == &channel->output()) {
                stream->setOutputStream(MISOLibStreamOutput::create()); // destroys the channel
                used = true;
            }
    // Giving a stream a new output already destroyed this one, so the direct call is left for a
    // channel no stream used.
    if (!used)
        channel->output().destroy();
    // Others may still hold the channel after it leaves the list; from here on it carries no
    // passphrase.
    edit(channel, [](MISOLibSRTOutputSettings& s) { s.passphrase.reset(); });
    // Pending restarts are keyed by address, which a later channel could be given again, so the
    // entry must not stay behind.
    restarts_.cancel(channel.get());
    MISOLibSRTOutputList list = channels();
    const auto it = std::find(list.begin(), list.end(), channel);
    if (it != list.end()) {
        list.erase(it);
        manager_.outputs.set(std::move(list));
    }
    // The refusal also remembers the channel by address only, so it is cleared along with its
    // message.
    if (refusal_ && refusal_->channel == channel.get()) {
        refusal_.reset();
        message.set(QString());
    }
}

void SRTSettingsModel::scheduleRestart(const MISOLibSRTOutputPtr& channel) { restarts_.schedule(channel); }

void SRTSettingsModel::forceRepublish(const MISOLibSRTOutputPtr& channel)
{
    // Puts the same channels back through set, so that watchers of the list read settings that
    // changed inside a channel. A channel not in the list publishes nothing.
    MISOLibSRTOutputList list = channels();
    const auto it = std::find(list.begin(), list.end(), channel);
    if (it == list.end())
        return;
    *it = channel;
    manager_.outputs.set(std::move(list));
}

QString SRTSettingsModel::randomPassphrase()
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString out;
    out.reserve(10);
    // The alphabet has 62 characters and bounded leaves out its upper limit, so the index runs
    // from 0 to 61.
    for (int i = 0; i < 10; ++i)
        out.append(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    return out;
}

bool SRTSettingsModel::ensurePassphrase(const MISOLibSRTOutputPtr& channel)
{
    // A valid passphrase is kept, even one set while encryption was off; the result tells whether
    // a new one was made.
    if (validPassphrase(channel->settings().passphrase))
        return false;
    edit(channel, [](MISOLibSRTOutputSettings& s) { s.passphrase = randomPassphrase(); });
    return true;
}

void SRTSettingsModel::fillMissingPassphrases()
{
    // A copy again, because each repaired channel republishes the list inside the loop.
    for (const auto& c : MISOLibSRTOutputList(channels())) {
        const MISOLibSRTOutputSettings s = c->settings();
        // Channels without encryption need no passphrase and are left as they are.
        if (s.pbkeylen == SRTEncryptionKeyLengthNone || validPassphrase(s.passphrase))
            continue;
        edit(c, [](MISOLibSRTOutputSettings& s) { s.passphrase = randomPassphrase(); });
        forceRepublish(c);
        restarts_.restartNow(c);
    }
}

// ---- edits ----

void SRTSettingsModel::refuse(const MISOLibSRTOutput& channel, const SRTEntryProblem& problem)
{
    // One refusal is remembered at a time; a newer one replaces both it and its message.
    refusal_ = Refusal{&channel, problem.field};
    message.set(QStringLiteral("Channel \"%1\", %2: %3. The channel keeps its stored value.")
                    .arg(channel.deviceName().left(64), srtEntryFieldTitle(problem.field, isBlackmagic()),
                         problem.reason));
}

void SRTSettingsModel::accepted(const MISOLibSRTOutput& channel, SRTEntryField field)
{
    // Only a good value for the same field of the same channel clears the message: accepting a
    // port leaves a refused address on show.
    if (refusal_ && refusal_->channel == &channel && refusal_->field == field) {
        refusal_.reset();
        message.set(QString());
    }
}

QString SRTSettingsModel::commitName(const MISOLibSRTOutputPtr& channel, const QString& text)
{
    const QString base = text.left(kMaxNameLength);
    QString name = base;
    // The number replaces the end of a full-length name: cutting the
    // candidate back to 512 would give the taken name again, for ever.
    for (int n = 2; isOtherName(*channel, name); ++n) {
        // The suffix " (2)" has 4 characters, so a 512-character name is cut to 508 before it is
        // added and stays within the limit.
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = base.left(kMaxNameLength - suffix.size()) + suffix;
    }
    manager_.renameOutput(channel, name);
    // The caller gets the stored name back, since it may be shorter than the typed one or carry a
    // number.
    return name;
}

QString SRTSettingsModel::streamIDOrKey(const MISOLibSRTOutput& channel) const
{
    const MISOLibSRTOutputSettings s = channel.settings();
    return (isBlackmagic() ? s.streamKey : s.streamID).value_or(QString());
}

bool SRTSettingsModel::commitStreamIDOrKey(const MISOLibSRTOutputPtr& channel, const QString& text)
{
    // Outer spaces do not count: text of spaces alone becomes empty, which equals an absent value
    // and then causes no restart.
    const QString value = text.trimmed();
    if (value == streamIDOrKey(*channel))
        return false;
    if (auto problem = srtStreamIDProblem(value)) {
        refuse(*channel, *problem);
        return false;
    }
    const bool keyed = isBlackmagic();
    // The key and the stream ID are separate fields and only the one in use is written, so the
    // other is still there after a change of preset. Empty text is stored as absent.
    edit(channel, [&](MISOLibSRTOutputSettings& s) {
        (keyed ? s.streamKey : s.streamID) = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    });
    accepted(*channel, SRTEntryField::streamID);
    scheduleRestart(channel);
    return true;
}

bool SRTSettingsModel::editAddress(const MISOLibSRTOutputPtr& channel, const QString& text)
{
    // The row may commit text nobody changed; returning here spares a running channel a restart.
    if (text == channel->settings().ip_address)
        return false;
    if (auto problem = srtHostProblem(text)) {
        refuse(*channel, *problem);
        return false;
    }
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.ip_address = text; });
    accepted(*channel, SRTEntryField::address);
    scheduleRestart(channel);
    return true;
}

bool SRTSettingsModel::editPort(const MISOLibSRTOutputPtr& channel, const QString& text)
{
    const auto value = parseNumber(text, false);
    if (!value || !isValidSRTPort(*value)) {
        // The text may not have given a number at all, so 0 is passed as a port that is certain to
        // be refused. The dereference depends on that.
        refuse(*channel, *srtPortProblem(0));
        return false;
    }
    // The clash is checked under the channel's present mode, so a caller can take a port that
    // another channel listens on.
    if (auto taken = listenerPortProblem(*channel, channel->settings().mode, std::uint32_t(*value))) {
        refuse(*channel, *taken);
        return false;
    }
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.port = std::uint32_t(*value); });
    accepted(*channel, SRTEntryField::port);
    scheduleRestart(channel);
    return true;
}

bool SRTSettingsModel::editLatency(const MISOLibSRTOutputPtr& channel, const QString& text)
{
    const auto value = parseNumber(text, true);
    // The value is narrowed to 32 bits below: 2147483647 still fits, 2147483648 is refused here
    // instead of wrapping. As with the port, -1 stands in for text that gave no number.
    if (!value || !isValidSRTLatency(*value) || *value > std::numeric_limits<std::int32_t>::max()) {
        refuse(*channel, *srtLatencyProblem(-1));
        return false;
    }
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.latency = std::int32_t(*value); });
    accepted(*channel, SRTEntryField::latency);
    scheduleRestart(channel);
    return true;
}

void SRTSettingsModel::chooseMode(const MISOLibSRTOutputPtr& channel, int mode)
{
    // A new mode can cause a clash with the port unchanged: a caller on 2000 cannot become a
    // listener while another channel listens there.
    if (auto taken = listenerPortProblem(*channel, mode, channel->settings().port)) {
        refuse(*channel, *taken);
        forceRepublish(channel); // the picker shows the kept mode again
        return;
    }
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.mode = mode; });
    // The whole channel is checked, because the new mode may not suit its other fields. A channel
    // that passes restarts at once, without the delay that typed edits get.
    if (auto problem = srtChannelProblem(channel->settings(), isBlackmagic()))
        refuse(*channel, *problem); // stored, but not restarted until it can work
    else
        restarts_.restartNow(channel);
    forceRepublish(channel);
}

void SRTSettingsModel::chooseKeyLength(const MISOLibSRTOutputPtr& channel, int keyLength)
{
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.pbkeylen = keyLength; });
    // Filled in before the restart is scheduled, so the channel can pass the check when the timer
    // fires. Going back to no encryption keeps the passphrase for later.
    if (keyLength != SRTEncryptionKeyLengthNone)
        ensurePassphrase(channel);
    scheduleRestart(channel);
    forceRepublish(channel);
}

SRTSettingsModel::PassphraseCommit SRTSettingsModel::commitPassphrase(const MISOLibSRTOutputPtr& channel,
                                                                      const QString& text)
{
    // Validity is checked before equality, so an invalid text is rejected even when it equals what
    // is stored.
    if (!isValidSRTPassphrase(text)) {
        refuse(*channel, *srtPassphraseProblem(text));
        presentPassphraseInfo();
        return PassphraseCommit::rejected;
    }
    // An unchanged passphrase returns early and causes neither a republish nor a restart.
    if (channel->settings().passphrase.value_or(QString()) == text)
        return PassphraseCommit::unchanged;
    edit(channel, [&](MISOLibSRTOutputSettings& s) { s.passphrase = text; });
    accepted(*channel, SRTEntryField::passphrase);
    forceRepublish(channel);
    scheduleRestart(channel);
    return PassphraseCommit::stored;
}

void SRTSettingsModel::presentPassphraseInfo()
{
    // Goes to false now and to true on a later turn, so a second rejection in a row is again seen
    // as a change.
    passphraseInfoForced.set(false);
    // The model may be gone when the queued call runs; the weak token is tested before this is
    // touched.
    std::weak_ptr<bool> alive = alive_;
    singleShot(Duration::zero(), [this, alive] {
        if (!alive.expired())
            passphraseInfoForced.set(true);
    });
}

} // namespace mivo
