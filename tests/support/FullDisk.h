// Real write failures for the tests of the file writers: a full file system and a file size
// limit. No mock: the system itself refuses the write.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvelo::test {

// A small tmpfs mounted for the test and then filled to the last byte. Mounting needs root:
// `mounted()` is false otherwise, and the test skips itself.
class FullTmpfs {
public:
    FullTmpfs() {
        if (::geteuid() != 0 || !dir_.isValid()) return;
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=256k") == 0;
    }
    ~FullTmpfs() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    FullTmpfs(const FullTmpfs&) = delete;
    FullTmpfs& operator=(const FullTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // Writes a filler file until the file system refuses with "no space left".
    void fill() {
        const int fd = ::open(QFile::encodeName(file(".filler")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {}
        const char one = 'x';
        while (::write(fd, &one, 1) > 0) {}
        ::close(fd);
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// While it lives, a write that takes a file past `bytes` fails with EFBIG (the process's file
// size limit, SIGXFSZ ignored); the old limit comes back on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// The names in a folder, hidden ones included (a temporary file left behind shows here).
inline QStringList namesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace tarvelo::test
