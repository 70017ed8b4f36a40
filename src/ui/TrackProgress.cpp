/*
 * Draws a horizontal slider as a flat bar and turns mouse and key input into seek requests. A left
 * press starts a drag, moves only shift the slider position, and the release emits seekRequested
 * once; keys go through QSlider first.
 */
#include "ui/TrackProgress.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TrackProgress::TrackProgress(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, a drag moves sliderPosition() but leaves value() alone.
    setTracking(false);
    setSingleStep(5);
    setPageStep(30);
    setCursor(Qt::PointingHandCursor);
}

int TrackProgress::valueAt(int x) const
{
    // At least 1, so that a very narrow bar never divides by zero. With width 196 and range 0 to
    // 240, x = 97 gives 119 and x = 195 the maximum; positions outside are clamped.
    const int span = qMax(1, width() - 1);
    return minimum() + qRound(double(qBound(0, x, span)) * (maximum() - minimum()) / span);
}

// In the title's own colours: the played part black on the label's grey.
void TrackProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, QColor(128, 128, 128));
    const int range = maximum() - minimum();
    if (range > 0) {
        // Widened to 64 bits before multiplying, against overflow.
        const int played = int(qint64(sliderPosition() - minimum()) * r.width() / range);
        painter.fillRect(QRect(r.left(), r.top(), played, r.height()), Qt::black);
    }
    if (hasFocus()) {
        painter.setPen(Qt::white);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void TrackProgress::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        event->ignore();
        return;
    }
    m_dragging = true;
    setSliderPosition(valueAt(event->position().toPoint().x()));
    event->accept();
}

void TrackProgress::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    setSliderPosition(valueAt(event->position().toPoint().x()));
    event->accept();
}

// The place is asked for once, where the button is released.
void TrackProgress::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const int at = valueAt(event->position().toPoint().x());
    setSliderPosition(at);
    event->accept();
    emit seekRequested(at);
}

void TrackProgress::keyPressEvent(QKeyEvent *event)
{
    const int before = sliderPosition();
    QSlider::keyPressEvent(event);
    // A key that moves nothing, as at either end, asks for no seek.
    if (sliderPosition() != before)
        emit seekRequested(sliderPosition());
}
