#pragma once
// A small window with a short status text and the wait cursor, for work
// the host does before its main window exists (making the first demo
// database). It is painted before the work starts and goes with the object.
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace host {

class BusyNotice : public QFrame
{
public:
    explicit BusyNotice(const QString &text)
        : QFrame(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("BusyNotice"));
        setWindowTitle(QStringLiteral("物业管理信息系统"));
        setFrameShape(QFrame::StyledPanel);
        auto *label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("BusyText"));
        label->setAlignment(Qt::AlignCenter);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 20, 28, 20);
        layout->addWidget(label);
        setAccessibleName(text);
        adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        show();
        // Drawn now: the work that follows runs without the event loop.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyNotice() override { QApplication::restoreOverrideCursor(); }

    BusyNotice(const BusyNotice &) = delete;
    BusyNotice &operator=(const BusyNotice &) = delete;

    QString text() const { return findChild<QLabel *>(QStringLiteral("BusyText"))->text(); }
};

} // namespace host
