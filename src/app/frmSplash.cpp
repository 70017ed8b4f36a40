#include "app/frmSplash.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

frmSplash::frmSplash(QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , tmrSplash(new QTimer(this))
    , m_picture(QStringLiteral(":/splash.jpg"))
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Quillory"));
    setFixedSize(400, 172);
    setModal(true);
    tmrSplash->setObjectName(QStringLiteral("tmrSplash"));
    tmrSplash->setInterval(2000);
    tmrSplash->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early or late
    tmrSplash->setSingleShot(true);
    connect(tmrSplash, &QTimer::timeout, this, &frmSplash::tmrSplash_Timer);
    // The timer runs from the moment the window is loaded.
    tmrSplash->start();
    // The system lets a long wait of the event loop end up to a thousandth of it late (2 ms of 2000): a
    // wake shortly before the tick leaves a short last wait, which ends on time.
    m_wake = new QTimer(this);
    m_wake->setTimerType(Qt::PreciseTimer);
    m_wake->setSingleShot(true);
    m_wake->start(tmrSplash->interval() - kWakeBeforeTickMs);
}

void frmSplash::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *s = screen()) {
        // Uses the whole screen, panels included, and adds its origin for screens not at 0,0. On
        // 1920 by 1080 the window lands at 760,454.
        const QRect area = s->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void frmSplash::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    Form_Click();
}

void frmSplash::keyPressEvent(QKeyEvent *event)
{
    // Only a key that gives a character counts; Shift, arrows and function keys do not.
    event->accept();
    if (!event->text().isEmpty())
        Form_KeyPress(event->text().at(0).unicode());
}

void frmSplash::Form_Click()
{
    unload();
}

void frmSplash::Form_KeyPress(int)
{
    unload();
}

void frmSplash::tmrSplash_Timer()
{
    unload();
}

void frmSplash::unload()
{
    tmrSplash->stop();
    m_wake->stop();
    accept();
}
