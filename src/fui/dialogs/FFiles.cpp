#include "fui/dialogs/FFiles.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/os/FFileIntero.h"
#include "fui/dialogs/FDialog.h"
#include "fui/dialogs/FFileFilter.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace FUI {

namespace {

// Shared by every picker; empty until a file is chosen or a folder is set.
QString remembered;

// The message is UTF-8, which is how FDialog::Error reads what().
[[noreturn]] void Fail(const QString& path, const QString& reason)
{
    throw std::runtime_error(("impossibile scrivere \xC2\xAB" + path + "\xC2\xBB: " + reason).toStdString());
}

void RememberFileFolder(const QString& file)
{
    if (!file.isEmpty())
        remembered = QFileInfo(file).absolutePath();
}

// The picker is a child of the owner window, so it is destroyed with it. The caller sets the
// modes, connects the signals and opens it.
QFileDialog* Picker(QWidget* control, const QString& title, const QStringList& filters)
{
    QWidget* owner = FDialog::Owner(control, "FFiles");
    auto* picker = new QFileDialog(owner, title, FFiles::StartFolder());
    QStringList names;
    for (const FFileFilter& filter : FFileFilter::Parse(filters))
        names << filter.NameFilter();
    // Without filters the dialog keeps its own default.
    if (!names.isEmpty())
        picker->setNameFilters(names);
    picker->setWindowModality(Qt::WindowModal);
    return picker;
}

// Choices that are not local files are dropped, so an accepted picker can still give an empty
// list, which callers treat like a cancel.
QStringList LocalFiles(const QFileDialog* picker)
{
    QStringList paths;
    for (const QUrl& url : picker->selectedUrls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

FAsync<QStringList> FFiles::Open(QWidget* control, const QString& title, bool many, const QStringList& filters)
{
    QFileDialog* picker = Picker(control, title, filters);
    picker->setAcceptMode(QFileDialog::AcceptOpen);
    picker->setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    FAsync<QStringList> result;
    QObject::connect(picker, &QDialog::finished, picker, [picker, result](int code) {
        const QStringList paths = code == QDialog::Accepted ? LocalFiles(picker) : QStringList();
        if (!paths.isEmpty())
            RememberFileFolder(paths.first());
        // Deferred, because the picker is still emitting its signal here.
        picker->deleteLater();
        result.Complete(paths);
    });
    // Covers an owner window that goes away while the picker is open; otherwise the caller would
    // wait forever. It also fires after a normal close, so it relies on the first completion being
    // the one that counts.
    QObject::connect(picker, &QObject::destroyed, [result] { result.Complete(QStringList()); });
    picker->open();
    return result;
}

FAsync<std::optional<QString>> FFiles::OpenAsync(QWidget* control, const QString& title, const QStringList& filters)
{
    FAsync<std::optional<QString>> result;
    Open(control, title, false, filters).Then([result](const QStringList& paths) {
        result.Complete(paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first()));
    });
    return result;
}

FAsync<std::optional<QString>> FFiles::SaveAsync(QWidget* control, const QString& title, const QString& suggestedName,
                                                 const QStringList& filters)
{
    QFileDialog* picker = Picker(control, title, filters);
    picker->setAcceptMode(QFileDialog::AcceptSave);
    picker->setFileMode(QFileDialog::AnyFile);
    // The picker asks before replacing an existing file (QFileDialog's default, left on).
    if (const auto extension = FFileFilter::FirstExtension(filters))
        picker->setDefaultSuffix(*extension);
    if (!suggestedName.isEmpty())
        picker->selectFile(suggestedName);
    FAsync<std::optional<QString>> result;
    QObject::connect(picker, &QDialog::finished, picker, [picker, result](int code) {
        const QStringList paths = code == QDialog::Accepted ? LocalFiles(picker) : QStringList();
        picker->deleteLater();
        if (paths.isEmpty()) {
            result.Complete(std::nullopt);
            return;
        }
        RememberFileFolder(paths.first());
        result.Complete(paths.first());
    });
    QObject::connect(picker, &QObject::destroyed, [result] { result.Complete(std::nullopt); });
    picker->open();
    return result;
}

void FFiles::WriteText(const QString& path, const QString& text)
{
    if (path.isEmpty())
        throw std::invalid_argument("FFiles: no path to write");
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        Fail(path, QStringLiteral("la cartella non si crea"));
    // Replaced in one step: a reader sees the old text or the new one, never a part. A new file gets the
    // system's usual permissions, a replaced one keeps its own.
    FONDA::FFileIntero::Opzioni options;
    options.SenzaVecchio = std::nullopt;
    if (const auto error = FONDA::FFileIntero::Sostituisci(path, text.toUtf8(), options))
        Fail(path, FONDA::FErroriSistema::Testo(error->Codice.value()));
}

QString FFiles::RememberedFolder()
{
    return remembered;
}

void FFiles::SetRememberedFolder(const QString& folder)
{
    remembered = folder;
}

// A remembered folder that has been deleted since counts as none; the empty result leaves the
// choice to QFileDialog.
QString FFiles::StartFolder()
{
    return !remembered.isEmpty() && QDir(remembered).exists() ? remembered : QString();
}

} // namespace FUI
