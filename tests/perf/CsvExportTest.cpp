// The performance CSV read back by an RFC 4180 reader.

#include "perf/PerformanceCSV.h"

#include "support/Rfc4180.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace mivo;
using namespace mivo::perf;
using namespace mivo::test;

namespace {

// Builds captures by hand, writes them as CSV and compares the parsed fields with what went in.
// Each sample goes through record(), which turns it into a record whose texts live in a pool, and
// the snapshot carries that pool along with its series. The separate reader splits the text again,
// so quoting mistakes show up as wrong fields or row counts.
constexpr PerfTime kCsvT0 = 1767268800000; // 2026-01-01T12:00:00Z

// Pass the pool of the snapshot that will hold the record, since its texts are looked up there
// when the file is written.
OutputRecord record(TextPool& pool, PerfTime date, const QString& name, bool receiving)
{
    OutputPerformanceSample s;
    s.date = date;
    s.outputName = name;
    s.incomingResolution = receiving ? "1280 x 720" : "-";
    // Otherwise the three numbers stay unset, which the file must show as empty fields, not as
    // zeros.
    if (receiving) {
        s.incomingWidth = 1280;
        s.incomingHeight = 720;
        s.incomingFrameRate = 29.9;
    }
    s.engineCycleTime = 1.25;
    s.engineLatency = 12;
    s.outgoingResolution = "1920 x 1080";
    s.outgoingWidth = 1920;
    s.outgoingHeight = 1080;
    s.outgoingFrameRate = 29.97;
    return toRecord(s, pool);
}

TEST(PerformanceCsvTest, QuotingFollowsRfc4180)
{
    EXPECT_EQ(PerformanceCSV::quoted("plain"), "plain");
    EXPECT_EQ(PerformanceCSV::quoted("a,b"), "\"a,b\"");
    EXPECT_EQ(PerformanceCSV::quoted("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(PerformanceCSV::quoted("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(PerformanceCSV::quoted("lone\rreturn"), "\"lone\rreturn\"");
    // Only the field that needs quotes gets them, and an empty last field still leaves its comma,
    // so the column count holds.
    EXPECT_EQ(PerformanceCSV::row({"a", "b,c", ""}), "a,\"b,c\",");
    // 3723456 ms is 1 h 2 min 3.456 s; the fraction is dropped.
    EXPECT_EQ(PerformanceCSV::timestamp(kCsvT0 + 3723456), "2026-01-01T13:02:03Z");
}

TEST(PerformanceCsvTest, AnEmptyCaptureGivesTheHeaderAlone)
{
    const QByteArray text = PerformanceCSV::build({});
    EXPECT_EQ(text, PerformanceCSV::header().join(',').toUtf8());
    QString error;
    const auto rows = readRfc4180(QString::fromUtf8(text), &error);
    ASSERT_EQ(rows.size(), 1u) << error.toStdString();
    EXPECT_EQ(rows[0].size(), 21);
}

TEST(PerformanceCsvTest, TheFileReadsBackFieldForField)
{
    // Holds each character that forces quoting: comma, quote, line feed and carriage return.
    const QString awkward = "Cam \"A\", stage\nleft\rside";
    CaptureSnapshot c;
    c.physicalMemoryGB = 32;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Second output seen first: its lines come first at each date.
    c.outputs.push_back({b, {record(c.texts, kCsvT0, "B", false), record(c.texts, kCsvT0 + 1000, "B", false)}});
    c.outputs.push_back({a, {record(c.texts, kCsvT0, awkward, true), record(c.texts, kCsvT0 + 1000, awkward, true)}});
    // Memory is exported both as a share and in GB: 8 of 32 is 25.000 %. The network figures are
    // bytes a second here and megabits in the file: 1250000 * 8 / 1000000 = 10.000.
    c.systemSamples = {{kCsvT0, 12.5, 3, 8, 1250000, 12400000, 0}, {kCsvT0 + 1000, 100, 0, 40, 0, 0, 2000000}};

    QTemporaryDir dir;
    const QString path = dir.filePath(PerformanceCSV::kDefaultName);
    // Success is reported as an empty string, so the start value must be something else for the
    // wait to notice the callback.
    QString writeError = "not done";
    PerformanceCSV::writeAsync(c, path, [&](const QString& e) { writeError = e; });
    ASSERT_TRUE(waitUntil([&] { return writeError != "not done"; }));
    ASSERT_TRUE(writeError.isEmpty()) << writeError.toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // Rows are separated, not ended, by line breaks.
    EXPECT_FALSE(bytes.endsWith('\n'));
    QString error;
    const auto rows = readRfc4180(QString::fromUtf8(bytes), &error);
    ASSERT_EQ(rows.size(), 7u) << error.toStdString();
    EXPECT_EQ(rows[0], PerformanceCSV::header());
    for (const QStringList& r : rows)
        EXPECT_EQ(r.size(), 21);

    // At each date the system line comes first, then the outputs in the snapshot's order.
    const QStringList kinds{rows[1][1], rows[2][1], rows[3][1], rows[4][1], rows[5][1], rows[6][1]};
    EXPECT_EQ(kinds, QStringList({"system", "output", "output", "system", "output", "output"}));
    EXPECT_EQ(rows[1][0], "2026-01-01T12:00:00Z");
    EXPECT_EQ(rows[4][0], "2026-01-01T12:00:01Z");
    EXPECT_EQ(rows[2][2], b.toString(QUuid::WithoutBraces).toUpper());

    const QStringList& sys = rows[1];
    // Columns 2 to 13 belong to outputs and 14 to 20 to the system; each kind of row leaves the
    // other's empty.
    EXPECT_EQ(sys.mid(2, 12), QStringList(12, QString()));
    EXPECT_EQ(sys.mid(14), QStringList({"12.500", "3.000", "25.000", "8.000", "10.000", "99.200", "0.000"}));
    EXPECT_EQ(rows[4][16], "100.000"); // 40 GB of 32: held at 100

    const QStringList& out = rows[3];
    EXPECT_EQ(out[2], a.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(out[3], awkward);
    EXPECT_EQ(out.mid(4, 10), QStringList({"1280 x 720", "1280.000", "720.000", "29.900", "1.250", "12.000", "1920 x 1080",
                                           "1920.000", "1080.000", "29.970"}));
    EXPECT_EQ(out.mid(14), QStringList(7, QString()));
    // Not receiving: "-" and empty numbers.
    EXPECT_EQ(rows[2].mid(4, 4), QStringList({"-", "", "", ""}));
}

TEST(PerformanceCsvTest, AnUnwritablePlaceReportsTheError)
{
    // Folders can't be created under /proc, so this fails even when the tests run as root.
    const QString error = PerformanceCSV::write({}, "/proc/no-such-folder/x.csv");
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
