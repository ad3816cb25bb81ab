#pragma once
// The value types of the OSC engine: OSC values and messages, the command
// catalogue entry, the enumerations that describe commands, and the small
// types that cross between the engine and the feature handlers.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

// The participant record belongs to the participant registry; the engine
// only passes references to it around.
class MOSCParticipant;
using MOSCParticipantPtr = std::shared_ptr<MOSCParticipant>;

// ---- OSC values ----

// One OSC argument. `tag` is the OSC type tag; the payload sits in the
// member that the tag names.
struct OscValue {
    char tag = 'N';
    std::int64_t i = 0;  // 'i', 'h', 'c', 't' (unsigned bits), 'T'/'F' as 1/0
    double d = 0;        // 'f' (exactly a float), 'd'
    QString s;           // 's', 'S'
    QByteArray b;        // 'b', 'm' (4 bytes)

    static OscValue int32(std::int32_t v) { return make('i', v); }
    static OscValue int64(std::int64_t v) { return make('h', v); }
    // 'i' when the value fits into 32 bits, 'h' otherwise.
    static OscValue integer(std::int64_t v);
    static OscValue float32(float v);
    static OscValue float64(double v);
    static OscValue string(QString v);
    static OscValue symbol(QString v);
    static OscValue blob(QByteArray v);
    static OscValue boolean(bool v) { return make(v ? 'T' : 'F', v ? 1 : 0); }
    static OscValue nil() { return OscValue{}; }

    bool isInteger() const { return tag == 'i' || tag == 'h'; }
    bool isString() const { return tag == 's' || tag == 'S'; }
    bool isNumber() const { return isInteger() || tag == 'f' || tag == 'd'; }

    bool operator==(const OscValue& o) const;

private:
    static OscValue make(char tag, std::int64_t v)
    {
        OscValue r;
        r.tag = tag;
        r.i = v;
        return r;
    }
};
using OscValues = std::vector<OscValue>;

// An OSC message: address and values.
struct OscMessage {
    QString address;
    OscValues values;
};
// The bytes a message holds in memory (its texts and blobs, and each value),
// as queues that keep messages count them against their budgets.
std::size_t oscMessageBytes(const OscMessage& message);

// The platform value that a handler sees for an OSC value: int ('i'),
// qlonglong ('h'), float ('f'), double ('d'), QString ('s', 'S', 'c'),
// QByteArray ('b', 'm'), bool ('T', 'F'), quint64 ('t'), an invalid QVariant ('N').
QVariant oscValueToPlatform(const OscValue& v);
QVariantList oscValuesToPlatform(const OscValues& values);

// Platform value → OSC value (first rule that applies): an OscValue held in
// the variant as is; integers and booleans as integers ('i' when they fit,
// 'h' otherwise); float and double as 32-bit floats; strings as strings;
// byte arrays as blobs. Anything else gives nothing and writes a line to
// standard output.
std::optional<OscValue> bridgedArgToValue(const QVariant& value);

// Log texts of values: "[1, "text", 2.5]". A string longer than
// kLoggedArgumentCharacters is cut, its full length named: a sender's text
// costs a log line a bounded size.
inline constexpr qsizetype kLoggedArgumentCharacters = 256;
QString renderOscValue(const OscValue& v);
QString renderOscValues(const OscValues& values);
// The same appended to `out`; `asOnTheWire` ASCII-folds string values as
// they are sent (the sending log line), without copying the list.
void appendOscValue(QString& out, const OscValue& v, bool asOnTheWire = false);
void appendOscValues(QString& out, const OscValues& values, bool asOnTheWire = false);
// The list with every string value ASCII-folded (for the sending log line).
OscValues mosc_wireLoggedValues(const OscValues& values);
// Latin-ASCII transliteration, then every character outside space..tilde as "?".
QString mosc_asciiFoldedForOSCEncoding(const QString& text);

// ---- enumerations ----

enum class MOSCCOmmandType : int {
    outgoingCommand = 0,
    outgoingArrayCommand = 1,
    outgoingUserCommand = 2,
    incomingCommand = 3,
    incomingUserCommand = 4,
    messageResponse = 5,
};
inline constexpr MOSCCOmmandType MOSCCOmmandTypeAllCases[] = {
    MOSCCOmmandType::outgoingCommand,  MOSCCOmmandType::outgoingArrayCommand, MOSCCOmmandType::outgoingUserCommand,
    MOSCCOmmandType::incomingCommand,  MOSCCOmmandType::incomingUserCommand,  MOSCCOmmandType::messageResponse,
};
QString text(MOSCCOmmandType type);
std::optional<MOSCCOmmandType> commandTypeFromText(const QString& text);

enum class MOSCRequireHostMode : int {
    none = 0,
    hostToActOnOthers = 1,
    hostAlways = 2,
    fullHost = 3,
};
std::optional<MOSCRequireHostMode> requireHostModeFromRaw(int raw);
// "None", "Host to act on other users", "Host always", "Full Host permissions";
// any other raw value reads "default hit??".
QString requireHostModeText(int raw);
inline QString text(MOSCRequireHostMode mode) { return requireHostModeText(static_cast<int>(mode)); }

// The minimum gap between two sends; the raw value is the gap in milliseconds.
enum class MOSCBaudRate : int {
    fastest = 0,
    ms500 = 5,
    ms1000 = 10,
    ms2000 = 20,
    ms5000 = 50,
    ms10000 = 100,
    ms25000 = 250,
};
std::optional<MOSCBaudRate> baudRateFromRaw(std::int64_t raw);

// Valid raw values 0, 2, 3, 4 (none, all, panelists, gallery).
enum class MOSCSubscribeMode : int { none = 0, all = 2, panelists = 3, gallery = 4 };
std::optional<MOSCSubscribeMode> subscribeModeFromRaw(std::int64_t raw);

// ---- catalogue entry ----

struct MOSCCommandInfo;
using MOSCCommandInfoPtr = std::shared_ptr<MOSCCommandInfo>;

struct MOSCCommandInfo {
    MOSCCommandInfo(MOSCCOmmandType type, QStringList messages, std::optional<int> minArgCount);

    QUuid id;
    std::vector<bool> enables;  // one per address word; dispatch reads the first
    MOSCCOmmandType type;
    int requireCoHost = 0;      // raw MOSCRequireHostMode
    QStringList messages;
    std::weak_ptr<MOSCCommandInfo> parent;
    std::optional<std::vector<MOSCCommandInfoPtr>> children;
    std::weak_ptr<MOSCCommandInfo> getter; // the getter command is kept in the registry
    std::optional<int> minArgCount;
    QStringList titles;
    QString category = QStringLiteral("-none-");
    QString args;
    QStringList descriptions;
    // Argument positions (as the handler counts them) never written to the log.
    std::vector<int> secretArguments;

    bool firstEnabled() const { return !enables.empty() && enables.front(); }
    MOSCCommandInfoPtr parentInfo() const { return parent.lock(); }
    MOSCCommandInfoPtr getterInfo() const { return getter.lock(); }
};

// ---- handler-facing types ----

// One incoming command as a handler sees it.
struct MOSCMessage {
    MOSCMessage() = default;
    // Values that cannot be converted become the OSC string "NOT VALID OSC".
    MOSCMessage(QString address, std::optional<QVariantList> arguments);

    std::optional<QVariantList> arguments;
    QString message;     // the address as received, letter case kept
    OscMessage oscMessage;
};

// One part of a reply: an optional participant and its values.
struct MOSCResponseMessageSegments {
    MOSCParticipantPtr participant;
    std::optional<OscValues> arguments;

    // Values that cannot be converted become the OSC string "INVALID ARGUMENT".
    void setBridgedArguments(const QVariantList& values);
};
using MOSCResponse = std::optional<std::vector<MOSCResponseMessageSegments>>;

// A handler's failure.
class MOSCError {
public:
    enum class Kind { invalidArgument, missingItem, unknownCommand, other };
    static MOSCError invalidArgument(QString text) { return {Kind::invalidArgument, std::move(text)}; }
    static MOSCError missingItem(QString text) { return {Kind::missingItem, std::move(text)}; }
    static MOSCError unknownCommand() { return {Kind::unknownCommand, {}}; }
    // Any other failure, described by its own text.
    static MOSCError other(QString description) { return {Kind::other, std::move(description)}; }

    Kind kind() const { return kind_; }
    QString description() const;

private:
    MOSCError(Kind k, QString t) : kind_(k), text_(std::move(t)) {}
    Kind kind_;
    QString text_;
};

} // namespace mivo

Q_DECLARE_METATYPE(mivo::OscValue)
