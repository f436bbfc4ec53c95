#include "fonda/settings/FSettings.h"

#include "fonda/log/FLog.h"
#include "fonda/os/FCartellaUtente.h"
#include "fonda/os/FErroriSistema.h"
#include "fonda/settings/FIniSettings.h"
#include "fonda/settings/FJsonSettings.h"
#include "fonda/settings/FSettingsFile.h"
#include "fonda/settings/FSettingsFormatError.h"
#include "fonda/settings/FSettingsReadError.h"
#include "fonda/settings/FSettingsScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace FONDA {

namespace {

// UTF-8 unless a byte-order mark says otherwise; the mark itself is dropped.
QString Decode(const QByteArray& bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

QString Extension(const QString& path)
{
    // Looks at the file name only, so the dot in "a.d/conf" gives no extension. The dot is kept in
    // the result: "x.ini" gives ".ini".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

FSettings::FSettings(QString path) : path_(std::move(path)) {}

FSettings::~FSettings()
{
    // A concrete store has already released itself; this only guards a store that did not.
    if (!released_)
        FSettingsScheduler::Instance().Forget(this);
}

// The extension chooses the format: ".ini" in any letter case is INI, everything else, a missing
// extension included, is JSON. Neither an unreadable nor a damaged file throws here; LoadError
// tells of both.
std::unique_ptr<FSettings> FSettings::Open(const QString& path)
{
    std::unique_ptr<FSettings> store;
    if (Extension(path).compare(QLatin1String(".ini"), Qt::CaseInsensitive) == 0)
        store = std::make_unique<FIniSettings>(path);
    else
        store = std::make_unique<FJsonSettings>(path);
    store->SetWriteDefaults(true);
    store->SetAutoSave(true);
    store->SetSaveDelay(500);
    try {
        store->Load();
    } catch (const FSettingsReadError&) {
        // Load has left the store empty, with LoadError set and saving disabled.
    }
    return store;
}

QString FSettings::Folder(const QString& name)
{
    QString base;
#if defined(Q_OS_WIN)
    base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + "/AppData/Roaming";
#elif defined(Q_OS_MACOS)
    base = QDir::homePath() + "/Library/Application Support";
#else
    base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + "/.config";
#endif
    const QString folder = QDir::cleanPath(QDir(base).filePath(name));
    // A folder that cannot be made shows up as a failed save, logged, later on.
    MakeFolder(folder);
    // The program's own folder made by an older build open to others (hosts and user names are in it):
    // closed now. A folder chosen through NIVARA_CARTELLA is the user's business and stays as it is.
    if (FCartellaUtente::Esamina(folder, FIdentita::IdUtente()).stato == FCartellaUtente::Stato::Aperta)
        (void)FCartellaUtente::Restringi(folder);
    return folder;
}

QString FSettings::MakeFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    // The folders above are the user's own business (~/.config and the like): made as the system makes them.
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) {
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(parent).toStdString(), error);
        if (error)
            return FErroriSistema::Testo(error.value());
    }
    if (const int error = FCartellaUtente::Crea(info.absoluteFilePath()))
        return FErroriSistema::Testo(error);
    if (!QFileInfo(folder).isDir())
        return FErroriSistema::Testo(ENOTDIR);
    return {};
}

// This text is stored, compared in Change and logged, so it must not vary with the locale: 0.5 is
// "0.5" everywhere. An invalid value, or one with no string form, gives empty text.
QString FSettings::Invariant(const QVariant& value)
{
    if (!value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        // Qt writes other numbers with plain digits and a point, whatever the locale.
        return value.canConvert<QString>() ? value.toString() : QString();
    }
}

// Returns what the store held before the call: for a missing key it may write the fallback but
// still gives nullopt, so the caller must supply the fallback itself. Such a write marks the store
// dirty without a change notice. Needs the lock held.
template <typename T>
std::optional<QString> FSettings::Stored(const QString& key, const T& fallback)
{
    std::optional<QString> text = Read(key);
    if (!text && writeDefaults_) {
        Write(key, QVariant(fallback));
        Touched();
    }
    return text;
}

void FSettings::NotUnderstood(const QString& key, const QString& text, const QVariant& fallback) const
{
    FLog::Warning("settings " + path_ + QStringLiteral(": \u00AB") + key + " = " + text +
                       QStringLiteral("\u00BB not understood, using ") + Invariant(fallback));
}

QString FSettings::GetString(const QString& key, const QString& fallback)
{
    std::lock_guard guard(lock_);
    return Stored(key, fallback).value_or(fallback);
}

int FSettings::GetInt(const QString& key, int fallback)
{
    std::lock_guard guard(lock_);
    const auto text = Stored(key, fallback);
    if (!text)
        return fallback;
    bool ok = false;
    // The whole text must be a number: "12 " passes once trimmed, while "12px" or a number beyond
    // the range of int gives the fallback. The stored text is left as it is.
    const int value = text->trimmed().toInt(&ok, 10);
    if (ok)
        return value;
    NotUnderstood(key, *text, fallback);
    return fallback;
}

double FSettings::GetDouble(const QString& key, double fallback)
{
    std::lock_guard guard(lock_);
    const auto text = Stored(key, fallback);
    if (!text)
        return fallback;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (ok)
        return value;
    NotUnderstood(key, *text, fallback);
    return fallback;
}

bool FSettings::GetBool(const QString& key, bool fallback)
{
    std::lock_guard guard(lock_);
    const auto text = Stored(key, fallback);
    if (!text)
        return fallback;
    // Trimmed and lower-cased first, so " On " counts as true.
    const QString word = text->trimmed().toLower();
    static const QStringList yes = {"1", "true", "yes", "on", "si", QStringLiteral("s\u00EC")};
    static const QStringList no = {"0", "false", "no", "off"};
    if (yes.contains(word))
        return true;
    if (no.contains(word))
        return false;
    NotUnderstood(key, *text, fallback);
    return fallback;
}

QStringList FSettings::GetList(const QString& key)
{
    std::lock_guard guard(lock_);
    return ReadList(key).value_or(QStringList());
}

bool FSettings::Contains(const QString& key)
{
    std::lock_guard guard(lock_);
    // Lists need their own test, since Read finds nothing for a JSON array or for numbered INI
    // entries.
    return Read(key).has_value() || ReadList(key).has_value();
}

void FSettings::Change(const QString& key, const QVariant& value)
{
    // Copied under the lock but called after it, so the handler may use the store without blocking
    // on itself. By then another thread may have changed the key again.
    ChangedHandler handler;
    {
        std::lock_guard guard(lock_);
        const auto old = Read(key);
        // Compared as text: setting the int 5 over a stored "5" is no change, so nothing is
        // written and no notice goes out.
        if (old && *old == Invariant(value))
            return;
        Write(key, value);
        Touched();
        handler = changed_;
    }
    if (handler)
        handler(key);
}

void FSettings::SetList(const QString& key, const QStringList& list)
{
    ChangedHandler handler;
    {
        std::lock_guard guard(lock_);
        const auto old = ReadList(key);
        if (old && *old == list)
            return;
        WriteList(key, list);
        // An empty list over no list changes nothing in a format that cannot hold an empty one.
        if (!old && !ReadList(key))
            return;
        Touched();
        handler = changed_;
    }
    if (handler)
        handler(key);
}

void FSettings::Remove(const QString& key)
{
    ChangedHandler handler;
    {
        std::lock_guard guard(lock_);
        if (!Delete(key))
            return;
        Touched();
        handler = changed_;
    }
    if (handler)
        handler(key);
}

QStringList FSettings::Keys()
{
    std::lock_guard guard(lock_);
    return AllKeys();
}

bool FSettings::Load()
{
    std::lock_guard guard(lock_);
    dirty_ = false;
    loadError_.reset();
    savingDisabled_ = false;

    std::optional<QByteArray> bytes;
    try {
        bytes = FSettingsFile::Read(path_);
    } catch (const FSettingsReadError& e) {
        // The file is there but unknown to us: never replace it with what we hold.
        Clear();
        loadError_ = QString::fromStdString(e.what());
        savingDisabled_ = true;
        StopSchedule();
        throw;
    }
    if (!bytes) {
        Clear();
        return true;
    }
    try {
        Parse(Decode(*bytes));
        return true;
    } catch (const FSettingsFormatError& e) {
        const QString message = QString::fromStdString(e.what());
        loadError_ = message;
        const QString bad = path_ + ".bad";
        try {
            FSettingsFile::Copy(bad, *bytes);
            // The reason is the caller's to tell (LoadError): the damaged text is quoted once.
            FLog::Warning("settings " + path_ + " damaged, kept as " + bad);
        } catch (const std::exception& copyFailure) {
            // Without its copy the damaged file is the only one left: keep it as it is.
            savingDisabled_ = true;
            StopSchedule();
            FLog::Warning("settings " + path_ + " damaged, not overwritten since it cannot be kept as " +
                               bad + " (" + QString::fromStdString(copyFailure.what()) + "): " + message);
        }
        Clear();
        return false;
    }
}

void FSettings::Save()
{
    std::lock_guard guard(lock_);
    SaveLocked();
}

void FSettings::StopSchedule()
{
    auto& scheduler = FSettingsScheduler::Instance();
    // Also turns away a TimerSave that has already fired and is waiting for the lock, for which
    // Cancel could come too late.
    timerArmed_ = false;
    scheduler.Cancel(this);
    if (exitHook_) {
        scheduler.RemoveExit(this);
        exitHook_ = false;
    }
}

void FSettings::SaveLocked()
{
    StopSchedule();
    if (!dirty_)
        return;
    if (savingDisabled_)
        throw std::runtime_error(
            ("the settings " + path_ + " were not read, so they are not overwritten").toStdString());
    try {
        const QString folder = QFileInfo(path_).path();
        if (!folder.isEmpty())
            if (const QString error = MakeFolder(folder); !error.isEmpty())
                throw std::runtime_error(("cannot create the folder " + folder + ": " + error).toStdString());
        FSettingsFile::Replace(path_, Text().toUtf8());
    } catch (const std::exception& e) {
        // Still dirty: the next save, of any kind, writes everything again.
        saveError_ = QString::fromUtf8(e.what());
        throw;
    }
    dirty_ = false;
    saveError_.reset();
}

FSettings::SaveFailedHandler FSettings::SaveLogged(QString& reason)
{
    try {
        SaveLocked();
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
        FLog::Error("cannot save the settings " + path_ + ": " + reason);
        return saveFailed_;
    }
    return {};
}

void FSettings::Touched()
{
    dirty_ = true;
    if (!autoSave_ || savingDisabled_ || released_)
        return;
    auto& scheduler = FSettingsScheduler::Instance();
    // Each change starts the wait again: with a delay of 500 ms, changes at 0 and 300 ms lead to
    // one save at about 800 ms. The raised generation makes TimerSave ignore the earlier timer
    // even if it has already fired.
    timerArmed_ = true;
    ++timerGeneration_;
    scheduler.Arm(this, timerGeneration_,
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(saveDelay_));
    if (!exitHook_) {
        scheduler.AddExit(this);
        exitHook_ = true;
    }
}

void FSettings::TimerSave(std::uint64_t generation)
{
    QString reason;
    SaveFailedHandler failed;
    {
        std::lock_guard guard(lock_);
        // A change after the timer fired has armed a newer one; a Save in between made this one moot.
        if (!timerArmed_ || generation != timerGeneration_)
            return;
        failed = SaveLogged(reason);
    }
    if (failed)
        failed(reason);
}

void FSettings::ExitSave()
{
    QString reason;
    SaveFailedHandler failed;
    {
        std::lock_guard guard(lock_);
        if (exitHook_)
            failed = SaveLogged(reason);
    }
    if (failed)
        failed(reason);
}

void FSettings::Release()
{
    {
        std::lock_guard guard(lock_);
        if (released_)
            return;
        released_ = true;
    }
    FSettingsScheduler::Instance().Forget(this);
    std::lock_guard guard(lock_);
    timerArmed_ = false;
    exitHook_ = false;
    // Nobody is left to tell but the log.
    if (dirty_ && autoSave_ && !savingDisabled_) {
        QString reason;
        SaveLogged(reason);
    }
}

std::optional<QString> FSettings::LoadError() const
{
    std::lock_guard guard(lock_);
    return loadError_;
}

bool FSettings::SavingDisabled() const
{
    std::lock_guard guard(lock_);
    return savingDisabled_;
}

bool FSettings::Dirty() const
{
    std::lock_guard guard(lock_);
    return dirty_;
}

void FSettings::SetChanged(ChangedHandler handler)
{
    std::lock_guard guard(lock_);
    changed_ = std::move(handler);
}

void FSettings::SetSaveFailed(SaveFailedHandler handler)
{
    std::lock_guard guard(lock_);
    saveFailed_ = std::move(handler);
}

std::optional<QString> FSettings::SaveError() const
{
    std::lock_guard guard(lock_);
    return saveError_;
}

int FSettings::SaveDelay() const
{
    std::lock_guard guard(lock_);
    return saveDelay_;
}

void FSettings::SetSaveDelay(int milliseconds)
{
    std::lock_guard guard(lock_);
    // A negative delay becomes 0. The new delay counts from the next change; a timer already armed
    // keeps its time.
    saveDelay_ = std::max(0, milliseconds);
}

bool FSettings::WriteDefaults() const
{
    std::lock_guard guard(lock_);
    return writeDefaults_;
}

void FSettings::SetWriteDefaults(bool on)
{
    std::lock_guard guard(lock_);
    writeDefaults_ = on;
}

bool FSettings::AutoSave() const
{
    std::lock_guard guard(lock_);
    return autoSave_;
}

void FSettings::SetAutoSave(bool on)
{
    std::lock_guard guard(lock_);
    // Looked at only by Touched and Release: switching it off does not cancel an armed timer, and
    // switching it on does not schedule changes made before.
    autoSave_ = on;
}

} // namespace FONDA
