#include "Engine.h"

#include "fbdata/Gbk.h"

#include <QStringDecoder>

namespace fbd::detail {

Firebird::IMaster *master()
{
    static Firebird::IMaster *m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil *util()
{
    static Firebird::IUtil *u = master()->getUtilInterface();
    return u;
}

namespace {
// Engine messages are ASCII, but names inside them come in the connection's
// character set (GBK) or as UTF-8 from metadata.
QString decodeMessage(const QByteArray &raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    if (!utf8.hasError())
        return s;
    return gbk::decode(raw);
}
} // namespace

Error errorFrom(const Firebird::IStatus *status, const QString &sql)
{
    char buf[2048];
    util()->formatStatus(buf, sizeof buf, const_cast<Firebird::IStatus *>(status));
    const intptr_t *v = const_cast<Firebird::IStatus *>(status)->getErrors();
    long code = 0;
    if (v && v[0] == isc_arg_gds)
        code = long(v[1]);
    const int sqlCode = v ? isc_sqlcode(reinterpret_cast<const ISC_STATUS *>(v)) : 0;
    QString msg = decodeMessage(QByteArray(buf)).trimmed();
    msg.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Error e(msg, sqlCode, code, sql);
    QList<long> codes;
    // Any of these codes anywhere in the vector means the attachment is gone.
    for (const intptr_t *p = v; p && *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        const intptr_t value = *p++;
        if (kind == isc_arg_gds)
            codes.append(long(value));
        // The Windows engine meets a file that another process's engine
        // holds for itself as the system's sharing violation (error 32):
        // the case the POSIX engine reports as "already opened".
        if (kind == isc_arg_win32 && value == 32)
            codes.append(long(isc_already_opened));
        if (kind == isc_arg_gds &&
            (value == isc_network_error || value == isc_net_read_err || value == isc_net_write_err ||
             value == isc_lost_db_connection || value == isc_conn_lost || value == isc_att_shutdown ||
             value == isc_shutdown))
            e.setConnectionLost(true);
    }
    e.setEngineCodes(codes);
    return e;
}

int bytesPerChar(unsigned charSet)
{
    switch (charSet) {
    case CS_UNICODE_FSS:
        return 3;
    case CS_UTF8:
        return 4;
    case 5:  // SJIS_0208
    case 6:  // EUCJ_0208
    case 44: // KSC_5601
    case 56: // BIG_5
    case 57: // GB_2312
    case CS_GBK:
    case 68: // CP943C
        return 2;
    case 69: // GB18030
        return 4;
    default:
        return 1;
    }
}

} // namespace fbd::detail
