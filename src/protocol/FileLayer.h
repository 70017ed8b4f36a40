#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QFile;

// Files opened under numbers, as the classic file statements hand them out: 1 to 511, the lowest
// free number first. A number is taken while its file is open and free again once it is closed.
namespace protocol {

class FileLayer
{
public:
    static constexpr int MaxFileNumber = 511;

    FileLayer();
    ~FileLayer(); // closes whatever is still open and leaves the files on disk

    FileLayer(const FileLayer &) = delete;
    FileLayer &operator=(const FileLayer &) = delete;

    // The lowest number with no open file, or 0 when all are taken.
    int freeFile() const;
    bool isOpen(int number) const;

    // Creates the file empty, replacing any file of that name, and opens it under number for
    // writing bytes. Fails when number is out of range or already open, or the file cannot be made,
    // or another run of the program is writing a file of that name (each holds a lock on its file
    // while it is open, so that one run never cuts off another's).
    bool create(int number, const QString &path);
    // Writes at the end of the open file; returns how many bytes went in (all of them unless it
    // failed part way, as on a full disk). Nothing is held back in a buffer.
    qsizetype append(int number, QByteArrayView bytes);
    void close(int number);

    // The file's bytes in one read, at most maxBytes of them when maxBytes is not negative.
    // Empty when the file cannot be read; std::bad_alloc when there is no room for it in memory.
    // The file is closed again before this returns.
    static std::optional<QByteArray> readAll(const QString &path, qint64 maxBytes = -1);
    static bool remove(const QString &path);
    // Removes a file that no run of the program has open under create(): one left by a run that
    // ended without cleaning up. True when it is gone.
    static bool removeUnused(const QString &path);

private:
    std::array<std::unique_ptr<QFile>, MaxFileNumber> m_files;
};

} // namespace protocol
