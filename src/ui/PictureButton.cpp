#include "ui/PictureButton.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QSet>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qreal kMarkSize = 7;

// What assistive technology sees of a picture button. Qt's own interface for buttons would let a
// screen reader's "toggle" flip an on/off button's state without a click, so the state would no
// longer say what the program does: here every action is the click itself, and the state changes
// only when the program says so.
class PictureButtonAccessible : public QAccessibleWidget
{
public:
    explicit PictureButtonAccessible(PictureButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    PictureButton *button() const { return static_cast<PictureButton *>(widget()); }

    // An on/off button is a check box to assistive technology, as Qt's own toggle buttons are.
    QAccessible::Role role() const override
    {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        if (button()->isDown())
            state.pressed = true;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{clickAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == clickAction()) {
            if (button()->isEnabled())
                button()->click(); // as from the keyboard: the click alone
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    QString clickAction() const
    {
        return button()->isCheckable() ? QAccessibleActionInterface::toggleAction()
                                       : QAccessibleActionInterface::pressAction();
    }
};

QAccessibleInterface *pictureButtonAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("PictureButton"))
        return new PictureButtonAccessible(static_cast<PictureButton *>(object));
    return nullptr;
}

} // namespace

PictureButton::PictureButton(const QString &imagesDir, const QString &baseName, QWidget *parent)
    : QAbstractButton(parent)
    , m_imagesDir(imagesDir)
    , m_baseName(baseName)
{
    static const bool accessibleInstalled = (QAccessible::installFactory(pictureButtonAccessible), true);
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &PictureButton::Click);
    m_restTimer = new QTimer(this);
    m_restTimer->setSingleShot(true);
    m_restTimer->setInterval(kBriefActiveMs);
    connect(m_restTimer, &QTimer::timeout, this, &PictureButton::restAfterBriefly);
}

namespace {

// The file's twin drawn at twice the size: bg@2x.gif beside bg.gif.
QString twinOf(const QString &path)
{
    const QFileInfo file(path);
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    return file.dir().filePath(file.completeBaseName() + QStringLiteral("@2x") + suffix);
}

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
        QImage sharp = decode(twinOf(path));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0); // also where Qt is told not to read it from the name
            return sharp;
        }
    }
    return decode(path);
}

namespace {

// What tells that a file changed: its size and modification time (and which file it is).
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

FileStamp stampOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            quint64(info.st_ino)};
}

struct CachedPicture
{
    FileStamp file;
    FileStamp twin; // looked at only where the twin would be read
    QPixmap pixmap;
};

// A handful of fixed files; the bound only keeps a stray caller from growing it without end.
constexpr qsizetype maxCachedPictures = 128;

QHash<QString, CachedPicture> &pictureCache()
{
    static QHash<QString, CachedPicture> cache;
    return cache;
}

QString cacheKey(const QString &path, qreal devicePixelRatio)
{
    return path + QLatin1Char('\n') + (devicePixelRatio >= 1.5 ? QLatin1Char('2') : QLatin1Char('1'));
}

std::pair<FileStamp, FileStamp> stampsOf(const QString &path, qreal devicePixelRatio)
{
    return {stampOf(path), devicePixelRatio >= 1.5 ? stampOf(twinOf(path)) : FileStamp()};
}

// The picture made a pixmap in place: the decoded image is not copied on the way.
void keep(const QString &key, std::pair<FileStamp, FileStamp> stamps, QImage image)
{
    QHash<QString, CachedPicture> &cache = pictureCache();
    if (cache.size() >= maxCachedPictures)
        cache.clear();
    cache.insert(key, {stamps.first, stamps.second, QPixmap::fromImage(std::move(image))});
}

// Whether the kept picture is the file as it is now.
bool isCurrent(const CachedPicture &kept, const std::pair<FileStamp, FileStamp> &stamps)
{
    return stamps.first.exists && kept.file == stamps.first && kept.twin == stamps.second;
}

// A picture decoded away from the user-interface thread, with the stamps its file had before.
struct Decoded
{
    QString path;
    std::pair<FileStamp, FileStamp> stamps;
    QImage image;
};

// Decodes the files side by side on a few threads, each taking the next one.
std::vector<Decoded> decodeAll(const QStringList &paths, qreal devicePixelRatio)
{
    std::vector<Decoded> jobs;
    for (const QString &path : paths)
        jobs.push_back({path, stampsOf(path, devicePixelRatio), {}});
    std::atomic<size_t> next{0};
    auto decodeSome = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
            jobs[i].image = readPicture(jobs[i].path, devicePixelRatio);
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads && t < jobs.size(); ++t)
        workers.emplace_back(decodeSome);
    decodeSome();
    for (std::thread &worker : workers)
        worker.join();
    return jobs;
}

// Pictures being decoded ahead, batch by batch, until the user-interface thread takes them in.
struct AheadBatch
{
    QSet<QString> keys;
    qreal devicePixelRatio;
    std::future<std::vector<Decoded>> result;
};

std::vector<AheadBatch> &aheadBatches()
{
    static std::vector<AheadBatch> batches;
    return batches;
}

// Takes into the cache every batch decoded ahead that is done, and those that hold one of `keys`
// however long they still take, so that no picture is decoded twice and none is taken from an older
// decoding after a newer one.
void takeAhead(const QStringList &keys = {})
{
    std::vector<AheadBatch> &batches = aheadBatches();
    for (auto batch = batches.begin(); batch != batches.end();) {
        const bool needed = std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return batch->keys.contains(key); });
        if (!needed && batch->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++batch;
            continue;
        }
        try {
            for (Decoded &decoded : batch->result.get()) {
                if (!decoded.image.isNull())
                    keep(cacheKey(decoded.path, batch->devicePixelRatio), decoded.stamps, std::move(decoded.image));
            }
        } catch (const std::exception &) {
            // A batch that could not be decoded ahead leaves its pictures to be read when shown.
        }
        batch = batches.erase(batch);
    }
}

} // namespace

QPixmap cachedPicture(const QString &path, qreal devicePixelRatio)
{
    const QString key = cacheKey(path, devicePixelRatio);
    takeAhead({key});
    const std::pair<FileStamp, FileStamp> stamps = stampsOf(path, devicePixelRatio);
    QHash<QString, CachedPicture> &cache = pictureCache();
    const auto found = cache.constFind(key);
    if (found != cache.cend() && isCurrent(*found, stamps))
        return found->pixmap;
    QImage image = readPicture(path, devicePixelRatio);
    if (image.isNull()) {
        cache.remove(key);
        return {};
    }
    keep(key, stamps, std::move(image));
    return cache.value(key).pixmap;
}

void preloadPictures(const QStringList &paths, qreal devicePixelRatio)
{
    // What was decoded ahead and is still unchanged on disk is not decoded again.
    QStringList keys;
    for (const QString &path : paths)
        keys << cacheKey(path, devicePixelRatio);
    takeAhead(keys);
    QStringList missing;
    const QHash<QString, CachedPicture> &cache = pictureCache();
    for (const QString &path : paths) {
        const auto found = cache.constFind(cacheKey(path, devicePixelRatio));
        const std::pair<FileStamp, FileStamp> stamps = stampsOf(path, devicePixelRatio);
        if (found == cache.cend() || !isCurrent(*found, stamps))
            missing << path;
    }
    // The pixmaps are made here, on this thread.
    for (Decoded &decoded : decodeAll(missing, devicePixelRatio)) {
        if (!decoded.image.isNull())
            keep(cacheKey(decoded.path, devicePixelRatio), decoded.stamps, std::move(decoded.image));
    }
}

void decodeAhead(const QList<QStringList> &batches, qreal devicePixelRatio)
{
    // One batch after another on one thread, each decoded side by side, so that the first is done first.
    auto chain = std::make_shared<std::vector<std::promise<std::vector<Decoded>>>>(batches.size());
    for (qsizetype i = 0; i < batches.size(); ++i) {
        QSet<QString> keys;
        for (const QString &path : batches[i])
            keys.insert(cacheKey(path, devicePixelRatio));
        aheadBatches().push_back({keys, devicePixelRatio, (*chain)[size_t(i)].get_future()});
    }
    static std::vector<std::thread> decoders;
    // Done before the application goes, with the image readers it lends.
    static const bool joinedAtEnd = (qAddPostRoutine([] {
        for (std::thread &decoder : decoders)
            decoder.join();
        decoders.clear();
    }), true);
    Q_UNUSED(joinedAtEnd);
    decoders.emplace_back([chain, batches, devicePixelRatio] {
        for (qsizetype i = 0; i < batches.size(); ++i) {
            std::promise<std::vector<Decoded>> &done = (*chain)[size_t(i)];
            try {
                done.set_value(decodeAll(batches[i], devicePixelRatio));
            } catch (...) {
                done.set_exception(std::current_exception()); // the pictures are read when shown instead
            }
        }
    });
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
    // A picture replaced on disk shows at the next swap; an unchanged one is not decoded again.
    const QPixmap face = cachedPicture(QDir(m_imagesDir).filePath(fileName), devicePixelRatioF());
    if (face.isNull())
        return false;
    m_face = face;
    m_shown = fileName;
    update();
    emit pictureShown(fileName);
    if (m_returnsToRest && fileName == activePicture())
        m_restTimer->start();
    return true;
}

// The active face of a call with nothing held goes back to rest, once no key, mouse button or box
// holds it any more.
void PictureButton::restAfterBriefly()
{
    if (m_keyDown || isDown() || QApplication::mouseButtons() != Qt::NoButton || QApplication::activeModalWidget()) {
        m_restTimer->start();
        return;
    }
    rest();
}

void PictureButton::rest()
{
    m_restTimer->stop();
    if (m_returnsToRest && m_shown == activePicture())
        ShowPicture(restPicture());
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
    if (m_mark.isValid()) {
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 170), 1));
        painter.setBrush(m_mark);
        painter.drawEllipse(QRectF(width() - kMarkSize - 3.5, 3.5, kMarkSize, kMarkSize));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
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

namespace {

bool activates(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// Space, Return and keypad Enter all click on the release, once however long the key is held: a box
// that the click opens comes after the key is up, so neither its press, its repeats nor its release
// can answer that box.
void PictureButton::keyPressEvent(QKeyEvent *event)
{
    if (!activates(event)) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || m_keyDown)
        return;
    m_keyDown = true;
    setDown(true);
    if (m_returnsToRest)
        ShowPicture(activePicture());
}

void PictureButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!activates(event)) {
        QAbstractButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || !m_keyDown)
        return;
    m_keyDown = false;
    setDown(false);
    const QPointer<PictureButton> self(this);
    click(); // its slots run to their end, boxes included
    if (self)
        rest();
}

// A key held while the focus moves away never gives its release here: nothing is clicked.
void PictureButton::focusOutEvent(QFocusEvent *event)
{
    if (m_keyDown) {
        m_keyDown = false;
        setDown(false);
        rest();
    }
    QAbstractButton::focusOutEvent(event);
}

void PictureButton::setMark(const QColor &colour)
{
    if (colour == m_mark)
        return;
    m_mark = colour;
    update();
}

void PictureButton::setOnOffState(bool on)
{
    setCheckable(true);
    setChecked(on);
}

void PictureButton::nextCheckState()
{
    // The state follows the program, never the click alone.
}
