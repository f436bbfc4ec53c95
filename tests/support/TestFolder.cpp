/*
 * Gives tests their scratch places on disk: a unique folder that lives as long as its object, a
 * runtime folder named after user and process, and whole-file read and write helpers.
 */
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Nivara::Test {

TestFolder::TestFolder()
{
    QByteArray tmpl = QDir::tempPath().toUtf8() + "/nivara-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the array's own writable
    // buffer.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = QString::fromUtf8(tmpl);
}

TestFolder::~TestFolder()
{
    QDir(path_).removeRecursively();
}

std::string PrivateRuntimeDir()
{
    std::string dir = QDir::tempPath().toStdString() + "/nivara-runtime-" + std::to_string(getuid()) + "-" +
                      std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    // mkdir leaves an existing folder's mode alone, and the umask can narrow a new one's.
    chmod(dir.c_str(), 0700);
    return dir;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}

} // namespace Nivara::Test
