// The four picture slots: their rows in tbwypicture, loading them into the
// views, removal with the Delete key, writing them back at save, and the
// import of a new picture under the slot's size limit.
#include "Fm_CorpInfo.h"
#include "pictures/OpenDialog.h"
#include "pictures/PictureCache.h"
#include "pictures/PictureSize.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/Error.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/FileDialog.h"
#include "formkit/DosMove.h"
#include "formkit/ImageToolBar.h"
#include "formkit/WaitCursor.h"
#include "formkit/ImageView.h"
#include "formkit/JpegWriter.h"
#include "formkit/MessageDlg.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <filesystem>
#include <string>
#include <system_error>

#include "native/TempFile.h"

namespace orva {

namespace {

QString removalQuestion(int slot)
{
    switch (slot) {
    case 1:
        return QStringLiteral("确定要删除企业图片一吗？");
    case 2:
        return QStringLiteral("确定要删除企业图片二吗？");
    case 3:
        return QStringLiteral("确定要删除企业营业执照图片吗？");
    default:
        return QStringLiteral("确定要删除企业验资证明图片吗？");
    }
}

bool validSlot(int slot)
{
    return slot >= 1 && slot <= 4;
}

// Shows the stored picture of a row in the view; true when the slot holds
// one. Null, empty and undecodable bytes all leave the slot empty (the view
// is cleared, so it never shows a picture the slot does not hold).
bool showStoredPicture(fk::ImageView *view, const fbd::Field *picture)
{
    if (picture->isNull()) {
        view->clear();
        return false;
    }
    const QByteArray bytes = picture->asBytes();
    if (bytes.isEmpty()) {
        view->clear();
        return false;
    }
    try {
        view->loadFromBytes(bytes, "jpg");
        return true;
    } catch (const std::exception &) {
        view->clear();
        return false;
    }
}

} // namespace

QByteArray TFm_CorpInfo::PictureDigest(const QByteArray &bytes)
{
    // Null and zero-length both mean an empty slot.
    if (bytes.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

namespace {

// The digest of a stored picture field (empty for an empty slot).
QByteArray storedDigest(const fbd::Field *picture)
{
    return picture && !picture->isNull() ? TFm_CorpInfo::PictureDigest(picture->asBytes()) : QByteArray();
}

// Shows stored bytes in the view as showStoredPicture does, and keeps what
// the view made of them for the next open.
CachedPicture showAndNote(fk::ImageView *view, QByteArray bytes)
{
    CachedPicture seen;
    seen.shown = false;
    if (bytes.isEmpty()) {
        view->clear();
    } else {
        try {
            view->loadFromBytes(bytes, "jpg");
            seen.shown = true;
            if (view->hasImage() && !view->isDecoded())
                seen.checkedSize = view->pictureSize();
        } catch (const std::exception &) {
            view->clear();
        }
    }
    seen.digest = TFm_CorpInfo::PictureDigest(bytes);
    seen.bytes = std::move(bytes);
    return seen;
}

// Shows what a slot showed when it was read last, without checking the
// bytes again.
void showCached(fk::ImageView *view, const CachedPicture &seen)
{
    if (!seen.shown) {
        view->clear();
        return;
    }
    try {
        view->loadCheckedBytes(seen.bytes, "jpg", seen.checkedSize);
    } catch (const std::exception &) {
        view->clear();
    }
}

// Removes a temporary file when it goes out of scope, on every path.
class TempFileGuard
{
public:
    explicit TempFileGuard(QString name) : m_name(std::move(name)) {}
    ~TempFileGuard()
    {
        if (!m_name.isEmpty())
            QFile::remove(m_name);
    }
    TempFileGuard(const TempFileGuard &) = delete;
    TempFileGuard &operator=(const TempFileGuard &) = delete;

private:
    QString m_name;
};

// The wait cursor while a picture is converted; restored before a message
// is shown and at the latest when the import ends.
using fk::WaitCursor;

// Keeps the four change buttons disabled while an import runs, so that no
// second import starts; they are enabled again however the import ends.
class ChangeButtonsLock
{
public:
    explicit ChangeButtonsLock(const std::array<QToolButton *, 5> &buttons) : m_buttons(buttons)
    {
        setEnabled(false);
    }
    ~ChangeButtonsLock() { setEnabled(true); }
    ChangeButtonsLock(const ChangeButtonsLock &) = delete;
    ChangeButtonsLock &operator=(const ChangeButtonsLock &) = delete;

private:
    void setEnabled(bool on)
    {
        for (int slot = 1; slot <= 4; ++slot)
            if (QToolButton *b = m_buttons[size_t(slot)])
                b->setEnabled(on);
    }
    std::array<QToolButton *, 5> m_buttons;
};

// Refuses a chosen file that is not a regular file before it is read. A
// file that lacks part of its image data is refused by the reading itself
// (fk::pictureFileIsWhole).
void checkPictureFile(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw fk::ImageError(QStringLiteral("不是图片文件: %1").arg(fileName));
}

QByteArray readWholeFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw fk::ImageError(QStringLiteral("无法读取文件 %1: %2").arg(fileName, f.errorString()));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw fk::ImageError(QStringLiteral("无法读取文件 %1: %2").arg(fileName, f.errorString()));
    return bytes;
}

} // namespace

void TFm_CorpInfo::EnsurePictureRows()
{
    // Only whether each row is there matters here: the pictures themselves
    // are read once, by LoadPictures.
    struct BlobsSkipped
    {
        fbd::Query *q;
        ~BlobsSkipped() { q->setReadsBinaryBlobs(true); }
    } skipped{IBQ_Temp};
    IBQ_Temp->setReadsBinaryBlobs(false);
    try {
        if (!IBTransaction1->inTransaction())
            IBTransaction1->start();
        for (int slot = 1; slot <= 4; ++slot) {
            IBQ_Temp->close();
            IBQ_Temp->setSql(db::pictureRowSql(slot));
            IBQ_Temp->setSingletonColumns(db::columns::pictureRow());
            IBQ_Temp->open();
            if (IBQ_Temp->isEmpty()) {
                IBQ_Temp->close();
                IBQ_Temp->setSql(db::pictureInsertSql(slot));
                IBQ_Temp->execSql();
            }
        }
        IBQ_Temp->close();
        IBTransaction1->commitRetaining();
    } catch (const std::exception &) {
        // Loading goes on with the rows that exist.
        try {
            if (IBTransaction1->inTransaction())
                IBTransaction1->rollbackRetaining();
        } catch (const std::exception &) {
        }
    }
}

std::map<int, StoredPictureMark> TFm_CorpInfo::ReadPictureMarks()
{
    std::map<int, StoredPictureMark> marks;
    struct BlobsSkipped
    {
        fbd::Query *q;
        ~BlobsSkipped()
        {
            q->close();
            q->setReadsBinaryBlobs(true);
        }
    } skipped{IBQ_Temp};
    try {
        IBQ_Temp->close();
        IBQ_Temp->setReadsBinaryBlobs(false);
        IBQ_Temp->setSql(db::kPictureMarks);
        IBQ_Temp->open();
        if (IBQ_Temp->fields().size() < 7)
            return marks;
        const QString name = IBQ_Picture->database()->databaseName();
        for (IBQ_Temp->first(); !IBQ_Temp->eof(); IBQ_Temp->next()) {
            const fbd::Field *number = IBQ_Temp->fields()[0].get();
            const fbd::Field *created = IBQ_Temp->fields()[6].get();
            if (number->isNull() || created->isNull())
                continue;
            StoredPictureMark m;
            m.database = name + QLatin1Char('|') + created->asString();
            m.rowKey = IBQ_Temp->fields()[1]->asString();
            m.version = IBQ_Temp->fields()[2]->value();
            m.blobId = IBQ_Temp->fields()[3]->blobId();
            m.length = IBQ_Temp->fields()[4]->value();
            m.hash = IBQ_Temp->fields()[5]->value();
            marks[int(number->asInteger())] = m;
        }
    } catch (const fbd::Error &e) {
        // Without the marks every picture is read as stored; a lost
        // connection or a cancelled wait ends the load as any statement's.
        if (e.isConnectionLost() || e.isCancelled())
            throw;
        marks.clear();
    }
    return marks;
}

void TFm_CorpInfo::LoadPictures()
{
    // The memos switch the Enter-as-Tab mover off while they have the focus.
    DosMove1->setActive(true);
    std::exception_ptr failure;
    // The rows first, the pictures' bytes then only for a slot whose row
    // is not provably the one read last in this process.
    struct BlobsSkipped
    {
        fbd::Query *q;
        ~BlobsSkipped() { q->setReadsBinaryBlobs(true); }
    } skipped{IBQ_Picture};
    try {
        if (IBQ_Picture->active())
            IBQ_Picture->close();
        IBQ_Picture->setReadsBinaryBlobs(false);
        IBQ_Picture->open();
        const std::map<int, StoredPictureMark> marks = ReadPictureMarks();
        if (IBQ_Picture->isEmpty()) {
            for (int slot = 1; slot <= 4; ++slot) {
                PicturePresent[size_t(slot)] = false;
                PictureDigestAsRead[size_t(slot)] = QByteArray();
            }
        } else {
            const fbd::Field *number = IBQ_Picture->fieldByName(QStringLiteral("CorpPicNum"));
            const fbd::Field *picture = IBQ_Picture->fieldByName(QStringLiteral("CORPPIC"));
            for (IBQ_Picture->first(); !IBQ_Picture->eof(); IBQ_Picture->next()) {
                if (number->isNull())
                    continue;
                const qint64 slot = number->asInteger();
                if (slot < 1 || slot > 4)
                    continue;
                fk::ImageView *view = PMultiImage[size_t(slot)];
                const QByteArray blobId = picture->blobId();
                const auto m = marks.find(int(slot));
                // The mark read beside the row holds for it only when both
                // name the same blob.
                const StoredPictureMark *mark =
                    m != marks.end() && !blobId.isEmpty() && m->second.blobId == blobId ? &m->second : nullptr;
                if (const CachedPicture *seen = mark ? PictureCache::find(int(slot), *mark) : nullptr) {
                    showCached(view, *seen);
                    PicturePresent[size_t(slot)] = seen->shown;
                    PictureDigestAsRead[size_t(slot)] = seen->digest;
                } else {
                    PictureCache::forget(int(slot));
                    CachedPicture read = showAndNote(view, IBQ_Picture->readBinaryBlob(blobId));
                    PicturePresent[size_t(slot)] = read.shown;
                    PictureDigestAsRead[size_t(slot)] = read.digest;
                    if (mark) {
                        read.mark = *mark;
                        PictureCache::store(int(slot), std::move(read));
                    }
                }
                PictureAcceptedBytes[size_t(slot)].clear();
            }
        }
        if (!IBTransaction1->inTransaction())
            IBTransaction1->start();
    } catch (...) {
        failure = std::current_exception();
    }
    for (int slot = 1; slot <= 4; ++slot)
        PMultiImage[size_t(slot)]->setVisible(true);
    if (failure)
        std::rethrow_exception(failure);
    for (int slot = 1; slot <= 4; ++slot) {
        ILMultiImageToolBar[size_t(slot)]->setEnabled(PicturePresent[size_t(slot)]);
        NotePictureAsRead(slot);
    }
}

void TFm_CorpInfo::ReloadPictureSlot(int Slot)
{
    if (!validSlot(Slot))
        return;
    PictureCache::forget(Slot);
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::pictureReloadSql(Slot));
    IBQ_Temp->open();
    PictureAcceptedBytes[size_t(Slot)].clear();
    if (IBQ_Temp->isEmpty()) {
        PicturePresent[size_t(Slot)] = false;
        PictureDigestAsRead[size_t(Slot)] = QByteArray();
    } else {
        const fbd::Field *picture = IBQ_Temp->fieldByName(QStringLiteral("CORPPIC"));
        PicturePresent[size_t(Slot)] = showStoredPicture(PMultiImage[size_t(Slot)], picture);
        PictureDigestAsRead[size_t(Slot)] = storedDigest(picture);
    }
    IBQ_Temp->close();
    NotePictureAsRead(Slot);
    for (int slot = 1; slot <= 4; ++slot) {
        PMultiImage[size_t(slot)]->setVisible(true);
        ILMultiImageToolBar[size_t(slot)]->setEnabled(PicturePresent[size_t(slot)]);
    }
}

void TFm_CorpInfo::PMultiImageKeyDown(int Slot, int Key, Qt::KeyboardModifiers)
{
    if (!validSlot(Slot) || Key != Qt::Key_Delete || !PicturePresent[size_t(Slot)])
        return;
    if (fk::MessageDlg(removalQuestion(Slot), fk::mtConfirmation, {fk::mbOK, fk::mbCancel}, 0) != fk::mrOk)
        return;
    PMultiImage[size_t(Slot)]->setImage(QString());
    PicturePresent[size_t(Slot)] = false;
    ILMultiImageToolBar[size_t(Slot)]->setEnabled(false);
    PictureAcceptedBytes[size_t(Slot)].clear();
    // The row keeps its picture until the record is saved.
    EditCorpInfo();
    ScheduleDraft();
}

// The name is reserved by creating the file (exclusively, readable and
// writable by its owner only: native/TempFile.h), so no other user can
// plant or read it;
// writers truncate it and the caller removes it. A temporary folder that
// names no folder (Qt answers an empty path for such a TMPDIR) gives way to
// the system's own (/tmp; Windows' Temp folder), never the current folder.
QString TFm_CorpInfo::MakeTempJpegName()
{
    QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QString::fromStdU16String(native::systemTempFolder().u16string());
    std::string why;
    const std::filesystem::path made =
        native::createUniqueFile(std::filesystem::path(folder.toStdU16String()), "AIP", ".jpg", &why);
    const QString path = QString::fromStdU16String(made.u16string());
    if (made.empty())
        throw fk::ImageError(QStringLiteral("无法创建临时文件 %1: %2")
                                 .arg(QDir(folder).filePath(QStringLiteral("AIPXXXXXX.jpg")),
                                      QString::fromStdString(why)));
    return path;
}

void TFm_CorpInfo::NotePictureAsRead(int Slot)
{
    if (!validSlot(Slot))
        return;
    PicturePresentAsRead[size_t(Slot)] = PicturePresent[size_t(Slot)];
    PictureKeyAsRead[size_t(Slot)] = PMultiImage[size_t(Slot)]->pictureKey();
}

bool TFm_CorpInfo::PictureTouched(int Slot) const
{
    return PicturePresent[size_t(Slot)] != PicturePresentAsRead[size_t(Slot)]
           || PMultiImage[size_t(Slot)]->pictureKey() != PictureKeyAsRead[size_t(Slot)];
}

void TFm_CorpInfo::ShowPictureBytes(int Slot, const QByteArray &Bytes)
{
    if (!validSlot(Slot))
        return;
    fk::ImageView *view = PMultiImage[size_t(Slot)];
    bool present = false;
    if (Bytes.isEmpty()) {
        view->clear();
    } else {
        try {
            view->loadFromBytes(Bytes, "jpg");
            present = true;
        } catch (const std::exception &) {
            view->clear();
        }
    }
    PicturePresent[size_t(Slot)] = present;
    PictureDigestAsRead[size_t(Slot)] = PictureDigest(Bytes);
    NotePictureAsRead(Slot);
    view->setVisible(true);
    ILMultiImageToolBar[size_t(Slot)]->setEnabled(present);
}

void TFm_CorpInfo::SavePictures(const std::array<bool, 5> &Write)
{
    // Only the slots the user changed are written, from their views: a
    // present picture encoded afresh, an absent one as null. A slot the
    // user did not touch is neither read nor written, so that a picture
    // another user stored meanwhile (or bytes this editor cannot show)
    // stays as it is. The encodes are independent, so they run at once,
    // one thread each; the files and rows are then written in slot order.
    // The futures wait for their threads when they go, also when a step
    // below throws. The digest of what each slot now holds is kept for
    // when the save has committed.
    std::array<std::future<QByteArray>, 5> encoded;
    for (int slot = 1; slot <= 4; ++slot) {
        if (!Write[size_t(slot)] || !PicturePresent[size_t(slot)])
            continue;
        const fk::ImageView *view = PMultiImage[size_t(slot)];
        auto encode = [view] { return view->encodedAsJpg(); };
        try {
            encoded[size_t(slot)] = std::async(std::launch::async, encode);
        } catch (const std::system_error &) {
            encoded[size_t(slot)] = std::async(std::launch::deferred, encode); // no thread to be had
        }
    }
    for (int slot = 1; slot <= 4; ++slot) {
        if (!Write[size_t(slot)])
            continue;
        // What this transaction writes is read again at the next open.
        PictureCache::forget(slot);
        QByteArray jpeg;
        const bool present = PicturePresent[size_t(slot)];
        if (present) {
            const QString file = MakeTempJpegName();
            TempFileGuard removeFile(file);
            fk::writeJpegBytes(encoded[size_t(slot)].get(), file);
            jpeg = readWholeFile(file);
        }
        IBQ_Temp->close();
        IBQ_Temp->setSql(db::pictureUpdateSql(slot));
        fbd::Param &param = IBQ_Temp->paramByName(QStringLiteral("CORPPIC"));
        if (present)
            param.setBytes(jpeg);
        else
            param.setNull();
        IBQ_Temp->execSql();
        PictureDigestWritten[size_t(slot)] = PictureDigest(jpeg);
    }
}

void TFm_CorpInfo::SpeedButton1Click(QObject *Sender)
{
    // What the installed readers decode, "All Supported  Formats" first.
    OD->Filter = fk::pictureFileFilter();
    OD->FilterIndex = 1;
    OD->FileName.clear();
    if (!OD->Execute())
        return;
    const QString chosen = OD->FileName;
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    const int slot = Sender ? Sender->property("tag").toInt() : 0;
    if (!validSlot(slot))
        return;

    ChangeButtonsLock lockButtons(SpeedButton);
    WaitCursor wait;
    fk::ImageView *view = PMultiImage[size_t(slot)];
    fk::ImageToolBar *toolBar = ILMultiImageToolBar[size_t(slot)];
    try {
        // The user never sees the unconverted picture.
        view->setVisible(false);
        checkPictureFile(chosen);
        const QString jpegFile = MakeTempJpegName();
        TempFileGuard removeJpeg(jpegFile);
        // Converted to JPEG at the view's settings into the temporary file.
        // A photograph is decoded and encoded at the same time, in rows, so
        // that one of any size is converted and measured against the limit
        // in bounded memory; the view shows only what passes.
        qint64 size = 0;
        try {
            view->saveFileAsJpg(chosen, jpegFile);
            size = QFileInfo(jpegFile).size();
        } catch (const fk::PictureTooLargeError &e) {
            // A whole picture (not a JPEG) that no reader will hold: its JPEG
            // could never be smaller than this, far beyond every limit.
            size = fk::leastJpegBytes(e.size().width(), e.size().height());
        }

        const PictureVerdict verdict = judgePictureSize(slot, size);
        if (verdict == PictureVerdict::TooLarge100K) {
            wait.restore();
            fk::MessageDlg(QStringLiteral("图片文件经压缩仍大于100K，请更换图片！"), fk::mtInformation,
                           {fk::mbOK}, 0);
            ReloadPictureSlot(slot);
            return; // the record's state stays as it was
        }
        if (verdict == PictureVerdict::TooLarge50K) {
            wait.restore();
            fk::MessageDlg(QStringLiteral("图片文件经压缩仍大于50K，请更换图片！"), fk::mtInformation,
                           {fk::mbOK}, 0);
            ReloadPictureSlot(slot);
        } else {
            // The view shows the picture as it will be stored.
            try {
                view->setImage(jpegFile);
                view->setVisible(true);
                PicturePresent[size_t(slot)] = true;
                // What a draft keeps of the slot: the bytes it holds.
                PictureAcceptedBytes[size_t(slot)] = readWholeFile(jpegFile);
                toolBar->setEnabled(true);
            } catch (const std::exception &) {
                view->clear();
                view->setVisible(true);
                PicturePresent[size_t(slot)] = false;
                PictureAcceptedBytes[size_t(slot)].clear();
                toolBar->setEnabled(false);
            }
        }
        EditCorpInfo();
        ScheduleDraft();
    } catch (const std::exception &) {
        // An unreadable or undecodable file, or a JPEG that could not be
        // written: the slot shows again what the database holds.
        wait.restore();
        for (int s = 1; s <= 4; ++s)
            PMultiImage[size_t(s)]->setVisible(true);
        ReloadPictureSlot(slot);
    }
}

} // namespace orva
