/*
 * Turns an exception from a failed save into a message for the user: a headline chosen by the kind
 * of failure, followed by the technical detail. reportSaveFailure shows what saveFailureText
 * composes from classifyWriteFailure and technicalText.
 */
#include "formkit/FailureMessage.h"

#include <QStringDecoder>

#include "formkit/MessageDlg.h"

#include "fbdata/Error.h"

namespace fk {

QString withDetail(const QString &headline, const QString &detail)
{
    if (detail.trimmed().isEmpty())
        return headline;
    return headline + QStringLiteral("\n\n详细信息：") + detail.trimmed();
}

// The error's own marks come first, so a conflict stays a conflict even when connectionLost is
// true. The flag decides for errors with neither mark and for other exception types.
WriteFailure classifyWriteFailure(const std::exception &e, bool connectionLost)
{
    if (const auto *fe = dynamic_cast<const fbd::Error *>(&e)) {
        if (fe->isConnectionLost())
            return WriteFailure::ConnectionLost;
        if (fe->isConflict())
            return WriteFailure::Conflict;
    }
    return connectionLost ? WriteFailure::ConnectionLost : WriteFailure::Other;
}

QString technicalText(const std::exception &e)
{
    if (const auto *fe = dynamic_cast<const fbd::Error *>(&e))
        return fe->describe();
    return whatText(e);
}

QString whatText(const std::exception &e)
{
    const char *what = e.what();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(what));
    // what() does not tell its encoding. UTF-8 is tried first because text in other encodings
    // seldom passes as valid UTF-8; bytes that fail are read in the system's local encoding.
    return utf8.hasError() ? QString::fromLocal8Bit(what) : text;
}

QString saveFailureText(const std::exception &e, bool connectionLost)
{
    QString headline;
    switch (classifyWriteFailure(e, connectionLost)) {
    case WriteFailure::Conflict:
        headline = QStringLiteral("另一用户正在保存同一条数据，本次保存没有完成。\n"
                                  "您输入的内容都还保留着，请稍候再保存一次。");
        break;
    case WriteFailure::ConnectionLost:
        headline = QStringLiteral("与数据库的连接已断开，本次保存没有完成。\n"
                                  "您输入的内容都还保留着，连接恢复后请再保存一次。");
        break;
    case WriteFailure::Other:
        headline = QStringLiteral("保存数据失败，您输入的内容都还保留着。");
        break;
    }
    return withDetail(headline, technicalText(e));
}

void reportSaveFailure(const std::exception &e, bool connectionLost)
{
    MessageDlg(saveFailureText(e, connectionLost), mtInformation, {mbOK}, 0);
}

} // namespace fk
