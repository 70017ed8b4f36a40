#include "protocol/FileLayer.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol {

FileLayer::FileLayer() = default;
FileLayer::~FileLayer() = default;

int FileLayer::freeFile() const
{
    for (int number = 1; number <= MaxFileNumber; ++number) {
        if (!m_files[size_t(number - 1)])
            return number;
    }
    return 0;
}

bool FileLayer::isOpen(int number) const
{
    return number >= 1 && number <= MaxFileNumber && m_files[size_t(number - 1)];
}

bool FileLayer::create(int number, const QString &path)
{
    if (number < 1 || number > MaxFileNumber || isOpen(number) || path.isEmpty())
        return false;
    // Emptied only once this run holds it: another run's file under that name is left whole (QFile's
    // own open for writing would empty it first).
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The name may have been taken away (by a run removing what it took for a leftover) between
    // the open and the lock: the file is then not the one others see under that name.
    struct stat opened{};
    struct stat named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || ::stat(name.constData(), &named) != 0
        || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    // Unbuffered, so that a failed write is seen at once and the file always holds what was written.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    m_files[size_t(number - 1)] = std::move(file);
    return true;
}

qsizetype FileLayer::append(int number, QByteArrayView bytes)
{
    if (!isOpen(number))
        return 0;
    if (bytes.isEmpty())
        return 0;
    QFile &file = *m_files[size_t(number - 1)];
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            break;
        // A short write is continued from where it stopped: when 6 of 10 bytes went in, the next
        // try offers 4 from offset 6.
        done += qsizetype(written);
    }
    return done;
}

void FileLayer::close(int number)
{
    if (isOpen(number))
        m_files[size_t(number - 1)].reset();
}

std::optional<QByteArray> FileLayer::readAll(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    qint64 size = file.size();
    if (maxBytes >= 0 && maxBytes < size)
        size = maxBytes;
    // The buffer starts out with indeterminate bytes; the truncate at the end cuts off those that
    // no read filled.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 got = file.read(bytes.data() + done, bytes.size() - done);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // shorter than it said: made smaller meanwhile
        done += qsizetype(got);
    }
    bytes.truncate(done);
    return bytes;
}

bool FileLayer::remove(const QString &path)
{
    return QFile::remove(path);
}

bool FileLayer::removeUnused(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // Removed while locked, so that no run can take it up in between.
    const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = unused && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace protocol
