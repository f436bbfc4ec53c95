#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace FONDA {

class FSettingsScheduler;

// The store of persistent settings: dotted keys whose values are kept as text and
// read through typed getters. Changes are saved by themselves SaveDelay ms after
// the last one and at process exit, always through a ".tmp" file renamed over the
// old one. Every operation takes the store's one lock, so any thread may use it;
// the change callback runs after the lock is released.
class FSettings {
public:
    using ChangedHandler = std::function<void(const QString& key)>;
    // Told, on the saving thread and without the store's lock, why a save nobody waited for (the delayed one,
    // the one at exit) did not reach the disk.
    using SaveFailedHandler = std::function<void(const QString& reason)>;

    virtual ~FSettings();
    FSettings(const FSettings&) = delete;
    FSettings& operator=(const FSettings&) = delete;

    // An INI store for a ".ini" path (any letter case), else a JSON store; write
    // defaults and auto save on; loaded at once. A damaged file leaves an empty
    // store with LoadError set; so does a file that cannot be read, and then the
    // store never saves, so that the file is not overwritten.
    static std::unique_ptr<FSettings> Open(const QString& path);

    // The user's application-data folder joined with name; both created if missing, the last one open to
    // its user alone.
    static QString Folder(const QString& name);
    // Makes folder and the folders above it; the last one made, when made here, is its user's alone.
    // Empty when it is there, else the system's reason.
    static QString MakeFolder(const QString& folder);

    // The text a value is stored as: "true"/"false", the shortest round-trip form
    // of a double with a point, plain digits for other numbers, else its text.
    static QString Invariant(const QVariant& value);

    // Missing values: the fallback, also written into the store when WriteDefaults
    // is on. Stored text of the wrong form: the fallback and a warning; the text stays.
    QString GetString(const QString& key, const QString& fallback);
    int GetInt(const QString& key, int fallback);
    double GetDouble(const QString& key, double fallback);
    bool GetBool(const QString& key, bool fallback);
    QStringList GetList(const QString& key);
    bool Contains(const QString& key);

    // Change, SetList and Remove call the change callback only when something changed.
    // INI stores throw std::invalid_argument for a key or value that would not read back.
    void Change(const QString& key, const QVariant& value);
    void SetList(const QString& key, const QStringList& list);
    void Remove(const QString& key);
    QStringList Keys();

    // Rereads the file, dropping unsaved changes. False when the file was damaged
    // (kept as path + ".bad"). Throws FSettingsReadError when it cannot be read.
    bool Load();
    // Writes the file now when dirty. Throws std::runtime_error on failure, and
    // when the file was not read (saving disabled) and there is something to save.
    // A failed save leaves the store dirty, so the next one writes it all again.
    void Save();
    // Why the last save did not reach the disk, until one does.
    std::optional<QString> SaveError() const;

    const QString& Path() const { return path_; }
    std::optional<QString> LoadError() const;
    bool SavingDisabled() const;
    bool Dirty() const;

    void SetChanged(ChangedHandler handler);
    void SetSaveFailed(SaveFailedHandler handler);
    int SaveDelay() const;
    void SetSaveDelay(int milliseconds);
    bool WriteDefaults() const;
    void SetWriteDefaults(bool on);
    bool AutoSave() const;
    void SetAutoSave(bool on);

protected:
    explicit FSettings(QString path);

    // Each concrete store calls this first in its destructor, while its content
    // still exists: stops the timer, drops the exit hook, saves a dirty auto-save store.
    void Release();

    // The format's slots; called with the lock held.
    virtual std::optional<QString> Read(const QString& key) const = 0;
    virtual void Write(const QString& key, const QVariant& value) = 0;
    virtual std::optional<QStringList> ReadList(const QString& key) const = 0;
    virtual void WriteList(const QString& key, const QStringList& list) = 0;
    virtual bool Delete(const QString& key) = 0;
    virtual QStringList AllKeys() const = 0;
    virtual void Clear() = 0;
    virtual void Parse(const QString& text) = 0; // throws FSettingsFormatError
    virtual QString Text() const = 0;

private:
    friend class FSettingsScheduler;

    // Reads a value for a getter: none after writing the fallback when missing.
    template <typename T>
    std::optional<QString> Stored(const QString& key, const T& fallback);
    void NotUnderstood(const QString& key, const QString& text, const QVariant& fallback) const;
    void Touched();
    void StopSchedule();
    void SaveLocked();
    // A save nobody waits for: logged, and the failure handler (returned, to be called unlocked) is told.
    SaveFailedHandler SaveLogged(QString& reason);
    void TimerSave(std::uint64_t generation);
    void ExitSave();

    const QString path_;
    mutable std::recursive_mutex lock_;
    std::optional<QString> loadError_;
    ChangedHandler changed_;
    SaveFailedHandler saveFailed_;
    std::optional<QString> saveError_;
    int saveDelay_ = 500;
    bool dirty_ = false;
    bool exitHook_ = false;
    bool writeDefaults_ = false;
    bool autoSave_ = false;
    bool savingDisabled_ = false;
    bool timerArmed_ = false;
    bool released_ = false;
    std::uint64_t timerGeneration_ = 0;
};

} // namespace FONDA
