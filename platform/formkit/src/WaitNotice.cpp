/*
 * Shows a modal notice while a database call is pending and lets the user ask for its cancel.
 * installWaitNotice registers a handler that runs the dialog's own event loop until the call's
 * finished signal accepts it. The button, Escape and the title bar all lead to cancelCall, which
 * does not close the notice.
 */
#include "formkit/WaitNotice.h"

#include "fbdata/Waiting.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fk {

// The notice keeps a reference, so the call must outlive it.
WaitNotice::WaitNotice(fbd::PendingCall &call, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_call(call)
{
    setObjectName(QStringLiteral("WaitNotice"));
    setWindowTitle(QStringLiteral("请稍候"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    m_text = new QLabel(QStringLiteral("正在等待数据库服务器…"), this);
    m_text->setObjectName(QStringLiteral("WaitNoticeText"));
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("WaitNoticeCancel"));
    m_cancel->setAccessibleDescription(QStringLiteral("取消等待中的数据库操作"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 12);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    setAccessibleName(m_text->text());
    connect(m_cancel, &QPushButton::clicked, this, &WaitNotice::cancelCall);
    connect(&call, &fbd::PendingCall::finished, this, &QDialog::accept);
}

void WaitNotice::cancelCall()
{
    // Several ways lead here; a second request does nothing.
    if (m_call.cancelRequested())
        return;
    m_call.cancel();
    m_cancel->setEnabled(false);
    m_text->setText(QStringLiteral("正在取消数据库操作…"));
}

// The notice goes only with its call: closing it (the title bar, Escape)
// asks for the cancel instead.
void WaitNotice::closeEvent(QCloseEvent *e)
{
    // A close goes through only once the call is finished.
    if (m_call.isFinished()) {
        QDialog::closeEvent(e);
        return;
    }
    e->ignore();
    cancelCall();
}

void WaitNotice::keyPressEvent(QKeyEvent *e)
{
    // QDialog would close on Escape, leaving the call running without its notice.
    if (e->key() == Qt::Key_Escape) {
        cancelCall();
        return;
    }
    QDialog::keyPressEvent(e);
}

void installWaitNotice()
{
    fbd::setWaitHandler([](fbd::PendingCall &call) {
        QWidget *parent = QApplication::activeModalWidget();
        if (!parent)
            parent = QApplication::activeWindow();
        WaitNotice notice(call, parent);
        // If the call has already finished, its signal will not come again and exec would wait for
        // it.
        if (!call.isFinished())
            notice.exec();
    });
}

} // namespace fk
