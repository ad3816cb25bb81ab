#include "misolib/RecordingTail.h"
#include "misolib/FileRecorder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <unistd.h>

namespace mivo {

namespace {

// Reads `size` bytes at `at`; short or failed reads give nothing.
std::optional<QByteArray> readAt(QFile& f, std::int64_t at, int size)
{
    if (!f.seek(at))
        return std::nullopt;
    QByteArray bytes = f.read(size);
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

std::uint64_t bigEndian(const QByteArray& b, int from, int count)
{
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 8) | std::uint8_t(b.at(from + i));
    return v;
}

// ISO media boxes (mov, mp4): the end of the last whole box, where a
// fragment's header (moof) counts only with the media (mdat) after it.
std::int64_t wholeBoxesEnd(QFile& f, std::int64_t fileSize)
{
    std::int64_t at = 0, good = 0;
    bool fragmentOpen = false;
    while (at + 8 <= fileSize) {
        const auto header = readAt(f, at, 16 <= fileSize - at ? 16 : 8);
        if (!header)
            break;
        std::uint64_t size = bigEndian(*header, 0, 4);
        const QByteArray type = header->mid(4, 4);
        if (size == 1) {
            if (header->size() < 16)
                break;
            size = bigEndian(*header, 8, 8);
        } else if (size == 0) {
            size = std::uint64_t(fileSize - at); // to the end of the file: whole by definition
        }
        if (size < 8 || size > std::uint64_t(fileSize - at))
            break; // cut short (or not a box at all)
        at += std::int64_t(size);
        if (type == "moof") {
            fragmentOpen = true;
        } else if (type == "mdat") {
            fragmentOpen = false;
            good = at;
        } else if (!fragmentOpen) {
            good = at;
        }
    }
    return good;
}

// An EBML variable-length number at `at` of `b`: its length in bytes (0 when
// malformed) and its value, the marker bit removed when `isSize`. All ones
// (an unknown size) reads as -1.
std::pair<int, std::int64_t> vint(const QByteArray& b, int at, bool isSize, int maxLength)
{
    if (at >= b.size())
        return {0, 0};
    const auto first = std::uint8_t(b.at(at));
    int length = 1;
    while (length <= maxLength && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > maxLength || at + length > b.size())
        return {0, 0};
    std::uint64_t value = isSize ? (first & (0xFF >> length)) : first;
    bool allOnes = isSize && value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        const auto byte = std::uint8_t(b.at(at + i));
        allOnes = allOnes && byte == 0xFF;
        value = (value << 8) | byte;
    }
    return {length, allOnes ? -1 : std::int64_t(value)};
}

// Where a Matroska segment's size lies, and how many bytes it takes.
struct SegmentSize {
    std::int64_t at = -1, size = -1; // -1: no segment, or its size is unknown
    int length = 0;
    std::int64_t body = 0;
};

// Matroska: the EBML header, then the segment's children (its header
// elements, clusters, cues); the end of the last whole child.
std::int64_t wholeElementsEnd(QFile& f, std::int64_t fileSize, SegmentSize& segment)
{
    constexpr std::uint64_t kSegment = 0x18538067;
    std::int64_t at = 0, good = 0;
    bool inSegment = false;
    while (at < fileSize) {
        const auto header = readAt(f, at, int(std::min<std::int64_t>(12, fileSize - at)));
        if (!header)
            break;
        const auto [idLength, id] = vint(*header, 0, false, 4);
        if (idLength == 0)
            break;
        const auto [sizeLength, size] = vint(*header, idLength, true, 8);
        if (sizeLength == 0)
            break;
        const std::int64_t body = at + idLength + sizeLength;
        if (!inSegment && std::uint64_t(id) == kSegment) {
            // Its size is written last (unknown until then): its children
            // are what counts.
            inSegment = true;
            segment = {at + idLength, size, sizeLength, body};
            at = body;
            good = body;
            continue;
        }
        if (size < 0 || size > fileSize - body)
            break; // cut short
        at = body + size;
        good = at;
    }
    return good;
}

} // namespace

RecordingTailTrim trimRecordingTail(const QString& path, int format)
{
    RecordingTailTrim result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        result.error = f.errorString();
        return result;
    }
    result.sizeBefore = result.sizeAfter = f.size();
    std::int64_t keep = result.sizeBefore;
    if (format == MISOFileRecorderFormatMov || format == MISOFileRecorderFormatMp4)
        keep = wholeBoxesEnd(f, result.sizeBefore);
    SegmentSize segment;
    if (format == MISOFileRecorderFormatMkv)
        keep = wholeElementsEnd(f, result.sizeBefore, segment);
    f.close();
    if (keep < result.sizeBefore) {
        // Cutting frees space, so it works on a full disk.
        if (::truncate(QFile::encodeName(path).constData(), off_t(keep)) != 0) {
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        result.sizeAfter = keep;
        // A segment whose size was written (a closing that failed half-way)
        // and now runs past the end: its size becomes unknown, which tells a
        // reader to take its children up to the end of the file. The field
        // keeps its length, so nothing moves.
        if (segment.at >= 0 && segment.size >= 0 && segment.body + segment.size != keep) {
            QByteArray unknown(segment.length, char(0xFF));
            unknown[0] = char(0xFF >> (segment.length - 1));
            QFile rewrite(path);
            if (!rewrite.open(QIODevice::ReadWrite) || !rewrite.seek(segment.at) ||
                rewrite.write(unknown) != unknown.size()) {
                result.error = rewrite.errorString();
                return result;
            }
        }
    }
    result.ok = true;
    return result;
}

} // namespace mivo
