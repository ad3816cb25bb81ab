#pragma once
// A recording file whose writing failed part-way (a full disk, a write
// error) can end in a unit the muxer had only begun to write: a fragment of
// a mov or mp4 file, a cluster of an mkv file. A player that meets such a
// tail may refuse the file or stop with an error. This cuts the file back
// to the end of its last whole unit, so that what was written before the
// failure plays to its end; a fragmented mov or mp4 needs nothing more (its
// fragments carry their own index), an mkv file plays without its closing
// index. An mxf file is finished only by its trailer and is left as it is.

#include <QString>

#include <cstdint>

namespace mivo {

struct RecordingTailTrim {
    bool ok = false;             // the file was read (and cut where needed)
    std::int64_t sizeBefore = 0; // bytes
    std::int64_t sizeAfter = 0;
    QString error;               // why it could not be read or cut
};

// `format` is a MISOFileRecorderFormat (mov, mp4, mkv; mxf is left alone).
RecordingTailTrim trimRecordingTail(const QString& path, int format);

} // namespace mivo
