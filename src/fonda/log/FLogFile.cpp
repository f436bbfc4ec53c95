#include "fonda/log/FLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FONDA {

bool FLogFile::Open(const QString& path, unsigned permissions, std::error_code& error)
{
    file_.Chiudi();
    // A copy of its own: the caller's string may belong to another thread.
    path_ = QString(path.constData(), path.size());
    permissions_ = permissions;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return file_.Apri(path_, permissions_, error);
}

bool FLogFile::Rotate(int kept, const std::function<void(const QString&, const QString&)>& moved)
{
    file_.Chiudi();
    const auto move = [&](const QString& from, const QString& to) {
        if (!QFileInfo::exists(from))
            return;
        QFile::remove(to);
        if (QFile::rename(from, to) && moved)
            moved(from, to);
    };
    for (int n = kept; n >= 2; --n)
        move(NumberedName(n - 1), NumberedName(n));
    if (kept >= 1)
        move(path_, NumberedName(1));
    else
        QFile::remove(path_);
    std::error_code error;
    return file_.Apri(path_, permissions_, error);
}

QString FLogFile::NumberedName(int n) const
{
    const qsizetype slash = path_.lastIndexOf(u'/');
    const qsizetype dot = path_.lastIndexOf(u'.');
    if (dot <= slash + 1)
        return path_ + separator_ + QString::number(n);
    return path_.left(dot) + separator_ + QString::number(n) + path_.mid(dot);
}

} // namespace FONDA
