#pragma once

#include <QSlider>

// The thin bar under the track title: how far the song has played, in whole seconds of its length.
// A click or a drag on it, or the arrow keys, ask for another place (seekRequested); the bar shows
// the player's answer only when the state view sets it. To assistive technology it is a slider with
// its value.
class TrackProgress : public QSlider
{
    Q_OBJECT

public:
    explicit TrackProgress(QWidget *parent = nullptr);

    // The place a click at `x` pixels from the bar's left edge asks for.
    int valueAt(int x) const;
    bool isDragging() const { return m_dragging; }

signals:
    void seekRequested(int seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_dragging = false;
};
