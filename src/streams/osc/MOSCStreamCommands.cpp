/*
 * Carries out the OSC messages that inspect and change the output streams. A handler reads its
 * arguments, finds the stream by name or 1-based number, then either writes the stream's
 * observable fields or calls a hook of the engine seam, which keeps the engine replaceable.
 * Refusals are logged and leave the streams as they were; the sender gets no error. The model and
 * seam come from attach, which has to run before registration for the engine state message to be
 * registered too. Routing and engine state are the two queries that answer with data.
 */
#include "streams/osc/MOSCStreamCommands.h"

#include "streams/osc/OscArgument.h"
#include "streams/osc/StreamOSCSelection.h"

#include "core/Logging.h"
#include "osc/MOSCManager.h"

#include <charconv>

namespace mivo {

namespace {

// Returns a pointer into the message's own list, valid only as long as that list; a missing list
// or an index outside it gives null.
const QVariant* argumentAt(const std::optional<QVariantList>& args, qsizetype index)
{
    if (!args || index < 0 || index >= args->size())
        return nullptr;
    return &(*args)[index];
}

// The position of the first (or, with `lastWins`, the last) label the text matches; -1 for none.
qsizetype matchLabel(const QStringList& labels, const QString& pattern, bool lastWins)
{
    // With labels A, B and C where the text matches A and C, the result is 0, or 2 with lastWins.
    qsizetype found = -1;
    for (qsizetype k = 0; k < labels.size(); ++k)
        if (oscNameMatches(pattern, labels[k])) {
            found = k;
            if (!lastWins)
                break;
        }
    return found;
}

// A number within 0..count-1, as the handlers index their label lists.
std::optional<int> indexIn(const OscArgument& arg, qsizetype count)
{
    // With four labels 0 to 3 pass and 4 or -1 is refused. A value that does not read as a 32-bit
    // integer is refused as well.
    const auto v = arg.int32();
    if (!v || *v < 0 || *v >= count)
        return std::nullopt;
    return *v;
}

// The argument as it was sent: a 32-bit float in its shortest form, not widened.
QString sentText(const QVariant& value)
{
    // A float 0.1 is logged as 0.1, where widening it to double would show 0.10000000149011612.
    // to_chars writes no terminating zero, so the length is taken from the end pointer.
    if (value.typeId() == QMetaType::Float) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.toFloat()).ptr;
        return QString::fromLatin1(buffer, end - buffer);
    }
    return value.toString();
}

} // namespace

void MOSCStreamCommands::attach(std::shared_ptr<StreamManagerModel> model, std::optional<StreamEngineSeam> seam)
{
    // The model has to be stored first, because the default seam is built from the member and the
    // parameter is empty after the move.
    model_ = std::move(model);
    seam_ = seam ? std::move(*seam) : defaultStreamEngineSeam(model_);
}

MISOStreamPtr MOSCStreamCommands::getStreamFromOSCArgument(const QVariant* argument) const
{
    const OscArgument arg = argument ? OscArgument::read(*argument) : OscArgument{};
    // A copy of the list, so the search runs over a fixed set of streams. Without a model it is
    // empty and no argument finds a stream; handlers that got a stream can therefore rely on
    // model_ being set.
    const auto streams = model_ ? model_->streams.get() : std::vector<MISOStreamPtr>{};
    if (arg.isText()) {
        // The first match in list order wins when the text fits several stream names.
        for (const auto& s : streams)
            if (oscNameMatches(arg.text, s->name.get()))
                return s;
        logOSCMessage(1, QStringLiteral("No stream with name %1").arg(arg.text));
        return nullptr;
    }
    if (const auto n = arg.int32()) {
        // Streams are numbered from 1 for the sender: with three streams, 1 gives streams[0], 3
        // gives streams[2], and 0 or 4 is refused. Testing for at least 1 first keeps a negative
        // number from turning into a huge unsigned one.
        if (*n >= 1 && std::size_t(*n) <= streams.size())
            return streams[std::size_t(*n - 1)];
        // Logs the zero-based index, so a sent 0 appears as -1. The number is widened before the
        // subtraction because the smallest 32-bit value minus 1 would overflow.
        logOSCMessage(1, QStringLiteral("Sent Stream index out of bounds %1").arg(std::int64_t(*n) - 1));
        return nullptr;
    }
    // Neither a text nor a number that fits (a NaN, an infinity, a boolean, a blob, nil).
    logOSCMessage(1, QStringLiteral("No valid argument found for stream"));
    return nullptr;
}

void MOSCStreamCommands::onOSCSetISOOutputCount(const MOSCMessage& message)
{
    const OscArgument arg = OscArgument::at(message.arguments, 0);
    const auto count = arg.int32();
    if (!count) {
        logOSCMessage(1, QStringLiteral("Incorrect arguments sent for set ISO output count"));
        return;
    }
    // Out-of-range counts are refused, not clamped, so a mistyped number cannot drop or add
    // outputs.
    if (*count < 1 || *count > StreamManagerModel::maximumOutputCount) {
        logOSCMessage(1, QStringLiteral("setOutputCount must be 1...%1 (got %2)").arg(
                QString::number(StreamManagerModel::maximumOutputCount), QString::number(*count)));
        return;
    }
    // The pointer can be dereferenced here because the count was just read from this same
    // argument.
    logMessage(3, QStringLiteral(" Chainging ISO output count to %1").arg(sentText(*argumentAt(message.arguments, 0))));
    if (seam_.updateStreamCountTo)
        seam_.updateStreamCountTo(*count);
}

void MOSCStreamCommands::onOSCPinISO(std::uint32_t userId, const QVariantList& trimmedArgs)
{
    if (trimmedArgs.isEmpty()) {
        logOSCMessage(1, QStringLiteral("Incorrect arguments sent for pinISO message"));
        return;
    }
    // Here the first argument names the output, since the participant has already been resolved to
    // userId. An unknown stream has been logged by the lookup, so nothing more is said.
    if (auto stream = getStreamFromOSCArgument(&trimmedArgs[0]); stream && seam_.pinUser)
        seam_.pinUser(std::int32_t(userId), stream);
}

void MOSCStreamCommands::onOSCEnableOutput(const MOSCMessage& message, bool enable)
{
    auto stream = getStreamFromOSCArgument(argumentAt(message.arguments, 0));
    if (!stream)
        return;
    stream->enabled.set(enable);
    logMessage(3, enable ? QStringLiteral("Enabled output") : QStringLiteral("Disabled output"));
}

void MOSCStreamCommands::onOSCSetOutputMode(const MOSCMessage& message)
{
    // The mode is argument 1 and the stream argument 0. The mode is checked first, so a message
    // with both wrong logs only the mode.
    const OscArgument arg = OscArgument::at(message.arguments, 1);
    int mode = 0;
    if (arg.isNumber()) {
        // A number is a position in the picker's list and is translated to the mode found there;
        // it is not the mode's own value. A text, in contrast, is matched against the labels,
        // whose position is used as the mode value directly. The two numberings need not agree, so
        // changing the picker's order changes what a sent number means.
        const auto& cases = streamInputModePickerCases();
        const auto index = indexIn(arg, qsizetype(cases.size()));
        if (!index) {
            logOSCMessage(1, QStringLiteral("Mode index out of bounds"));
            return;
        }
        mode = int(cases[std::size_t(*index)]);
    } else if (arg.isText()) {
        const qsizetype found = matchLabel(MISOStream::getInputModeStrings(), arg.text, false);
        if (found < 0) {
            logOSCMessage(1, QStringLiteral("Mode not found"));
            return;
        }
        mode = int(found);
    } else {
        // A wrong type must not switch an output on air to Participant.
        logOSCMessage(1, QStringLiteral("Incorrect arguments sent for set output mode"));
        return;
    }
    auto stream = getStreamFromOSCArgument(argumentAt(message.arguments, 0));
    if (!stream)
        return;
    // Checked after both ways of reading the mode have met, so neither a number nor a label can
    // select it.
    if (mode == int(MISOStreamInputMode::GalleryIndex)) {
        logOSCMessage(1, QStringLiteral("Gallery Index mode is not available"));
        return;
    }
    // Writes the field itself and does not go through the model's modeChooser; the stream's
    // follower reacts to the field.
    stream->mode.set(MISOStreamInputMode(mode));
    logMessage(3, QStringLiteral("Changed mode"));
}

void MOSCStreamCommands::onOSCSetOutputType(const MOSCMessage&) {}

void MOSCStreamCommands::onOSCSetOutputEmbeddedAudio(const MOSCMessage& message)
{
    // Number and text both end as a position in the label list, which is then cast to
    // MISOAudioMode, so the labels must stay in the order of the enum's values.
    const OscArgument arg = OscArgument::at(message.arguments, 1);
    const QStringList labels = MISOStream::getISOAudioModeStrings();
    int mode = 0;
    if (arg.isNumber()) {
        const auto index = indexIn(arg, labels.size());
        if (!index) {
            logMessage(1, QStringLiteral("Audio mode index out of bounds"));
            return;
        }
        mode = *index;
    } else if (arg.isText()) {
        // The last matching label wins here, whereas the output mode takes the first.
        const qsizetype found = matchLabel(labels, arg.text, true);
        if (found < 0) {
            logMessage(1, QStringLiteral("Audio mode not found"));
            return;
        }
        mode = int(found);
    } else {
        logOSCMessage(1, QStringLiteral("Incorrect arguments sent for output type message"));
        return;
    }
    auto stream = getStreamFromOSCArgument(argumentAt(message.arguments, 0));
    if (!stream)
        return;
    // Goes through the seam instead of setting a field, which leaves it to the engine side how the
    // mode is applied.
    if (seam_.setEmbeddedAudioModeFromOSC)
        seam_.setEmbeddedAudioModeFromOSC(stream, MISOAudioMode(mode));
    logMessage(3, QStringLiteral("Stream audio mode changed"));
}

void MOSCStreamCommands::onOSCSetOutputName(const MOSCMessage& message)
{
    const OscArgument arg = OscArgument::at(message.arguments, 1);
    if (!arg.isText()) {
        logOSCMessage(1, QStringLiteral("Incorrect arguments sent for iso message"));
        return;
    }
    // Refused before the stream lookup, so an empty name never reaches a stream.
    if (arg.text.isEmpty()) {
        logMessage(1, QStringLiteral("Stream name cannot be empty"));
        return;
    }
    auto stream = getStreamFromOSCArgument(argumentAt(message.arguments, 0));
    if (!stream)
        return;
    // The model has the last word on the name, so the stored one can differ from the one sent. The
    // stream is passed along so that the model knows which one is being renamed.
    stream->name.set(model_->uniqueName(arg.text, stream.get()));
    logMessage(3, QStringLiteral("Changed name"));
}

// Builds one segment for each stream, in list order, or an empty reply without a model. Each
// segment repeats the total count, so a receiver can tell from any one of them how many to expect.
std::vector<MOSCResponseMessageSegments> MOSCStreamCommands::onOSCGetOutputRouting() const
{
    std::vector<MOSCResponseMessageSegments> reply;
    if (!model_)
        return reply;
    const auto streams = model_->streams.get();
    const QStringList modes = MISOStream::getInputModeStrings();
    const QStringList audio = MISOStream::getISOAudioModeStrings();
    const auto count = std::int32_t(streams.size());
    std::int32_t number = 0;
    for (const auto& s : streams) {
        // A stream may have no output object; its resolution is then sent as an empty string, so
        // the argument positions stay the same.
        const auto& output = s->outputStream();
        const QString resolution = output ? output->model().resolution.get().displayName : QString();
        // Receive and send status are joined as "receive - send"; a missing hook leaves its side
        // empty and the separator in place.
        const QString status = (seam_.receiveStatus ? seam_.receiveStatus(*s) : QString()) + QStringLiteral(" - ") +
                               (seam_.sendStatus ? seam_.sendStatus(*s) : QString());
        MOSCResponseMessageSegments segment;
        // The argument order is what receivers rely on. The number is raised before use, so the
        // first stream is 1, matching the numbers the other commands accept. The value lookups
        // return an empty string for a mode outside the label list.
        segment.arguments = OscValues{OscValue::int32(count),
                                      OscValue::int32(++number),
                                      OscValue::boolean(s->enabled.get()),
                                      OscValue::string(s->name.get()),
                                      OscValue::string(modes.value(s->cMode())),
                                      OscValue::integer(oscRoutingSelection(*s)),
                                      OscValue::string(resolution),
                                      OscValue::string(audio.value(s->audioModeInt())),
                                      OscValue::string(status)};
        reply.push_back(std::move(segment));
    }
    return reply;
}

void MOSCStreamCommands::onOSCAddOutput()
{
    // The model is tested first because the count is read from it. One stream below the limit
    // still allows an addition; at the limit the message is refused.
    if (!model_ || int(model_->streams.get().size()) >= StreamManagerModel::maximumOutputCount) {
        logOSCMessage(1, QStringLiteral("addOutput refused: already at the %1 output limit").arg(StreamManagerModel::maximumOutputCount));
        return;
    }
    if (seam_.addStream && seam_.addStream())
        logMessage(3, QStringLiteral("Created new stream"));
    else
        logMessage(1, QStringLiteral("Failed to create new stream"));
}

void MOSCStreamCommands::onOSCDeleteOutput(const MOSCMessage& message)
{
    auto stream = getStreamFromOSCArgument(argumentAt(message.arguments, 0));
    if (!stream)
        return;
    // The last output cannot be deleted: with two streams one deletion goes ahead and the next is
    // refused.
    if (model_->streams.get().size() <= 1) {
        logOSCMessage(1, QStringLiteral("deleteOutput refused: at least one output is required"));
        return;
    }
    if (seam_.deleteStream)
        seam_.deleteStream(stream);
    logMessage(3, QStringLiteral("Deleted Stream"));
}

void MOSCStreamCommands::onOSCSetOutputSelection(const MOSCMessage& message)
{
    auto stream = getStreamFromOSCArgument(argumentAt(message.arguments, 0));
    if (!stream)
        return;
    // A missing value is passed on as an invalid QVariant, so applyOSCSelection decides what it
    // means; success is logged only when it reports true.
    const QVariant* value = argumentAt(message.arguments, 1);
    if (applyOSCSelection(*stream, value ? *value : QVariant(), *model_, seam_))
        logMessage(3, QStringLiteral("[Stream] Set selection on %1").arg(stream->name.get()));
}

void MOSCStreamCommands::onOSCSetVideoLossMode(const MOSCMessage& message)
{
    // The setting is shared by all outputs, so argument 0 is the mode itself and no stream is
    // named. As with embedded audio, the last matching label wins.
    const OscArgument arg = OscArgument::at(message.arguments, 0);
    const QStringList labels = videoLossModeStrings();
    std::optional<int> mode;
    if (arg.isNumber())
        mode = indexIn(arg, labels.size());
    else if (arg.isText()) {
        if (const qsizetype found = matchLabel(labels, arg.text, true); found >= 0)
            mode = int(found);
    }
    // A wrong type is refused too: it must not turn the outputs' loss picture to Black.
    if (!mode) {
        logOSCMessage(1, QStringLiteral("Incorrect mode sent for video loss mode"));
        return;
    }
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode(*mode));
    logMessage(3, QStringLiteral("Changed video loss mode"));
}

void MOSCStreamCommands::setState(MISOStreamManagerState state)
{
    if (seam_.setState)
        seam_.setState(state);
}

void MOSCStreamCommands::registerMessages()
{
    auto& osc = MOSCManager::shared();
    const auto none = MOSCRequireHostMode::none;
    // Each handler acts and logs; the engine always sees success.
    auto full = [&osc](const char* word, int minArgs, std::function<void(const MOSCMessage&)> act) {
        // The handler is copied into the stored closure, because it outlives this function.
        // minArgs is handed to the OSC manager along with the word.
        osc.addOSCMessageActionForFullMessage(QLatin1String(word), none, minArgs,
                                              [act](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
                                                  act(m);
                                                  return std::nullopt;
                                              });
    };
    // The shared instance is fetched when a message arrives, not captured at registration.
    auto self = [] { return &MOSCStreamCommands::shared(); };
    full("setOutputCount", 1, [self](const MOSCMessage& m) { self()->onOSCSetISOOutputCount(m); });
    osc.addOSCMessageUserActionForPart(QStringLiteral("outputISO"), none, 1,
                                       [self](const MOSCMessage&, std::uint32_t id, const QVariantList& args, std::optional<MOSCError>&) {
                                           self()->onOSCPinISO(id, args);
                                       });
    full("enableOutput", 1, [self](const MOSCMessage& m) { self()->onOSCEnableOutput(m, true); });
    full("disableOutput", 1, [self](const MOSCMessage& m) { self()->onOSCEnableOutput(m, false); });
    full("setOutputMode", 2, [self](const MOSCMessage& m) { self()->onOSCSetOutputMode(m); });
    full("setOutputType", 2, [self](const MOSCMessage& m) { self()->onOSCSetOutputType(m); });
    full("setOutputEmbeddedAudio", 2, [self](const MOSCMessage& m) { self()->onOSCSetOutputEmbeddedAudio(m); });
    full("setOutputName", 2, [self](const MOSCMessage& m) { self()->onOSCSetOutputName(m); });
    full("startISOEngine", 0, [self](const MOSCMessage&) { self()->setState(MISOStreamManagerState::RUNNING); });
    full("stopISOEngine", 0, [self](const MOSCMessage&) { self()->setState(MISOStreamManagerState::OFF); });
    // Unlike the messages registered through the helper, this one returns its segments; the last
    // argument gives the word for the reply.
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getOutputRouting"), none, 0,
        [self](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse { return self()->onOSCGetOutputRouting(); },
        QStringLiteral("outputRouting"));
    full("addOutput", 0, [self](const MOSCMessage&) { self()->onOSCAddOutput(); });
    full("deleteOutput", 1, [self](const MOSCMessage& m) { self()->onOSCDeleteOutput(m); });
    full("setOutputSelection", 2, [self](const MOSCMessage& m) { self()->onOSCSetOutputSelection(m); });
    full("setVideoLossMode", 1, [self](const MOSCMessage& m) { self()->onOSCSetVideoLossMode(m); });
    // Without an attached model there is no state to observe, so the engine state message is left
    // out.
    if (model_)
        registerEngineStateMessage(model_);
}

void registerEngineStateMessage(const std::shared_ptr<StreamManagerModel>& model)
{
    // Ties the message to the model's state field and also registers a query word for asking on
    // demand. The state travels as the integer value of its enum, so renumbering the enum would
    // change what receivers see; the previous state is not used.
    MOSCManager::shared().registerOutgoingMessage<MISOStreamManagerState>(
        model, model->state, {QStringLiteral("engineState")}, {},
        [](const MISOStreamManagerState& state, const MISOStreamManagerState&) -> std::optional<MOSCResponseMessageSegments> {
            MOSCResponseMessageSegments segment;
            segment.arguments = OscValues{OscValue::int32(int(state))};
            return segment;
        },
        QStringLiteral("getEngineState"));
}

} // namespace mivo
