#pragma once

#include <QString>

#include <string>

namespace Nivara::Test {

// A fresh folder under the system's temporary folder, removed with the object.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const QString& Path() const { return path_; }
    QString File(const QString& name) const { return path_ + "/" + name; }

private:
    QString path_;
};

// A 0700 folder for XDG_RUNTIME_DIR, made once per test process.
std::string PrivateRuntimeDir();

// The whole content of a file, or an empty text when it cannot be read.
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

} // namespace Nivara::Test
