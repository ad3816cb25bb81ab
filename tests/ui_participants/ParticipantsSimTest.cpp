// The Participants tab over a simulated meeting: joins reach the table
// through the registry, and avatars come from the meeting client's paths.

#include "participants/SimHarness.h"

#include "ui/participants/AvatarStore.h"
#include "ui/participants/ParticipantListState.h"
#include "ui/participants/ParticipantManagementTab.h"
#include "ui/participants/ParticipantManagementTable.h"
#include "ui/participants/ParticipantTableModel.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Theme.h"

#include "participants/AvatarFile.h"
#include "participants/ProfilePictureGenerator.h"
#include "streams/StreamManagerModel.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// Sets up a simulated meeting plus the stream model that the tab needs, so participants arrive as
// joins and are not handed to the table directly.
class ParticipantsSimTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The cast gives null for anything but a QApplication and is dereferenced at once, so the
        // tests must run under one.
        ui::Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        streams = StreamManagerModel::create();
    }
    void TearDown() override
    {
        // Released before the base class takes the simulation down, in the reverse of the order in
        // SetUp.
        streams.reset();
        SimFixture::TearDown();
    }
    QStringList rows(ParticipantManagementTab& tab) const
    {
        QStringList out;
        for (int r = 0; r < tab.table()->model()->rowCount(); ++r)
            out << tab.table()->model()->index(r, 0).data().toString();
        return out;
    }
    std::shared_ptr<StreamManagerModel> streams;
};

} // namespace

TEST_F(ParticipantsSimTest, JoinsAndAvatarsComeFromTheMeeting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage face(90, 90, QImage::Format_RGB32);
    // A strong green that the wait below can recognise: 200 is above its bound of 180, and a red
    // of 20 is below 60.
    face.fill(QColor(20, 200, 40));
    const QString path = dir.filePath("face.png");
    ASSERT_TRUE(face.save(path));
    // Opening for writing creates an empty file, so the path exists but has nothing to decode.
    QFile(dir.filePath("broken.png")).open(QIODevice::WriteOnly);
    // The same picture padded over the 16 MB limit (decoders stop at its
    // end; the file is sparse): refused unread.
    ASSERT_TRUE(face.save(dir.filePath("huge.png")));
    QFile huge(dir.filePath("huge.png"));
    // Opening for reading as well keeps the saved picture; write-only would empty the file first,
    // and the padding would then follow no picture.
    ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
    ASSERT_TRUE(huge.resize(AvatarFileLimits::kMaxFileBytes + 1));
    huge.close();

    startMeeting();
    mivosdk::sim::SimUserSpec withFace;
    withFace.name = "Fay Face";
    withFace.avatarPath = path;
    sim().addUser(withFace);
    mivosdk::sim::SimUserSpec broken;
    broken.name = "Bea Broken";
    broken.avatarPath = dir.filePath("broken.png");
    sim().addUser(broken);
    mivosdk::sim::SimUserSpec tooLarge;
    tooLarge.name = "Hal Huge";
    tooLarge.avatarPath = dir.filePath("huge.png");
    sim().addUser(tooLarge);
    // Lets the joins go through before the tab is built, so its first list already holds all
    // three.
    settle();

    ParticipantManagementTab tab(model(), *streams, GlobalNavigationController::shared());
    tab.resize(1000, 400);
    tab.show();
    const QStringList names = rows(tab);
    ASSERT_TRUE(names.contains("Fay Face")) << names.join(", ").toStdString();
    ASSERT_TRUE(names.contains("Bea Broken"));
    // Row numbers are looked up once and stay valid until someone leaves.
    const int fay = int(names.indexOf("Fay Face")), bea = int(names.indexOf("Bea Broken"));
    const int hal = int(names.indexOf("Hal Huge"));
    // A name that is not found gives -1, so this also stands for the contains check made for the
    // other two.
    ASSERT_GE(hal, 0);

    QTableView* view = tab.table()->table();
    const auto pictureAt = [&](int row) {
        // Painting is what makes the table ask for an avatar, so each sample repaints first and a
        // repeated sample can pick up a finished read.
        view->viewport()->repaint();
        const QImage shot = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(view->model()->index(row, ParticipantTableModel::nameColumn));
        return QColor(shot.pixel(cell.left() + 6 + 15, cell.center().y() - 10));
    };
    // The tile first; the avatar once the worker has read it.
    (void)pictureAt(fay);
    ASSERT_TRUE(waitUntil([&] { return pictureAt(fay).green() > 180 && pictureAt(fay).red() < 60; }))
        << "the avatar file's picture";
    // The rows start out with tiles, so the two refused files are judged only after every read has
    // ended; before that, a tile would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return tab.table()->avatars()->pendingReads() == 0; }));
    const auto showsTile = [&](int row, const QString& name) {
        const QColor tile = MOSCProfilePictureGenerator::deterministicColor(name);
        const QColor shown = pictureAt(row);
        // The limit covers the sum of the three differences: 5, 4 and 3 make 12 and pass, 5, 4 and
        // 4 do not.
        return std::abs(shown.red() - tile.red()) + std::abs(shown.green() - tile.green()) +
                   std::abs(shown.blue() - tile.blue()) <=
               12;
    };
    EXPECT_TRUE(showsTile(bea, "Bea Broken")) << "an undecodable avatar shows the tile";
    EXPECT_TRUE(showsTile(hal, "Hal Huge")) << "a file over the size limit shows the tile";

    // A leave removes the row at the next turn.
    const auto before = tab.state().passes();
    // The simulation chose the ids, so the one to remove is found by name.
    for (const auto& p : model().participants.get())
        if (p->userName.get() == QStringLiteral("Bea Broken"))
            sim().removeUser(std::uint32_t(p->mivoID.get()));
    settle();
    // The row must vanish because the list was computed again, which the growing pass count shows.
    EXPECT_GT(tab.state().passes(), before);
    EXPECT_FALSE(rows(tab).contains("Bea Broken"));
}
