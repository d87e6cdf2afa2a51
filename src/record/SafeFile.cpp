/*
 * Reads and replaces regular files so that a failure leaves either the old content or a clear
 * error. A write goes to a temporary file in the target's folder, is synced, and only then is
 * renamed over the target. A read goes through openRegular, which turns away folders, FIFOs and
 * devices. Failures surface as FileError with a Portuguese reason from osReason, except in
 * openRegularFile and regularFileProblem, which hand the reason back as text.
 */
#include "record/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo {

namespace {

struct Reason {
    int err;
    const char* text;
};
// Searched from top to bottom by osReason; a code not listed still gets a message with its number
// and the system's own text.
constexpr Reason kReasons[] = {
    {ENOSPC, "não há espaço livre no disco"},
    {EDQUOT, "a cota de disco do usuário acabou"},
    {EFBIG, "o arquivo passa do tamanho permitido"},
    {EACCES, "permissão negada"},
    {EPERM, "operação não permitida"},
    {EROFS, "o disco é somente leitura"},
    {ENOENT, "o arquivo ou a pasta não existe"},
    {ENOTDIR, "um componente do caminho não é uma pasta"},
    {EISDIR, "é uma pasta"},
    {EIO, "erro de entrada e saída no disco"},
    {ENAMETOOLONG, "o nome é longo demais"},
    {EMFILE, "arquivos abertos demais"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {ELOOP, "links simbólicos demais no caminho"},
    {EBUSY, "o arquivo está em uso"},
    {ETXTBSY, "o arquivo está em uso"},
    {EXDEV, "o arquivo temporário está em outro disco"},
};

[[noreturn]] void failWrite(const QString& path, int err) {
    throw FileError("Não foi possível gravar o arquivo \"" + path.toStdString() + "\": " + osReason(err));
}

// Removes the new file when the write did not reach its rename.
struct Temporary {
    QByteArray name;
    int fd = -1;
    // Set only after the rename succeeds; until then the destructor removes the file, whichever
    // exception ends the write.
    bool renamed = false;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!renamed && !name.isEmpty()) ::unlink(name.constData());
    }
};

// Opens without blocking (a FIFO with no writer, a device) and keeps the descriptor only for a
// regular file; -1 with the reason otherwise.
int openRegular(const QString& path, std::string& why) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "o arquivo não existe" : osReason(errno);
        return -1;
    }
    // Checked on the open descriptor, not on the path, so the file examined is the one that will
    // be read. Zero-initialised, so a failed fstat falls into the "not a regular file" message.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "é uma pasta, não um arquivo" : "não é um arquivo comum (FIFO ou dispositivo)";
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block; the flag is cleared all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

std::string osReason(int err) {
    for (const Reason& r : kReasons)
        if (r.err == err) return r.text;
    return std::string("erro do sistema ") + std::to_string(err) + " (" + std::strerror(err) + ")";
}

// Empty bytes are valid and leave an empty file.
void replaceFile(const QString& path, QByteArrayView bytes) {
    replaceFileWith(path, [&](const ByteSink& write) { write(bytes); });
}

// produce may call the sink any number of times, and the pieces are appended in order. If it
// throws, the temporary file is removed and the target keeps its old content.
void replaceFileWith(const QString& path, const std::function<void(const ByteSink&)>& produce) {
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        throw FileError("Não foi possível gravar o arquivo \"" + path.toStdString() +
                        "\": já existe algo com esse nome que não é um arquivo comum");
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    Temporary tmp;
    for (int attempt = 0; tmp.fd < 0; ++attempt) {
        // Placed beside the target because rename cannot cross file systems.
        tmp.name = folder + "/." + QFile::encodeName(info.fileName()) + ".tmp" +
                   QByteArray::number(QRandomGenerator::global()->generate(), 36);
        tmp.fd = ::open(tmp.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a name already taken; only that case is retried, with a new random suffix
        // and a bounded number of times. Any other error fails at once.
        if (tmp.fd < 0 && (errno != EEXIST || attempt > 100)) {
            const int err = errno;
            // Emptied so the destructor does not delete a file that belongs to someone else; errno
            // is saved first because later calls may change it.
            tmp.name.clear();
            failWrite(path, err);
        }
    }
    // The mode given to open is cut by the umask, so the old file's permission bits are set
    // explicitly.
    if (exists) ::fchmod(tmp.fd, old.st_mode & 07777);
    produce([&](QByteArrayView bytes) {
        const char* p = bytes.data();
        qsizetype left = bytes.size();
        // write may take fewer bytes than asked: of 10 000, a first call that takes 4 096 leaves 5
        // 904 for the next round.
        while (left > 0) {
            const ssize_t n = ::write(tmp.fd, p, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 is reported as a full disk, since retrying it could loop forever.
            if (n <= 0) failWrite(path, n < 0 ? errno : ENOSPC);
            p += n;
            left -= n;
        }
    });
    // The data on the disk before the name points at it: a full disk shows here at the latest.
    if (::fsync(tmp.fd) != 0) failWrite(path, errno);
    const int fd = tmp.fd;
    // Given up before closing, so that a failing close is not followed by a second one in the
    // destructor.
    tmp.fd = -1;
    if (::close(fd) != 0) failWrite(path, errno);
    if (::rename(tmp.name.constData(), target.constData()) != 0) failWrite(path, errno);
    tmp.renamed = true;
    // The rename itself made lasting; a folder that cannot be synced still holds the new file.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// On success the caller owns the descriptor and must close it.
int openRegularFile(const QString& path, std::string& why) { return openRegular(path, why); }

// Returns an empty text when the file can be opened, because openRegular writes why only on
// failure.
std::string regularFileProblem(const QString& path) {
    std::string why;
    const int fd = openRegular(path, why);
    if (fd >= 0) ::close(fd);
    return why;
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes) {
    // Always throws; the return type only lets callers write "return fail(...)".
    auto fail = [&](const std::string& why) -> QByteArray {
        throw FileError("Não foi possível ler o arquivo \"" + path.toStdString() + "\": " + why);
    };
    std::string why;
    const int fd = openRegular(path, why);
    if (fd < 0) return fail(why);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Refuses an oversized file before reading any of it.
    if (::fstat(fd, &st) == 0 && st.st_size > maxBytes)
        return fail("tem " + std::to_string(st.st_size) + " bytes, mais que o limite de " + std::to_string(maxBytes));
    QByteArray out;
    out.reserve(qsizetype(std::min<qint64>(st.st_size, maxBytes)));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(osReason(errno));
        if (n == 0) break;
        // Counted again while reading, since the file may grow after the fstat. Exactly maxBytes
        // is accepted: with a limit of 100 000, reads of 65 536 and 34 464 pass, and one more byte
        // fails.
        if (out.size() + n > maxBytes) return fail("passa do limite de " + std::to_string(maxBytes) + " bytes");
        out.append(buf, n);
    }
    return out;
}

} // namespace tarvelo
