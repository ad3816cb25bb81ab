// The NDI page's logic through a recording library: live HX3 messages, the
// bitrate commit, the before-edit values of the text fields, the 248-byte
// warning, the adapters, the tally colours and the remaking of NDI outputs.

#include "ui/outputsettings/NDISettingsModel.h"

#include "misolib/MISOLib.h"
#include "streams/StreamManagerModel.h"

#include "core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Stands between the model and the NDI library and writes each call down in order. Rebuilding and
// making go on to the real library, so configuration and outputs are genuine; the live HX3
// messages are only noted and change no output, and the adapters are those a test has planted.
class RecordingLibrary : public NDILibrary {
public:
    QStringList calls;
    MISOLibNetworkInterfaceList interfaces;
    // When set, makeOutputWith gives null, as a library that cannot make the output would.
    bool refuseMake = false;

    void rebuildNDIConfigJSON() override
    {
        calls << QStringLiteral("rebuild");
        NDILibrary::rebuildNDIConfigJSON();
    }
    MISOLibStreamOutputPtr makeOutputWith(const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& r,
                                          const QString& name) override
    {
        // Noted before the refusal is looked at, so a test sees the attempt even when nothing
        // comes of it.
        calls << QStringLiteral("make %1 %2").arg(name).arg(r.height);
        return refuseMake ? nullptr : NDILibrary::makeOutputWith(entry, r, name);
    }
    MISOLibNetworkInterfaceList availableNetworkInterfaces() override
    {
        calls << QStringLiteral("interfaces");
        return interfaces;
    }
    void updateProxyStreamEnabled(MISOLibNDIHX3Output& o, bool on) override
    {
        calls << QStringLiteral("proxy %1 %2").arg(o.output().name()).arg(on);
    }
    void updateVideoCodecType(MISOLibNDIHX3Output& o, int codec) override
    {
        calls << QStringLiteral("codec %1 %2").arg(o.output().name()).arg(codec);
    }
    void setH264Profile(MISOLibNDIHX3Output& o, int p) override { calls << QStringLiteral("h264 %1 %2").arg(o.output().name()).arg(p); }
    void setHevcProfile(MISOLibNDIHX3Output& o, int p) override { calls << QStringLiteral("hevc %1 %2").arg(o.output().name()).arg(p); }
    void updateProfile(MISOLibNDIHX3Output& o) override { calls << QStringLiteral("profile %1").arg(o.output().name()); }
    void updateBitrateMode(MISOLibNDIHX3Output& o, int mode, int mbps) override
    {
        calls << QStringLiteral("bitrate %1 %2 %3").arg(o.output().name()).arg(mode).arg(mbps);
    }
};

class NDISettingsModelTest : public test::CoreFixture {
protected:
    // The kinds have to be registered before their destinations can be looked up. The model is
    // given the library alone and reaches the streams through the shared stream manager, which is
    // therefore set before the model is made.
    void SetUp() override
    {
        CoreFixture::SetUp();
        auto& lib = MISOLib::sharedManager();
        lib.registerOutputKind(makeNDIOutputKind());
        lib.registerOutputKind(makeNDIHX3OutputKind());
        ndiEntry = lib.outputKind(QStringLiteral("ndi"))->destinations().front();
        hx3Entry = lib.outputKind(QStringLiteral("ndihx3"))->destinations().front();
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        library = std::make_shared<RecordingLibrary>();
        model = std::make_unique<NDISettingsModel>(library);
    }
    void TearDown() override
    {
        // Each stream gets a plain output first, so the NDI outputs are let go while the library
        // and the stream manager are still in place.
        for (const auto& s : streams->streams.get())
            s->setOutputStream(MISOLibStreamOutput::create());
        model.reset();
        StreamManagerModel::setShared(nullptr);
        CoreFixture::TearDown();
    }
    MISOStreamPtr addStream(const QString& name, MISOLibStreamOutputPtr output)
    {
        auto s = MISOStream::create(name, std::move(output));
        streams->append(s);
        return s;
    }
    // Makes the output through the shared MISOLib and not through the recording library, so
    // preparing a test leaves no entries in the call list. The width follows from the height at
    // 16:9, multiplying first so that the division is exact: 720 * 16 / 9 = 1280.
    MISOLibStreamOutputPtr ndiOutput(const QString& name, int height, bool hx3 = false)
    {
        return MISOLib::sharedManager().makeOutputWith(hx3 ? hx3Entry : ndiEntry,
                                                       namedResolution(QStringLiteral("f"), height * 16 / 9, height, 30), name);
    }
    static MISOLibStreamResolution namedResolution(const QString& n, int w, int h, double fps)
    {
        MISOLibStreamResolution r;
        r.displayName = n;
        r.width = w;
        r.height = h;
        r.targetFramerate = fps;
        return r;
    }
    // Returns the calls since the last take() and leaves the list empty, so each expectation
    // covers just the steps before it.
    QStringList take() { return std::exchange(library->calls, {}); }

    MISOLibStreamOutputPtr ndiEntry;
    MISOLibStreamOutputPtr hx3Entry;
    std::shared_ptr<StreamManagerModel> streams;
    std::shared_ptr<RecordingLibrary> library;
    std::unique_ptr<NDISettingsModel> model;
};

} // namespace

TEST_F(NDISettingsModelTest, AModeChangeRebuildsThenRemakesNDIOutputsInOrder)
{
    // The list from which the model picks the destination for a mode. Emptied at the end of this
    // test, it leaves the model nothing to make outputs with.
    streams->streamOutputList.set({ndiEntry, hx3Entry});
    auto a = addStream(QStringLiteral("Cam A"), ndiOutput(QStringLiteral("Cam A"), 720));
    auto plain = addStream(QStringLiteral("B"), MISOLibStreamOutput::create());
    auto c = addStream(QStringLiteral("Cam C"), ndiOutput(QStringLiteral("Cam C"), 1080));
    // Kept as a pointer to show that an output which is not NDI stays the same object, not merely
    // an equal one.
    const auto plainOutput = plain->outputStream();
    // Stored before the mode changes, because a new HX3 output reads its settings from the stored
    // keys when it is made.
    UserDefaults::shared().setInteger(QStringLiteral("ndiHX3ManualBitrateMbps"), 35);

    model->setNdiMode(QStringLiteral("hx3"));
    // The configuration has to be rebuilt before the outputs are made, so that they start under
    // the new one. The outputs follow in stream order with their own name and height, and the
    // plain stream B is passed over.
    EXPECT_EQ(take(), (QStringList{"rebuild", "make Cam A 720", "make Cam C 1080"}));
    const auto made = a->outputStream();
    // Runs work posted to the main thread. A second remake started by the rebuilt configuration
    // would show up as a different output object.
    test::drainMainThread();
    EXPECT_EQ(a->outputStream(), made) << "the rebuilt configuration does not make the outputs a second time";
    ASSERT_EQ(a->outputStream()->destination().className(), QStringLiteral("MISOLibNDIHX3Output"));
    EXPECT_EQ(c->outputStream()->destination().className(), QStringLiteral("MISOLibNDIHX3Output"));
    EXPECT_EQ(a->outputStream()->name(), QStringLiteral("Cam A"));
    EXPECT_EQ(plain->outputStream(), plainOutput);
    const auto settings = MISOLibNDIHX3Output::of(a->outputStream())->settings();
    EXPECT_TRUE(settings.proxyStream);
    EXPECT_EQ(settings.h264Profile, 1);
    EXPECT_EQ(settings.manualMbps, 35) << "a new HX3 output starts from the stored keys";
    const auto config = QJsonDocument::fromJson(MISOLib::sharedManager().ndiConfigJSON()).object();
    EXPECT_EQ(config.value(QStringLiteral("ndi")).toObject().value(QStringLiteral("mode")).toString(),
              QStringLiteral("hx3"));

    model->setNdiMode(QStringLiteral("hx3"));
    EXPECT_TRUE(take().isEmpty()) << "the same mode again does nothing";
    // A network change rebuilds and makes every NDI output anew in its own
    // kind: one the operator put back on full bandwidth stays so.
    c->setOutputStream(ndiOutput(QStringLiteral("Cam C"), 1080));
    ASSERT_EQ(c->outputStream()->destination().className(), QStringLiteral("MISOLibNDIOutput"));
    // A mode change moves the NDI outputs to the kind of the new mode, while this change keeps the
    // kind each one has. So Cam C must come back at full bandwidth although the mode is still hx3.
    model->setMulticastEnabled(true);
    EXPECT_EQ(take(), (QStringList{"rebuild", "make Cam A 720", "make Cam C 1080"}));
    EXPECT_EQ(a->outputStream()->destination().className(), QStringLiteral("MISOLibNDIHX3Output"));
    EXPECT_EQ(c->outputStream()->destination().className(), QStringLiteral("MISOLibNDIOutput"));
    library->refuseMake = true;
    const auto before = c->outputStream();
    model->setNdiMode(QStringLiteral("fullBandwidth"));
    // The list matches that of a successful change because the attempts are noted either way; the
    // unchanged pointer below is what shows the refusal.
    EXPECT_EQ(take(), (QStringList{"rebuild", "make Cam A 720", "make Cam C 1080"}));
    EXPECT_EQ(c->outputStream(), before) << "an output the library could not make anew keeps its object";

    streams->streamOutputList.set({});
    // Making is allowed again, so the empty destination list is the one reason left for no output
    // being made. The mode was fullBandwidth, so hx3 is a real change and still rebuilds.
    library->refuseMake = false;
    model->setNdiMode(QStringLiteral("hx3"));
    EXPECT_EQ(take(), (QStringList{"rebuild"})) << "no NDI destination: nothing is made";
}

TEST_F(NDISettingsModelTest, HX3ChangesGoLiveToEachHX3OutputAndTheBitrateOnCommit)
{
    // Written straight to the store and not through setNdiMode, which would rebuild and leave
    // calls in the list.
    UserDefaults::shared().setString(QStringLiteral("ndiMode"), QStringLiteral("hx3"));
    addStream(QStringLiteral("Cam A"), ndiOutput(QStringLiteral("Cam A"), 720, true));
    addStream(QStringLiteral("B"), MISOLibStreamOutput::create());
    addStream(QStringLiteral("Cam C"), ndiOutput(QStringLiteral("Cam C"), 720, true));

    model->setProxyStreamEnabled(false);
    // The switch goes to both HX3 outputs and past the plain one, with no rebuild and no remake,
    // so running outputs are not interrupted by being replaced.
    EXPECT_EQ(take(), (QStringList{"proxy Cam A 0", "proxy Cam C 0"}));
    model->setCodec(1);
    EXPECT_EQ(take(), (QStringList{"codec Cam A 1", "codec Cam C 1"}));
    EXPECT_TRUE(model->showsHEVCWarning());
    // Each codec has its own stored profile, so after the switch of codec the same getter reads a
    // different key.
    EXPECT_EQ(model->encodingProfile(), 0) << "the stored HEVC profile, not the H.264 one";
    model->setEncodingProfile(1);
    // Both profile values go to an output before the single profile call for it, and one output is
    // finished before the next is begun.
    EXPECT_EQ(take(), (QStringList{"h264 Cam A 1", "hevc Cam A 1", "profile Cam A", "h264 Cam C 1", "hevc Cam C 1",
                                   "profile Cam C"}));

    // Automatic: the commit stores the corrected value and sends nothing.
    struct Case {
        int typed;
        int stored;
        QStringList sent;
    };
    // Focusing notes the value before the edit, the field setter changes the text alone, and the
    // commit corrects, stores and, in manual mode, sends. Here 0 is raised to 1, the lowest
    // allowed value.
    model->bitrateFieldFocused();
    model->setManualBitrateField(0);
    model->commitManualBitrate();
    EXPECT_EQ(model->manualBitrateMbps(), 1);
    EXPECT_TRUE(take().isEmpty());
    model->setBitrateMode(1);
    // Switching to manual sends the stored bitrate at once, here the 1 that was corrected under
    // automatic.
    EXPECT_EQ(take(), (QStringList{"bitrate Cam A 1 1", "bitrate Cam C 1 1"}));
    // The rows build on each other, starting from 1: 250 is cut to 100 and sent, 100 then equals
    // the stored value and sends nothing, and 42 is a change again.
    const Case cases[] = {
        {250, 100, {"bitrate Cam A 1 100", "bitrate Cam C 1 100"}},
        {100, 100, {}}, // unchanged since the last commit
        {42, 42, {"bitrate Cam A 1 42", "bitrate Cam C 1 42"}},
    };
    for (const auto& k : cases) {
        model->bitrateFieldFocused();
        model->setManualBitrateField(k.typed);
        model->commitManualBitrate();
        // The first commit must also move the before-edit value on to what it stored; otherwise
        // this second one would see the same change and send it twice.
        model->commitManualBitrate(); // Return, then the focus leaving: sent once
        EXPECT_EQ(model->manualBitrateMbps(), k.stored);
        EXPECT_EQ(take(), k.sent) << k.typed;
    }
}

TEST_F(NDISettingsModelTest, GroupAndDiscoveryTextsAreTrimmedAndCommittedOnlyWhenChanged)
{
    struct Case {
        QString text;
        QString stored;
    };
    // In the first text the commas give six pieces. Quotes and the backslash are removed, blanks
    // at the ends are trimmed, including the tab and the no-break space, and empty pieces are
    // dropped, which leaves three names. Blanks and line breaks inside a name stay, and so do
    // repeated names.
    const Case trims[] = {
        {QStringLiteral(" \"Studio A\" , ,Back\\stage,\t,\u00a0Desk "), QStringLiteral("Studio A,Backstage,Desk")},
        {QStringLiteral(", ,  ,"), QString()},
        {QStringLiteral("a,a"), QStringLiteral("a,a")},
        {QStringLiteral("line\nbreak"), QStringLiteral("line\nbreak")},
    };
    for (const auto& k : trims) {
        // Drops the rebuild of the round before, so the check after editGroups sees that keystroke
        // alone.
        take();
        model->groupsFieldFocused();
        model->editGroups(k.text);
        EXPECT_TRUE(take().isEmpty()) << "a keystroke reaches no library";
        model->commitGroups();
        EXPECT_EQ(model->groups(), k.stored);
    }
    take();
    model->groupsFieldFocused();
    model->editGroups(QStringLiteral("line\nbreak "));
    // The stored text is still "line\nbreak" from the last row above. Trimming comes before the
    // comparison, so the trailing space is gone by then and no rebuild follows.
    model->commitGroups();
    EXPECT_TRUE(take().isEmpty()) << "a trailing space changes nothing";
    model->editGroups(QStringLiteral("Studio"));
    model->commitGroups();
    // The second commit finds the text it has just stored and does nothing, so leaving the field
    // after Return costs no second rebuild.
    model->commitGroups();
    EXPECT_EQ(take(), (QStringList{"rebuild"}));

    // Exactly 248 bytes is still within the limit. The next text also has 248 characters, but its
    // last one takes two bytes in UTF-8, so 247 + 2 = 249 shows that bytes are counted.
    model->editGroups(QString(248, u'g'));
    EXPECT_FALSE(model->groupsWarning());
    model->editGroups(QString(247, u'g') + QChar(0x00E9)); // 249 bytes
    EXPECT_EQ(model->groupsWarning(), QStringLiteral("Groups string exceeds the 248-byte NDI limit (249/248)."));
    model->commitGroups();
    EXPECT_EQ(take(), (QStringList{"rebuild"})) << "the warning blocks nothing";

    model->discoveryFieldFocused();
    model->editDiscovery(QStringLiteral("10.0.0.2 , ndi.example:5960"));
    model->commitDiscovery();
    EXPECT_EQ(model->discoveryServer(), QStringLiteral("10.0.0.2,ndi.example:5960"));
    model->setMulticastEnabled(true);
    // One rebuild from the discovery commit and one from the multicast switch.
    EXPECT_EQ(take(), (QStringList{"rebuild", "rebuild"}));
    const auto ndi =
        QJsonDocument::fromJson(MISOLib::sharedManager().ndiConfigJSON()).object().value(QStringLiteral("ndi")).toObject();
    // The setting is one text joined by commas, while the configuration holds an array with an
    // entry per server.
    EXPECT_EQ(ndi.value(QStringLiteral("discoveryServers")).toArray().size(), 2);
    EXPECT_TRUE(ndi.value(QStringLiteral("multicast")).toBool());
}

TEST_F(NDISettingsModelTest, AdaptersAreListedSortedAndKeptWhenAbsent)
{
    // The second adapter has no display name and falls back to its device name, which then appears
    // twice in the label. The third has no address and is left out of the list.
    library->interfaces = {{{"name", "en0"}, {"ip", "192.0.2.10"}, {"displayName", "Ethernet"}},
                           {{"name", "bridge0"}, {"ip", "192.0.2.20"}},
                           {{"name", "utun3"}}};
    model->refreshInterfaces();
    const auto& list = model->detectedInterfaces.get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].label(), QStringLiteral("Ethernet \u2014 en0 (192.0.2.10)"));
    EXPECT_EQ(list[1].label(), QStringLiteral("bridge0 \u2014 bridge0 (192.0.2.20)"));
    // An adapter that is allowed but not detected, such as one unplugged for now. Toggling the
    // others must not lose it.
    UserDefaults::shared().setString(QStringLiteral("ndiAllowedAdapters"), QStringLiteral("wlan9"));
    take();
    model->toggleAdapter(QStringLiteral("en0"), true);
    model->toggleAdapter(QStringLiteral("bridge0"), true);
    // The text is kept in sorted order and not in the order of the clicks: en0 was added first,
    // yet bridge0 stands before it.
    EXPECT_EQ(model->allowedAdapters(), QStringLiteral("bridge0,en0,wlan9"));
    model->toggleAdapter(QStringLiteral("en0"), false);
    EXPECT_EQ(model->allowedAdapters(), QStringLiteral("bridge0,wlan9"));
    // Each toggle rebuilds at once; there is no commit step as with the text fields.
    EXPECT_EQ(take(), (QStringList{"rebuild", "rebuild", "rebuild"}));
    library->interfaces.clear();
    model->refreshInterfaces();
    EXPECT_TRUE(model->detectedInterfaces.get().empty());
    EXPECT_EQ(model->allowedAdapters(), QStringLiteral("bridge0,wlan9")) << "a refresh changes no setting";
}

TEST_F(NDISettingsModelTest, TallyColoursReadWithFallbacksAndWriteSixDigits)
{
    // With nothing stored the default is shown, and there is nothing to reset.
    EXPECT_EQ(model->programColor(), QColor(Qt::red));
    EXPECT_FALSE(model->canResetProgramColor());
    struct Case {
        QString stored;
        QColor shown;
        bool canReset;
    };
    // Reset is decided by the stored text and not by the colour shown: "#ff0000" gives the same
    // red as the default and "abc" falls back to it, yet both can be reset. Only the exact default
    // text "#FF0000" cannot.
    const Case cases[] = {
        {QStringLiteral("#ff0000"), QColor(255, 0, 0), true},
        {QStringLiteral("abc"), QColor(Qt::red), true},
        {QStringLiteral(" \n#00FF0080\n "), QColor(0, 255, 0, 128), true},
        {QStringLiteral("#FF0000"), QColor(255, 0, 0), false},
    };
    for (const auto& k : cases) {
        // Written past the model, which has to pick the new text up at its next read instead of
        // holding on to an earlier colour.
        UserDefaults::shared().setString(QStringLiteral("ndiTallyProgramColor"), k.stored);
        EXPECT_EQ(model->programColor(), k.shown) << k.stored.toStdString();
        EXPECT_EQ(model->canResetProgramColor(), k.canReset) << k.stored.toStdString();
    }
    model->setPreviewColor(QColor(0, 0, 255, 40));
    // The alpha of 40 is dropped before storing. Passed on as it is, it would add a fourth pair,
    // 28 in hex.
    EXPECT_EQ(model->previewColorHex(), QStringLiteral("#0000FF"));
    model->resetPreviewColor();
    // Resetting the preview colour brings back its own default, green, where the program colour
    // has red.
    EXPECT_EQ(model->previewColorHex(), QStringLiteral("#00FF00"));
    EXPECT_TRUE(take().isEmpty()) << "tally colours reach no library";
}
