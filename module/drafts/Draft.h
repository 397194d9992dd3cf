#pragma once
// A draft of what the user entered into one record and has not saved yet:
// the record's database location and key, the row as it was read (the base
// of the three-way merge that applies the draft), the entered values, text
// still pending in a control, and the pictures the user changed.
//
// On disk (DraftFile.cpp):
//   "ORVADRAFT\n"          10 bytes
//   format version         quint32, big-endian
//   payload length         quint64, big-endian
//   payload                QDataStream (Qt 6.4) of the fields below
//   SHA-256                32 bytes over version, length and payload
// A file that is shorter or longer, or whose digest does not match, is torn
// or was changed by hand; it is never applied.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

namespace orva::drafts {

struct Draft
{
    QString location;    // the database location, as drafts name it (canonicalLocation)
    QString table;       // the record's table
    QString key;         // the record's key in it ("" for a table's one record)
    QDateTime started;   // first entry of this editing (UTC)
    QDateTime written;   // this version of the draft (UTC)
    QString writer;      // the window that wrote it (writerToken)
    bool newRecord = false;           // there was no stored row to edit
    QMap<QString, QVariant> base;     // the row as read, by column (stored form)
    QMap<QString, QByteArray> baseRaw; // bytes as read of text that did not decode
    QMap<QString, QVariant> entered;  // columns the user changed: their values
    QMap<QString, QString> pending;   // text in a control the field could not take yet
    // Pictures the user changed, by slot: the JPEG bytes the slot holds, or
    // a null QByteArray for a removed picture; and each slot's stored
    // picture as read, as a digest (empty: no picture).
    QMap<int, QByteArray> pictures;
    QMap<int, QByteArray> pictureBase;
    QMap<QString, QVariant> extra;    // what a form keeps besides (the fund year)

    bool isEmpty() const { return entered.isEmpty() && pending.isEmpty() && pictures.isEmpty() && extra.isEmpty(); }
    bool operator==(const Draft &) const = default;
};

constexpr quint32 kFormatVersion = 1;

// The bytes of a draft file, and back. decode() gives false with a reason
// (in Chinese, the technical part after it) for anything that is not a
// whole draft of this format.
QByteArray encode(const Draft &draft);
bool decode(const QByteArray &bytes, Draft &draft, QString *why = nullptr);

// A digest of a stored picture, for the picture's base in a draft.
QByteArray pictureDigest(const QByteArray &jpeg);

} // namespace orva::drafts
