#pragma once
// The stored pictures this process read last, one per slot, so that a
// window opened again does not read (over a network: fetch) nor check
// again a picture whose row is provably unchanged. The mark is what the
// engine says of the stored row: the database (its name and creation
// moment), the row's key, the number of the transaction that wrote the
// row's current version, the blob's identifier, length and hash. Any part
// that differs, or no entry, and the picture is read as stored.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariant>

namespace orva {

struct StoredPictureMark
{
    QString database;
    QString rowKey;
    QVariant version;
    QByteArray blobId;
    QVariant length;
    QVariant hash;

    bool isComplete() const
    {
        return !database.isEmpty() && !rowKey.isEmpty() && version.isValid() && !blobId.isEmpty()
               && length.isValid() && hash.isValid();
    }
    bool operator==(const StoredPictureMark &o) const
    {
        return database == o.database && rowKey == o.rowKey && version == o.version && blobId == o.blobId
               && length == o.length && hash == o.hash;
    }
};

struct CachedPicture
{
    StoredPictureMark mark;
    QByteArray bytes;   // as stored
    QByteArray digest;  // TFm_CorpInfo::PictureDigest of the bytes
    bool shown = false; // the view took them
    QSize checkedSize;  // valid when the view kept them encoded after its check
};

namespace PictureCache {

// The entry of the slot when its mark is `mark` (complete), else null.
const CachedPicture *find(int slot, const StoredPictureMark &mark);
// The largest picture kept: what this editor stores is at most 100 KB; a
// larger one another program stored is read at every open.
inline constexpr qsizetype kMaxBytes = 256 * 1024;
// Keeps what was read of a slot (an incomplete mark, or bytes beyond
// kMaxBytes, keep nothing and forget the slot).
void store(int slot, CachedPicture entry);
// The slot is written or read another way: its next open reads it.
void forget(int slot);
void forgetAll();
// Bytes of pictures held (the four slots at most).
qint64 bytesHeld();

} // namespace PictureCache

} // namespace orva
