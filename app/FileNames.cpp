// File names between the system's bytes and Qt's texts.
#include "app/FileNames.h"

#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t ReplacementCharacter = u'\uFFFD';

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in `dir` that show as `shown`.
std::vector<std::string> NamesShownAs(const std::string& dir, const QString& shown)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (DisplayFileName(name) == shown)
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

}  // namespace

QString DisplayFileName(const std::string& path)
{
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

std::string AbsoluteFileName(const std::string& path)
{
    if (path.empty())
        return path;
    std::filesystem::path name(path);
    if (name.is_relative()) {
        // get_current_dir_name answers $PWD when it names the working folder, else the physical path.
        const std::unique_ptr<char, decltype(&std::free)> cwd(get_current_dir_name(), &std::free);
        if (!cwd)
            return path;  // no working folder to speak of (it was removed): the name as given
        name = std::filesystem::path(cwd.get()) / name;
    }
    return name.lexically_normal().string();
}

std::string LocalFileOfUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    // The fully encoded path keeps every byte as the URL carried it; decoding gives the bytes.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::optional<std::string> FileNameFromDialog(const QString& chosen, const std::string& preset)
{
    const QByteArray utf8 = chosen.toUtf8();
    std::string typed(utf8.constData(), size_t(utf8.size()));
    if (!chosen.contains(QChar(ReplacementCharacter)) || Exists(typed))
        return typed;
    if (!preset.empty()) {
        std::error_code ec;
        const std::string presetPath = std::filesystem::absolute(preset, ec).lexically_normal().string();
        if (!ec && DisplayFileName(presetPath) == chosen)
            return presetPath;
    }

    // Part by part: a part that exists as typed, or holds no replacement character, stays as it is.
    std::string resolved = chosen.startsWith(QLatin1Char('/')) ? "/" : "";
    const QStringList parts = chosen.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const QByteArray partUtf8 = part.toUtf8();
        std::string name(partUtf8.constData(), size_t(partUtf8.size()));
        if (part.contains(QChar(ReplacementCharacter)) && !Exists(resolved + name)) {
            const std::vector<std::string> matches = NamesShownAs(resolved, part);
            if (matches.size() > 1)
                return std::nullopt;
            if (matches.size() == 1)
                name = matches.front();
        }
        resolved += name;
        if (i + 1 < parts.size())
            resolved += '/';
    }
    return resolved;
}

std::string LastPathComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

QString TabText(const std::string& caption)
{
    QString text = DisplayFileName(caption);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}
