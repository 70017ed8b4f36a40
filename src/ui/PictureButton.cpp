#include "ui/PictureButton.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

PictureButton::PictureButton(const QString &imagesDir, const QString &baseName, QWidget *parent)
    : QAbstractButton(parent)
    , m_imagesDir(imagesDir)
    , m_baseName(baseName)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &PictureButton::Click);
}

namespace {

QImage decode(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

QImage readPicture(const QString &path, qreal devicePixelRatio)
{
    if (devicePixelRatio >= 1.5) {
        const QFileInfo file(path);
        const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
        QImage sharp = decode(file.dir().filePath(file.completeBaseName() + QStringLiteral("@2x") + suffix));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0); // also where Qt is told not to read it from the name
            return sharp;
        }
    }
    return decode(path);
}

QString picturesFolder(const QString &programDir)
{
    const QDir beside(QDir(programDir).filePath(QStringLiteral("Images")));
    if (beside.exists())
        return beside.path();
    return QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(QUILLORY_DATA_FROM_PROGRAM "/quillory/Images")));
}

bool PictureButton::ShowPicture(const QString &fileName)
{
    // No cache: a picture replaced on disk shows at the next swap.
    const QImage image = readPicture(QDir(m_imagesDir).filePath(fileName), devicePixelRatioF());
    if (image.isNull())
        return false;
    m_face = QPixmap::fromImage(image);
    m_shown = fileName;
    update();
    emit pictureShown(fileName);
    return true;
}

QSize PictureButton::sizeHint() const
{
    return m_face.isNull() ? QSize(61, 31) : m_face.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_face.isNull()) {
        if (!isEnabled())
            painter.setOpacity(0.45);
        painter.drawPixmap(0, 0, m_face);
    }
    if (hasFocus()) {
        QPen pen(QColor(255, 255, 255, 160), 1, Qt::DotLine);
        painter.setOpacity(1.0);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void PictureButton::mousePressEvent(QMouseEvent *event)
{
    // Any mouse button takes hold of the mouse until its release; only the left one can click.
    if (event->button() == Qt::LeftButton)
        QAbstractButton::mousePressEvent(event);
    else
        event->accept();
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointer<PictureButton> self(this);
    if (event->button() == Qt::LeftButton)
        QAbstractButton::mouseReleaseEvent(event); // emits the click, and its slots run, first
    else
        event->accept();
    if (self)
        emit MouseUp(event->button());
}
