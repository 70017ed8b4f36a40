#pragma once

#include <QDialog>
#include <QPixmap>

class QTimer;

// The splash window: the product's picture, gone after two seconds, a click or a character key.
class frmSplash : public QDialog
{
    Q_OBJECT

public:
    explicit frmSplash(QWidget *parent = nullptr);

    QTimer *tmrSplash;

public slots:
    void Form_Click();
    void Form_KeyPress(int keyAscii);
    void tmrSplash_Timer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static constexpr int kWakeBeforeTickMs = 20;

    void unload();
    QPixmap m_picture;
    QTimer *m_wake; // wakes the event loop just before the tick, which then comes on time
};
